/*
 * Keeps flakes in a ring of raw memory, building and destroying each one by hand so that unused
 * slots hold no object. The live flakes are the count slots from head on, wrapping at the end of
 * the block, so head and count must change in step with those constructions and destructions.
 * Adding to a full ring moves the flakes to a larger block, which ends references into the old
 * one.
 */
#include "field/FlakeQueue.h"

#include <memory>
#include <new>
#include <utility>

namespace {
Flake* allocate(std::size_t n) { return std::allocator<Flake>().allocate(n); }
void release(Flake* slots, std::size_t n) {
    if (slots) std::allocator<Flake>().deallocate(slots, n);
}
} // namespace

FlakeQueue::FlakeQueue(const FlakeQueue& other) {
    if (other.count == 0) return;
    slots = allocate(other.count);
    capacity = other.count;
    try {
        for (const Flake& f : other) {
            new (slots + count) Flake(f);
            // Counted one by one, so that after a throw clear() destroys just the flakes already
            // built; the destructor does not run for a half-made queue.
            ++count;
        }
    } catch (...) {
        clear();
        release(slots, capacity);
        throw;
    }
}

FlakeQueue::FlakeQueue(FlakeQueue&& other) noexcept
    : slots(std::exchange(other.slots, nullptr)), capacity(std::exchange(other.capacity, 0)),
      head(std::exchange(other.head, 0)), count(std::exchange(other.count, 0)) {}

// The parameter already holds the new flakes, copied or moved, so the swap cannot fail and its
// destructor frees the old ones.
FlakeQueue& FlakeQueue::operator=(FlakeQueue other) noexcept {
    std::swap(slots, other.slots);
    std::swap(capacity, other.capacity);
    std::swap(head, other.head);
    std::swap(count, other.count);
    return *this;
}

FlakeQueue::~FlakeQueue() {
    clear();
    release(slots, capacity);
}

void FlakeQueue::push_back(const Flake& flake) { append(flake); }

void FlakeQueue::push_back(Flake&& flake) { append(std::move(flake)); }

template <class Source> void FlakeQueue::append(Source&& flake) {
    if (count < capacity) {
        // With capacity 16, head 14 and 5 flakes, the new one goes into slot 14 + 5 - 16 = 3.
        new (slots + slotOf(count)) Flake(std::forward<Source>(flake));
        ++count;
        return;
    }
    // Full: the new flake is made in the new block first, as the source may be
    // one of the flakes about to move; then the others follow, oldest first.
    const std::size_t grown = capacity ? 2 * capacity : 16;
    Flake* bigger = allocate(grown);
    try {
        new (bigger + count) Flake(std::forward<Source>(flake));
    } catch (...) {
        release(bigger, grown);
        throw;
    }
    for (std::size_t i = 0; i < count; ++i) {
        Flake& old = (*this)[i];
        new (bigger + i) Flake(std::move(old));
        old.~Flake();
    }
    release(slots, capacity);
    slots = bigger;
    capacity = grown;
    // The move laid the ring out straight, so the front is slot 0.
    head = 0;
    ++count;
}

void FlakeQueue::pop_front() {
    if (count == 0) return;
    slots[head].~Flake();
    head = slotOf(1);
    --count;
    if (count == 0) head = 0;
}

void FlakeQueue::pop_back() {
    if (count == 0) return;
    (*this)[count - 1].~Flake();
    --count;
}

void FlakeQueue::truncate(std::size_t keep) {
    // The front of what goes first, as everywhere else.
    for (std::size_t i = keep; i < count; ++i) (*this)[i].~Flake();
    if (keep < count) count = keep;
    if (count == 0) head = 0;
}

/*
 * Stores vertices in the inline array while they fit and in a heap block beyond that. Changes of
 * size go through makeRoom, which picks the storage before count is updated.
 */
#include "flake/VertexList.h"

#include <algorithm>
#include <functional>

void VertexList::assign(const Vector3* first, const Vector3* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    const std::less<const Vector3*> before;
    // std::less orders pointers even into unrelated arrays, where a plain < need not.
    if (!before(first, data()) && before(first, data() + capacity)) {
        // From our own storage (a sub-range): a copy first, as it may be released.
        VertexList copy;
        copy.assign(first, last);
        *this = std::move(copy);
        return;
    }
    makeRoom(n, 0);
    std::copy(first, last, data());
    count = n;
}

void VertexList::resize(std::size_t newCount) {
    makeRoom(newCount, std::min(count, newCount));
    // Storage is reused after shrinking, so old vertices must be overwritten with zeros.
    if (newCount > count) std::fill(data() + count, data() + newCount, Vector3{});
    count = newCount;
}

// Carries the first keep vertices over when the storage changes; keep must not exceed n.
void VertexList::makeRoom(std::size_t n, std::size_t keep) {
    if (n <= inlineCapacity) {
        if (heap) {
            std::copy(heap.get(), heap.get() + keep, local);
            heap.reset();
            capacity = inlineCapacity;
        }
        return;
    }
    if (n <= capacity) return;
    // At least doubles: from capacity 24, asking for 25 gives 48 and asking for 60 gives 60.
    const std::size_t grown = std::max(n, 2 * capacity);
    std::unique_ptr<Vector3[]> bigger(new Vector3[grown]);
    std::copy(data(), data() + keep, bigger.get());
    heap = std::move(bigger);
    capacity = grown;
}

void VertexList::take(VertexList& other) noexcept {
    if (other.heap) {
        heap = std::move(other.heap);
        capacity = other.capacity;
    } else {
        heap.reset();
        capacity = inlineCapacity;
        std::copy(other.local, other.local + other.count, local);
    }
    count = other.count;
    other.capacity = inlineCapacity;
    other.count = 0;
}

#pragma once

#include <cstddef>
#include <iterator>

#include "flake/Flake.h"

// The field's flakes by value, oldest at the front, in one block of memory
// used as a ring: retiring the oldest moves no other flake, and a new flake
// is made in a slot that an earlier one left. The block grows (doubling) when
// it is full; growing moves the flakes, which draws no random numbers.
class FlakeQueue {
public:
    template <class Q, class F> class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Flake;
        using difference_type = std::ptrdiff_t;
        using pointer = F*;
        using reference = F&;

        Iterator(Q* queue_, std::size_t index_) : queue(queue_), index(index_) {}
        F& operator*() const { return (*queue)[index]; }
        F* operator->() const { return &(*queue)[index]; }
        Iterator& operator++() {
            ++index;
            return *this;
        }
        bool operator==(const Iterator& other) const { return index == other.index; }
        bool operator!=(const Iterator& other) const { return index != other.index; }

    private:
        Q* queue;
        std::size_t index;
    };
    using iterator = Iterator<FlakeQueue, Flake>;
    using const_iterator = Iterator<const FlakeQueue, const Flake>;

    FlakeQueue() = default;
    // Copies every flake, oldest first, each by the copy constructor and its draws.
    FlakeQueue(const FlakeQueue& other);
    FlakeQueue(FlakeQueue&& other) noexcept;
    FlakeQueue& operator=(FlakeQueue other) noexcept;
    ~FlakeQueue(); // destroys the flakes oldest first

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    Flake& operator[](std::size_t i) { return slots[slotOf(i)]; }
    const Flake& operator[](std::size_t i) const { return slots[slotOf(i)]; }
    Flake& front() { return (*this)[0]; }
    const Flake& front() const { return (*this)[0]; }
    Flake& back() { return (*this)[count - 1]; }
    const Flake& back() const { return (*this)[count - 1]; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, count}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count}; }

    void push_back(const Flake& flake); // a copy, with its draws
    void push_back(Flake&& flake);      // moved in: no draws
    void pop_front();                   // on an empty queue: nothing
    void pop_back();                    // on an empty queue: nothing
    void truncate(std::size_t keep);    // destroys every flake from index keep on
    void clear() { truncate(0); }

private:
    std::size_t slotOf(std::size_t i) const {
        const std::size_t k = head + i;
        return k < capacity ? k : k - capacity;
    }
    template <class Source> void append(Source&& flake);

    Flake* slots = nullptr;
    std::size_t capacity = 0;
    std::size_t head = 0; // slot of the front
    std::size_t count = 0;
};

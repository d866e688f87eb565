#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>

#include "math/Vector3.h"

// A flake's outline, held inside the flake: every outline the field makes
// (at most 23 vertices) fits, so a field of flakes is one contiguous block
// with no heap block per flake. A longer outline moves to the heap. Copies
// are deep; growing appends (0, 0, 0).
class VertexList {
public:
    static constexpr std::size_t inlineCapacity = 24;

    VertexList() = default;
    VertexList(std::initializer_list<Vector3> values) { assign(values.begin(), values.end()); }
    VertexList(const VertexList& other) { assign(other.begin(), other.end()); }
    // Takes a heap outline over; an inline one is copied. The source is left empty.
    VertexList(VertexList&& other) noexcept { take(other); }
    VertexList& operator=(const VertexList& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    VertexList& operator=(VertexList&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }
    VertexList& operator=(std::initializer_list<Vector3> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~VertexList() = default;

    void assign(const Vector3* first, const Vector3* last);

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    Vector3* data() { return heap ? heap.get() : local; }
    const Vector3* data() const { return heap ? heap.get() : local; }
    Vector3* begin() { return data(); }
    Vector3* end() { return data() + count; }
    const Vector3* begin() const { return data(); }
    const Vector3* end() const { return data() + count; }
    Vector3& operator[](std::size_t i) { return data()[i]; }
    const Vector3& operator[](std::size_t i) const { return data()[i]; }
    const Vector3& front() const { return data()[0]; }

    void resize(std::size_t newCount);

private:
    // Room for n vertices, keeping the first `keep`; back inline when n fits there.
    void makeRoom(std::size_t n, std::size_t keep);
    void take(VertexList& other) noexcept;

    std::unique_ptr<Vector3[]> heap; // null while the outline fits inline
    std::size_t capacity = inlineCapacity;
    std::size_t count = 0;
    Vector3 local[inlineCapacity]; // last: the room after the last vertex is never read
};

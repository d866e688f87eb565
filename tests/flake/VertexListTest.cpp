#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "flake/VertexList.h"

namespace {

// Vertex i of a test outline: distinct in every component.
Vector3 nth(std::size_t i) {
    const float f = static_cast<float>(i);
    return {f + 1, -f, 0.5f * f};
}

VertexList numbered(std::size_t n) {
    VertexList list;
    list.resize(n);
    for (std::size_t i = 0; i < n; ++i) list[i] = nth(i);
    return list;
}

void expectNumbered(const VertexList& list, std::size_t n) {
    ASSERT_EQ(list.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(list[i], nth(i)) << "vertex " << i;
}

constexpr std::size_t inlineSize = VertexList::inlineCapacity;

// Resizing keeps the vertices that remain and appends (0, 0, 0), also where
// the outline moves from inside the flake to the heap or back, and where a
// shrink left old values behind in the storage.
TEST(VertexListTest, ResizeKeepsWhatRemainsAndAppendsZeros) {
    struct Case {
        const char* name;
        std::size_t from, to;
    };
    const Case cases[] = {
        {"grow inline", 3, 10},
        {"grow to the heap", 10, inlineSize + 7},
        {"grow on the heap", inlineSize + 1, 4 * inlineSize},
        {"shrink on the heap", 4 * inlineSize, inlineSize + 2},
        {"shrink back inline", inlineSize + 9, 5},
        {"shrink to nothing", inlineSize + 9, 0},
        {"exactly full inline", 0, inlineSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexList list = numbered(c.from);
        list.resize(c.to);
        ASSERT_EQ(list.size(), c.to);
        for (std::size_t i = 0; i < c.to; ++i) {
            EXPECT_EQ(list[i], i < c.from ? nth(i) : Vector3(0, 0, 0)) << "vertex " << i;
        }
        // What a shrink left in the storage does not come back.
        list.resize(c.to / 2);
        list.resize(c.to);
        for (std::size_t i = c.to / 2; i < c.to; ++i) EXPECT_EQ(list[i], Vector3(0, 0, 0)) << i;
    }
}

TEST(VertexListTest, CopiesAreDeepInsideTheFlakeAndOnTheHeap) {
    for (std::size_t n : {std::size_t{5}, inlineSize + 3}) {
        SCOPED_TRACE(n);
        const VertexList source = numbered(n);
        VertexList copy(source);
        VertexList assigned = numbered(2);
        assigned = source;
        for (VertexList* list : {&copy, &assigned}) {
            expectNumbered(*list, n);
            EXPECT_NE(list->data(), source.data());
            (*list)[0] = {9, 9, 9};
        }
        expectNumbered(source, n);
    }
}

TEST(VertexListTest, MovesHandTheHeapOverAndLeaveTheSourceEmpty) {
    VertexList source = numbered(inlineSize + 3);
    const Vector3* storage = source.data();
    VertexList moved(std::move(source));
    expectNumbered(moved, inlineSize + 3);
    EXPECT_EQ(moved.data(), storage);
    EXPECT_TRUE(source.empty()); // NOLINT(bugprone-use-after-move): its state is defined

    VertexList small = numbered(4);
    VertexList target = numbered(inlineSize + 5);
    target = std::move(small);
    expectNumbered(target, 4);
    EXPECT_TRUE(small.empty()); // NOLINT(bugprone-use-after-move)
    // A moved-from list is usable again.
    small.resize(2);
    EXPECT_EQ(small[1], Vector3(0, 0, 0));
}

TEST(VertexListTest, SelfAssignmentAndAssigningPartOfItselfKeepTheValues) {
    for (std::size_t n : {std::size_t{6}, inlineSize + 6}) {
        SCOPED_TRACE(n);
        VertexList list = numbered(n);
        VertexList& alias = list;
        list = alias;
        expectNumbered(list, n);
        list.assign(list.data(), list.data() + 3);
        expectNumbered(list, 3);
    }
    VertexList fromBraces = {{1, 2, 3}, {4, 5, 6}};
    ASSERT_EQ(fromBraces.size(), 2u);
    EXPECT_EQ(fromBraces.front(), Vector3(1, 2, 3));
    fromBraces = {};
    EXPECT_TRUE(fromBraces.empty());
}

} // namespace

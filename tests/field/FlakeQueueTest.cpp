#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FlakeTestSupport.h"
#include "field/FlakeQueue.h"
#include "math/RandomSource.h"

namespace {

// The flakes are told apart by their x.
std::vector<float> xs(const FlakeQueue& queue) {
    std::vector<float> out;
    for (const Flake& f : queue) out.push_back(f.position().x);
    return out;
}

std::vector<float> range(int from, int to) {
    std::vector<float> out;
    for (int i = from; i < to; ++i) out.push_back(static_cast<float>(i));
    return out;
}

void fill(FlakeQueue& queue, int from, int to) {
    for (int i = from; i < to; ++i) queue.push_back(handMade(static_cast<float>(i), 0, 0));
}

using FlakeQueueTest = FlakeTest;

// Retiring from the front and appending at the back go round the block; the
// order by index and by iteration is the order of appending throughout, also
// when the block grows while it wraps.
TEST_F(FlakeQueueTest, KeepsTheOrderWhileWrappingAndGrowing) {
    FlakeQueue queue;
    fill(queue, 0, 16);
    for (int i = 0; i < 5; ++i) queue.pop_front();
    fill(queue, 16, 21); // into the slots the first five left
    EXPECT_EQ(xs(queue), range(5, 21));
    fill(queue, 21, 40); // full: grows
    EXPECT_EQ(xs(queue), range(5, 40));
    ASSERT_EQ(queue.size(), 35u);
    EXPECT_EQ(queue.front().position().x, 5);
    EXPECT_EQ(queue.back().position().x, 39);
    EXPECT_EQ(queue[17].position().x, 22);
}

// Appending a copy draws the copy's own spin and precession, and nothing more
// when the block grows to take it: moving the others draws nothing.
TEST_F(FlakeQueueTest, AppendingACopyDrawsOnlyTheCopysDrawsEvenWhenItGrows) {
    const Flake model = handMade(99, 0, 0);
    const std::uint32_t start = RandomSource::shared().state;
    static_cast<void>(Flake(model)); // one copy, made and dropped
    const std::uint32_t afterOneCopy = RandomSource::shared().state;

    for (int before : {3, 16}) { // room left, and full (16 is the first block)
        SCOPED_TRACE(before);
        FlakeQueue queue;
        fill(queue, 0, before); // moved in: no draws
        RandomSource::shared().state = start;
        queue.push_back(model);
        EXPECT_EQ(RandomSource::shared().state, afterOneCopy);
        std::vector<float> expected = range(0, before);
        expected.push_back(99);
        EXPECT_EQ(xs(queue), expected);
        expectSameFlake(queue.back(), model);
    }
}

// A flake of the queue appended to it while the block is full is copied
// before the block moves.
TEST_F(FlakeQueueTest, AppendingOneOfItsOwnFlakesWhenFull) {
    FlakeQueue queue;
    fill(queue, 0, 16);
    queue.push_back(queue[3]);
    std::vector<float> expected = range(0, 16);
    expected.push_back(3);
    EXPECT_EQ(xs(queue), expected);
    expectSameFlake(queue.back(), queue[3]);
}

TEST_F(FlakeQueueTest, RemovingAtEitherEndAndTruncating) {
    FlakeQueue queue;
    queue.pop_front(); // empty: nothing
    queue.pop_back();
    EXPECT_TRUE(queue.empty());

    fill(queue, 0, 10);
    queue.pop_back();
    queue.pop_front();
    EXPECT_EQ(xs(queue), range(1, 9));
    queue.truncate(20); // longer than the queue: nothing
    EXPECT_EQ(xs(queue), range(1, 9));
    queue.truncate(3);
    EXPECT_EQ(xs(queue), range(1, 4));
    queue.clear();
    EXPECT_TRUE(queue.empty());
    fill(queue, 7, 9); // usable again
    EXPECT_EQ(xs(queue), range(7, 9));
}

// A copy of the queue is a queue of copies, in the same order, each with the
// copy's draws; changing one leaves the other alone.
TEST_F(FlakeQueueTest, CopiesAreDeepAndInOrder) {
    FlakeQueue queue;
    fill(queue, 0, 16);
    for (int i = 0; i < 6; ++i) queue.pop_front();
    fill(queue, 16, 20); // wrapped
    const std::uint32_t start = RandomSource::shared().state;
    FlakeQueue copy(queue);
    EXPECT_NE(RandomSource::shared().state, start);
    EXPECT_EQ(xs(copy), xs(queue));
    for (std::size_t i = 0; i < queue.size(); ++i) expectSameFlake(copy[i], queue[i]);

    copy[0].vertices[0] = {5, 5, 5};
    copy[0].paint.filled = false;
    EXPECT_EQ(queue[0].vertex(0), handMade(6, 0, 0).vertex(0));
    EXPECT_TRUE(queue[0].paint.filled);

    FlakeQueue assigned;
    fill(assigned, 50, 53);
    assigned = queue;
    EXPECT_EQ(xs(assigned), xs(queue));
    FlakeQueue moved(std::move(assigned));
    EXPECT_EQ(xs(moved), xs(queue));
}

} // namespace

/*
 * Checks what Flake::randomise changes for each set of flags, and that it takes values from the
 * shared random source in a fixed order. Most tests pick a start state, run a replay from it to
 * get the expected result, set the shared source to that state, and then call randomise. Comparing
 * the final states shows that both took the same values. The replay has to use the flake's paint
 * from before the call, because the number of draws can depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FlakeTestSupport.h"
#include "flake/Flake.h"
#include "flake/RandomFlags.h"

namespace {

using FlakeRandomiseTest = FlakeTest;

// A hexagon of world size 0.5 at (1, 2, 3), already turned in its frame.
Flake hexagon() {
    Flake f;
    // Set before the outline is made, because the maker keeps the frame's rotation.
    f.transform = rotationMatrix(Spin(0.3f, {0, 1, 0}));
    f.makeRegularPolygon(6, {1, 2, 3}, 0.5f, 0.2f);
    return f;
}

struct AllFlagsCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Some start
    // state must satisfy it, or the search has nothing to find.
    bool (*wanted)(const Outcome&);
};

class RandomiseAllFlags : public FlakeTest, public ::testing::WithParamInterface<AllFlagsCase> {};

// The whole draw table of the field's call, checked for the outcome drawn.
TEST_P(RandomiseAllFlags, DrawsTheDocumentedValuesInOrder) {
    Flake f = hexagon();
    const FlakePaint paintBefore = f.paint;
    // Searches for a start state whose replay gives the wanted outcome; the replay is then run
    // again from that state, to keep both the outcome and the final state.
    const std::uint32_t start = findState([&](Replay& r) {
        return GetParam().wanted(replayRandomise(r, allRandomFlags, paintBefore));
    });
    Replay r(start);
    const Outcome o = replayRandomise(r, allRandomFlags, paintBefore);
    const Matrix4 before = f.transform;
    const Spin spin = f.spin;

    RandomSource::shared().state = start;
    // The literal is the sum of the flags, 8 + 16 + 32 + 64 + 128 + 256 + 512, so a flag that
    // changes its value shows up here.
    f.randomise(1016);

    // In order: size, axis, one more for the turn, fill colour, edge colour, fill coin, edge coin
    // if filled, width, outline coin and outline. A filled paint with a narrow edge, a regular
    // outline and 3 axis values takes 1 + 3 + 1 + 3 + 3 + 1 + 1 + 1 + 1 + 1 = 16. A star of 5
    // points saves a value, as its step range [2, 5 / 2] holds only 2.
    const int expectedValues = 1 + o.axisValues + 1 + 3 + 3 + 1 + (o.paint.filled ? 1 : 0) +
                               (o.paint.edgeWidth == 2.0f ? 1 : 2) + 1 +
                               (o.regular ? 1 : (o.starN == 5 ? 1 : 2));
    EXPECT_EQ(valuesTakenSince(start), expectedValues);
    EXPECT_EQ(RandomSource::shared().state, r.state());
    EXPECT_GE(o.axisValues, 3);

    expectSamePaint(f.paint, o.paint);
    EXPECT_EQ(f.vertexCount(), o.vertexCount);
    EXPECT_NEAR(f.worldSize(), o.size, 1e-6);
    // Turned on the right: about its own centre, so the position stays put.
    EXPECT_MATRIX_EQ(f.transform, before * o.turn());
    EXPECT_EQ(f.position(), Vector3(1, 2, 3));
    // The random turn goes into the transform alone; the flake's own spin must come through
    // unchanged.
    EXPECT_EQ(f.spin.angle, spin.angle);
    EXPECT_EQ(f.spin.axis, spin.axis);
}

// The vertex count differs from starN when the coprime search changes the number of points, as (6,
// 3) becoming (7, 2) does.
INSTANTIATE_TEST_SUITE_P(
    , RandomiseAllFlags,
    ::testing::Values(
        AllFlagsCase{"Regular", [](const Outcome& o) { return o.regular && o.paint.filled; }},
        AllFlagsCase{"CoprimeStar",
                     [](const Outcome& o) { return !o.regular && o.vertexCount == o.starN; }},
        AllFlagsCase{"StarWithSharedFactor",
                     [](const Outcome& o) { return !o.regular && o.vertexCount != o.starN; }},
        AllFlagsCase{"FivePointStarDrawsNoStep",
                     [](const Outcome& o) { return !o.regular && o.starN == 5; }},
        AllFlagsCase{"Unfilled", [](const Outcome& o) { return !o.paint.filled; }},
        AllFlagsCase{"WideEdge", [](const Outcome& o) { return o.paint.edgeWidth != 2.0f; }},
        AllFlagsCase{"FilledWithoutEdge",
                     [](const Outcome& o) { return o.paint.filled && !o.paint.edged; }}),
    CaseName());

TEST_F(FlakeRandomiseTest, SameStateAndFlagsGiveTheSameFlake) {
    const int flagSets[] = {allRandomFlags, randomOutline, randomSize | randomOrientation,
                            randomColours | randomFill | randomEdge | randomEdgeWidth, 0};
    for (int flags : flagSets) {
        for (std::uint32_t start : {5u, 808u, 123456789u}) {
            SCOPED_TRACE(::testing::Message() << "flags " << flags << " state " << start);
            Flake a = hexagon();
            // Copied before the first call, so both flakes start out equal.
            Flake b(a);
            RandomSource::shared().state = start;
            a.randomise(flags);
            const std::uint32_t afterA = RandomSource::shared().state;
            RandomSource::shared().state = start;
            b.randomise(flags);
            EXPECT_EQ(RandomSource::shared().state, afterA);
            expectSameFlake(b, a);
        }
    }
}

TEST_F(FlakeRandomiseTest, NoFlagsDrawNothingButEdgeAnUnfilledPaintAndResize) {
    Flake f;
    // The mean of these points is (1, 1, 0). Recentred they are (-1, -1), (2, -1) and (-1, 2), the
    // farthest at a distance of sqrt 5, so a radius of 1 scales them by 1 / sqrt 5.
    f.vertices = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
    f.radius = 1;
    f.paint.filled = false;
    f.paint.edged = false;
    const std::uint32_t start = RandomSource::shared().state;
    f.randomise(0);
    EXPECT_EQ(RandomSource::shared().state, start);
    EXPECT_TRUE(f.paint.edged);
    // Recentred, then sized back to the radius it had: 1 over sqrt 5.
    const double k = 1 / std::sqrt(5.0);
    EXPECT_VEC3_NEAR(f.vertex(0), Vector3(float(-k), float(-k), 0), 1e-6);
    EXPECT_VEC3_NEAR(f.vertex(1), Vector3(float(2 * k), float(-k), 0), 1e-6);
    EXPECT_NEAR(f.radius, 1, 1e-6);

    Flake filled = hexagon();
    filled.paint.edged = false;
    const Flake before(filled);
    const std::uint32_t again = RandomSource::shared().state;
    filled.randomise(0);
    EXPECT_EQ(RandomSource::shared().state, again);
    expectSamePaint(filled.paint, before.paint);
    EXPECT_EQ(filled.vertexCount(), 6);
}

// An unfilled paint without an edge would be invisible, so the edge is forced on even when no flag
// concerns the paint.
TEST_F(FlakeRandomiseTest, PaintStepRunsWithoutPaintFlags) {
    Flake f = hexagon();
    f.paint.filled = false;
    f.paint.edged = false;
    f.randomise(randomSize | randomOrientation);
    EXPECT_TRUE(f.paint.edged);
}

TEST_F(FlakeRandomiseTest, OrientationKeepsThePositionExactly) {
    for (std::uint32_t start : {1u, 2u, 3u, 4000000001u}) {
        Flake f = hexagon();
        // Coordinates with no exact float form: moving the flake to the origin, turning it and
        // moving it back could lose bits, and the equality below would show it.
        f.translate({0.1f, -7.3f, 123.45f});
        const Vector3 position = f.position();
        RandomSource::shared().state = start;
        f.randomise(randomOrientation);
        EXPECT_EQ(f.position(), position) << start;
    }
}

TEST_F(FlakeRandomiseTest, SizeFallsBetweenTheBounds) {
    for (std::uint32_t start = 0; start < 200; ++start) {
        Flake f;
        // Size 5 lies outside the drawn range, so a call that left the size alone would fail.
        f.makeRegularPolygon(4, {0, 0, 0}, 5, 0);
        const std::uint32_t s = start * 40503u + 17u;
        Replay r(s);
        const float size = static_cast<float>(r.range(0.3f, 1.0f));
        RandomSource::shared().state = s;
        f.randomise(randomSize);
        ASSERT_EQ(RandomSource::shared().state, r.state());
        ASSERT_NEAR(f.worldSize(), size, 1e-6);
        ASSERT_GE(f.worldSize(), 0.3f - 1e-6f);
        ASSERT_LE(f.worldSize(), 1.0f + 1e-6f);
    }
}

// Roughly half regular polygons of 3 to 10 sides, the rest stars of 5 to 22
// points (23 when the coprime search moves 22 on).
TEST_F(FlakeRandomiseTest, OutlineIsRegularOrStarAsDrawn) {
    int regular = 0;
    const int runs = 300;
    for (int i = 0; i < runs; ++i) {
        // The unsigned product wraps modulo 2^32, which is well defined and spreads the start
        // states. They are the same on every run, so the counts below cannot vary by chance.
        const std::uint32_t s = 7u + static_cast<std::uint32_t>(i) * 2654435761u;
        Flake f = hexagon();
        Replay r(s);
        const Outcome o = replayRandomise(r, randomOutline, f.paint);
        RandomSource::shared().state = s;
        f.randomise(randomOutline);
        ASSERT_EQ(RandomSource::shared().state, r.state()) << s;
        ASSERT_EQ(f.vertexCount(), o.vertexCount) << s;
        ASSERT_NEAR(f.worldSize(), 0.5, 1e-6) << s;
        if (o.regular) {
            ++regular;
            ASSERT_GE(f.vertexCount(), 3);
            ASSERT_LE(f.vertexCount(), 10);
        } else {
            ASSERT_GE(f.vertexCount(), 5);
            ASSERT_LE(f.vertexCount(), 23);
        }
    }
    // With 300 runs the count must lie strictly between 100 and 200.
    EXPECT_GT(regular, runs / 3);
    EXPECT_LT(regular, 2 * runs / 3);
}

// A flake without an outline gets a fresh one from its position and radius,
// starting at phase 0.
TEST_F(FlakeRandomiseTest, OutlineOnAnEmptyFlakeStartsAtPhaseZero) {
    const std::uint32_t start = findState([](Replay& r) {
        return replayRandomise(r, randomOutline, FlakePaint(true, true, red, black, 0)).regular;
    });
    Replay r(start);
    // The paint given to the replay does not matter, since without paint flags the paint step
    // draws nothing.
    const Outcome o = replayRandomise(r, randomOutline, FlakePaint(true, true, red, black, 0));

    Flake f;
    f.translate({1, 2, 3});
    f.radius = 0.5f;
    RandomSource::shared().state = start;
    f.randomise(randomOutline);
    EXPECT_EQ(RandomSource::shared().state, r.state());
    ASSERT_EQ(f.vertexCount(), o.vertexCount);
    EXPECT_VEC3_NEAR(f.vertex(0), Vector3(0.5f, 0, 0), 1e-6);
    EXPECT_NEAR(f.worldSize(), 0.5, 1e-6);
    EXPECT_EQ(f.position(), Vector3(1, 2, 3));
    EXPECT_TRUE(f.outlineMade);
}

// The outline coin is chance(0.5), which takes the lowest bit of its value and
// not a comparison: an odd value near 2^32 makes a regular polygon, an even
// value near 0 a star, the opposite of what a comparison with 0.5 would give.
TEST_F(FlakeRandomiseTest, OutlineCoinIsTheLowestBitOfItsValue) {
    const struct {
        std::uint32_t from;
        bool regular;
    } cases[] = {{0xFFFFF001u, true}, {0x00000010u, false}};
    // stateGiving reports whether some state yields the value, so the loop moves on to the nearest
    // higher value of the same parity that can be drawn. The coin is the first draw, because the
    // outline is the only flag set.
    for (const auto& c : cases) {
        std::uint32_t value = c.from;
        std::uint32_t start = 0;
        while (!stateGiving(value, start)) value += 2; // keeps the parity
        SCOPED_TRACE(::testing::Message() << "value " << value);

        Flake f = hexagon();
        RandomSource::shared().state = start;
        f.randomise(randomOutline);
        const int n = f.vertexCount();
        ASSERT_GE(n, 3);
        if (c.regular) {
            EXPECT_LE(n, 10);
        } else {
            EXPECT_GE(n, 5);
        }
        // Counts from 5 to 10 occur for both kinds, so the bounds above cannot tell them apart and
        // the shape itself has to be checked.
        expectOutlineKind(f, c.regular);
    }
}

} // namespace

#include <gtest/gtest.h>

#include "FlakeTestSupport.h"
#include "flake/FlakePaint.h"
#include "flake/RandomFlags.h"

namespace {

using FlakePaintTest = FlakeTest;

const Vector3 someFill{0.25f, 0.5f, 0.75f};
const Vector3 someEdge{0.7f, 0.8f, 0.9f};

TEST_F(FlakePaintTest, ConstructorKeepsArgumentOrderAndCopiesAreIndependent) {
    FlakePaint paint(false, true, someFill, someEdge, 4.5f);
    EXPECT_FALSE(paint.filled);
    EXPECT_TRUE(paint.edged);
    EXPECT_EQ(paint.fillColour, someFill);
    EXPECT_EQ(paint.edgeColour, someEdge);
    EXPECT_EQ(paint.edgeWidth, 4.5f);

    FlakePaint copy(paint);
    expectSamePaint(copy, paint);
    copy.setFillColour({1, 0, 0});
    copy.setEdgeColour({0, 1, 0});
    EXPECT_EQ(copy.fillColour, Vector3(1, 0, 0));
    EXPECT_EQ(copy.edgeColour, Vector3(0, 1, 0));
    EXPECT_EQ(paint.fillColour, someFill);
    EXPECT_EQ(paint.edgeColour, someEdge);
}

TEST_F(FlakePaintTest, ColourConstantsAreInByteUnits) {
    EXPECT_EQ(red, Vector3(255, 0, 0));
    EXPECT_EQ(black, Vector3(0, 0, 0));
}

TEST_F(FlakePaintTest, FlagValuesAreSingleBits) {
    EXPECT_EQ(randomSize, 8);
    EXPECT_EQ(randomOrientation, 16);
    EXPECT_EQ(randomColours, 32);
    EXPECT_EQ(randomFill, 64);
    EXPECT_EQ(randomEdge, 128);
    EXPECT_EQ(randomEdgeWidth, 256);
    EXPECT_EQ(randomOutline, 512);
    EXPECT_EQ(allRandomFlags, 1016);
}

// Cases whose draw count and switches do not depend on the values drawn.
struct SwitchCase {
    const char* name;
    bool filled;
    int flags;
    int values;
    bool edgedAfter;
};

class PaintSwitches : public FlakeTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(PaintSwitches, DrawsOnlyWhatTheFlagsAllow) {
    const SwitchCase& c = GetParam();
    FlakePaint paint(c.filled, false, someFill, someEdge, 3);
    const std::uint32_t start = RandomSource::shared().state;
    paint.randomise(c.flags);
    EXPECT_EQ(valuesTakenSince(start), c.values);
    EXPECT_EQ(paint.filled, c.filled);
    EXPECT_EQ(paint.edged, c.edgedAfter);
    EXPECT_EQ(paint.fillColour, someFill);
    EXPECT_EQ(paint.edgeColour, someEdge);
    EXPECT_EQ(paint.edgeWidth, 3);
}

INSTANTIATE_TEST_SUITE_P(
    , PaintSwitches,
    ::testing::Values(
        // An unfilled paint must never leave invisible, and needs no draw to be edged.
        SwitchCase{"NoFlagsUnfilled", false, 0, 0, true},
        SwitchCase{"NoFlagsFilled", true, 0, 0, false},
        SwitchCase{"EdgeFlagUnfilled", false, randomEdge, 0, true},
        // Flake-only bits and unknown bits are the paint's business not at all.
        SwitchCase{"FlakeBitsIgnored", true,
                   randomSize | randomOrientation | randomOutline | 1 | 1024, 0, false}),
    CaseName());

TEST_F(FlakePaintTest, EdgeFlagOnFilledPaintTakesOneChanceDraw) {
    for (std::uint32_t start : {1u, 2u, 77u, 4000000000u}) {
        RandomSource::shared().state = start;
        Replay r(start);
        const bool expectEdged = r.chance(0.9f);
        FlakePaint paint(true, !expectEdged, someFill, someEdge, 3);
        paint.randomise(randomEdge);
        EXPECT_EQ(valuesTakenSince(start), 1) << start;
        EXPECT_EQ(paint.edged, expectEdged) << start;
        EXPECT_TRUE(paint.filled);
    }
}

// The width coin decides whether a second value is drawn.
TEST_F(FlakePaintTest, EdgeWidthTakesOneDrawForTwoPixelsAndTwoOtherwise) {
    const std::uint32_t narrow = findState([](Replay& r) { return r.chance(0.8f); });
    const std::uint32_t wide = findState([](Replay& r) { return !r.chance(0.8f); });

    RandomSource::shared().state = narrow;
    FlakePaint paint(true, true, someFill, someEdge, 0);
    paint.randomise(randomEdgeWidth);
    EXPECT_EQ(valuesTakenSince(narrow), 1);
    EXPECT_EQ(paint.edgeWidth, 2.0f);

    RandomSource::shared().state = wide;
    Replay r(wide);
    r.chance(0.8f);
    const float width = static_cast<float>(r.range(3.0f, 20.0f));
    paint.randomise(randomEdgeWidth);
    EXPECT_EQ(valuesTakenSince(wide), 2);
    EXPECT_EQ(paint.edgeWidth, width);
    EXPECT_GE(paint.edgeWidth, 3.0f);
    EXPECT_LE(paint.edgeWidth, 20.0f);
}

TEST_F(FlakePaintTest, ColoursComeFillFirstAndStayInTheirRanges) {
    for (std::uint32_t start = 0; start < 400; ++start) {
        RandomSource::shared().state = start * 2654435761u;
        Replay r(RandomSource::shared().state);
        const Vector3 fill = r.colour(0.3f);
        const Vector3 edge = r.colour(0.6f);

        FlakePaint paint(true, true, red, black, 0);
        paint.randomise(randomColours);
        ASSERT_EQ(RandomSource::shared().state, r.state());
        ASSERT_EQ(paint.fillColour, fill);
        ASSERT_EQ(paint.edgeColour, edge);
        for (float c : {paint.fillColour.x, paint.fillColour.y, paint.fillColour.z}) {
            ASSERT_GE(c, 0.3f);
            ASSERT_LE(c, 1.0f);
        }
        for (float c : {paint.edgeColour.x, paint.edgeColour.y, paint.edgeColour.z}) {
            ASSERT_GE(c, 0.6f);
            ASSERT_LE(c, 1.0f);
        }
    }
}

TEST_F(FlakePaintTest, FillFlagLeavesColoursAlone) {
    const std::uint32_t unfilled = findState([](Replay& r) { return !r.chance(0.85f); });
    RandomSource::shared().state = unfilled;
    FlakePaint paint(true, false, someFill, someEdge, 3);
    paint.randomise(randomFill);
    EXPECT_EQ(valuesTakenSince(unfilled), 1);
    EXPECT_FALSE(paint.filled);
    EXPECT_TRUE(paint.edged); // forced, whatever it was
    EXPECT_EQ(paint.fillColour, someFill);
    EXPECT_EQ(paint.edgeColour, someEdge);
}

// The four paint steps in their documented order, with the edge coin drawn
// only for a paint that came out filled.
TEST_F(FlakePaintTest, AllPaintFlagsDrawInOrder) {
    const int flags = randomColours | randomFill | randomEdge | randomEdgeWidth;
    struct Outcome {
        bool filled;
        bool edged;
        bool narrow;
        int values;
    };
    const Outcome outcomes[] = {
        {true, true, true, 3 + 3 + 1 + 1 + 1},
        {true, false, false, 3 + 3 + 1 + 1 + 2},
        {false, true, true, 3 + 3 + 1 + 0 + 1},
        {false, true, false, 3 + 3 + 1 + 0 + 2},
    };
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(::testing::Message()
                     << "filled " << o.filled << " edged " << o.edged << " narrow " << o.narrow);
        const std::uint32_t start = findState([&](Replay& r) {
            FlakePaint p(true, true, red, black, 0);
            replayPaint(r, p, flags);
            return p.filled == o.filled && p.edged == o.edged && (p.edgeWidth == 2.0f) == o.narrow;
        });
        Replay r(start);
        FlakePaint expected(true, false, red, black, 0);
        replayPaint(r, expected, flags);

        RandomSource::shared().state = start;
        FlakePaint paint(true, false, red, black, 0);
        paint.randomise(flags);
        expectSamePaint(paint, expected);
        EXPECT_EQ(RandomSource::shared().state, r.state());
        EXPECT_EQ(valuesTakenSince(start), o.values);
    }
}

// Each coin of the paint pinned at its threshold. chance(p) is
// next() / 2^32 < p; every p here is a single in [0.5, 1), so p = m / 2^24 and
// the coin is true exactly for values below m * 2^8:
//   0.85f = 14260634 / 2^24 (0.85 * 2^24 = 14260633.6), bound 3650722304;
//   0.9f  = 15099494 / 2^24 (0.9 * 2^24 = 15099494.4),  bound 3865470464;
//   0.8f  = 13421773 / 2^24 (0.8 * 2^24 = 13421772.8),  bound 3435973888.
// The states are worked backwards from the generator's rule, so the drawn
// value lands on the last value below the bound or the first at or above it
// that the generator can give.
struct ThresholdCase {
    const char* name;
    int flags;
    bool filledBefore;
    bool edgedBefore;
    std::uint32_t bound;
    bool (*coinCameTrue)(const FlakePaint&); // also checks what follows from the coin
    int valuesIfTrue;
    int valuesIfFalse;
};

class PaintThresholds : public FlakeTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(PaintThresholds, CoinIsTrueJustBelowItsBoundAndFalseFromIt) {
    const ThresholdCase& c = GetParam();
    for (const bool below : {true, false}) {
        std::uint32_t value = 0;
        const std::uint32_t start =
            below ? stateJustBelow(c.bound, &value) : stateAtOrJustAbove(c.bound, &value);
        SCOPED_TRACE(::testing::Message() << (below ? "below" : "at or above") << ": value "
                                          << value << ", bound " << c.bound);
        {
            RandomSource check;
            check.state = start;
            ASSERT_EQ(check.next(), value); // the inversion itself
        }
        ASSERT_LT(below ? c.bound - value : value - c.bound, 64u); // close to the bound

        RandomSource::shared().state = start;
        FlakePaint paint(c.filledBefore, c.edgedBefore, someFill, someEdge, 0);
        paint.randomise(c.flags);
        EXPECT_EQ(c.coinCameTrue(paint), below);
        EXPECT_EQ(valuesTakenSince(start), below ? c.valuesIfTrue : c.valuesIfFalse);
        EXPECT_EQ(paint.fillColour, someFill);
        EXPECT_EQ(paint.edgeColour, someEdge);
    }
}

INSTANTIATE_TEST_SUITE_P(, PaintThresholds,
                         ::testing::Values(
                             // An unfilled outcome forces the edge on; a filled one, without the
                             // edge flag, leaves it off as it was.
                             ThresholdCase{"Filled", randomFill, false, false, 3650722304u,
                                           [](const FlakePaint& p) {
                                               EXPECT_NE(p.filled, p.edged);
                                               return p.filled;
                                           },
                                           1, 1},
                             ThresholdCase{"Edged", randomEdge, true, false, 3865470464u,
                                           [](const FlakePaint& p) {
                                               EXPECT_TRUE(p.filled);
                                               return p.edged;
                                           },
                                           1, 1},
                             // A false coin draws the width from a second value, in [3, 20).
                             ThresholdCase{"NarrowEdge", randomEdgeWidth, true, true, 3435973888u,
                                           [](const FlakePaint& p) {
                                               if (p.edgeWidth == 2.0f) return true;
                                               EXPECT_GE(p.edgeWidth, 3.0f);
                                               EXPECT_LT(p.edgeWidth, 20.0f);
                                               return false;
                                           },
                                           1, 2}),
                         CaseName());

} // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <string>

#include "MathExpect.h"
#include "math/RandomSource.h"

namespace {

using std::int32_t;
using std::uint32_t;

// States picked by working the rule backwards (s = (s' - 2531011) * 214013^-1
// mod 2^32) so that the very next value is an extreme one.
const uint32_t zeroDrawState = 3385131726u; // next() == 0
const uint32_t topDrawState = 277791231u;   // next() == 0xFFFFFFFF

const double twoToMinus32 = 1.0 / 4294967296.0;

RandomSource sourceAt(uint32_t state) {
    RandomSource r;
    r.state = state;
    return r;
}

uint32_t stateAfterNexts(uint32_t state, int n) {
    RandomSource r = sourceAt(state);
    for (int i = 0; i < n; ++i) r.next();
    return r.state;
}

struct SequenceCase {
    const char* name;
    uint32_t state;
    uint32_t first, stateAfterFirst;
    uint32_t second, stateAfterSecond;
};

class RandomSourceNext : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(RandomSourceNext, FollowsTheTwoStepRule) {
    const SequenceCase& c = GetParam();
    RandomSource r = sourceAt(c.state);
    EXPECT_EQ(r.next(), c.first);
    EXPECT_EQ(r.state, c.stateAfterFirst);
    EXPECT_EQ(r.next(), c.second);
    EXPECT_EQ(r.state, c.stateAfterSecond);
}

// Worked by hand, modulo 2^32 = 4294967296:
// state 0: s1 = 2531011 = 0x00269EC3;
//   s2 = 214013 * 2531011 + 2531011 = 541671788154 = 126 * 2^32 + 505908858,
//   so s2 = 505908858 = 0x1E278E7A and the value is 0x0026'1E27.
//   Next: s1 = 0xD2F65B55, s2 = 0x098520C4, value 0xD2F6'0985.
// state 1: s1 = 214013 + 2531011 = 2745024 = 0x0029E2C0;
//   s2 = 214013 * 2745024 + 2531011 = 587473352323 = 136 * 2^32 + 3357800067,
//   so s2 = 0xC823F683 and the value is 0x0029'C823.
//   Next: s1 = 0x18BE873A, s2 = 0xE7847115, value 0x18BE'E784.
INSTANTIATE_TEST_SUITE_P(Cases, RandomSourceNext,
                         ::testing::Values(SequenceCase{"FromZero", 0, 0x00261E27u, 0x1E278E7Au,
                                                        0xD2F60985u, 0x098520C4u},
                                           SequenceCase{"FromOne", 1, 0x0029C823u, 0xC823F683u,
                                                        0x18BEE784u, 0xE7847115u}),
                         CaseName());

struct ConsumptionCase {
    const char* name;
    uint32_t state;
    int values;
    std::function<void(RandomSource&)> draw;
};

class RandomSourceConsumption : public ::testing::TestWithParam<ConsumptionCase> {};

TEST_P(RandomSourceConsumption, AdvancesByItsNumberOfValues) {
    const ConsumptionCase& c = GetParam();
    RandomSource r = sourceAt(c.state);
    c.draw(r);
    EXPECT_EQ(r.state, stateAfterNexts(c.state, c.values));
}

void drawBall(RandomSource& r) {
    float x, y, z;
    r.pointInUnitBall(x, y, z);
}

void drawUnit(RandomSource& r) {
    float x, y, z;
    r.unitVector(x, y, z);
}

// Ball attempts worked out with a separate model of the rule: from state
// 3000 the first point is inside; from state 0 the first point is about
// (-0.9988, 0.6481, 0.2700), outside; from state 1 four points fall outside.
// From state 550434852 the first point is inside the ball but only 0.00086
// from the centre, so unitVector throws it away and draws again.
INSTANTIATE_TEST_SUITE_P(
    Cases, RandomSourceConsumption,
    ::testing::Values(
        ConsumptionCase{"Next", 0, 1, [](RandomSource& r) { r.next(); }},
        ConsumptionCase{"IntInRangeEqualBounds", 0, 0, [](RandomSource& r) { r.intInRange(7, 7); }},
        ConsumptionCase{"IntInRange", 0, 1, [](RandomSource& r) { r.intInRange(2, 9); }},
        ConsumptionCase{"IntInRangeReversed", 0, 1, [](RandomSource& r) { r.intInRange(9, 2); }},
        ConsumptionCase{"ChanceHalf", 0, 1, [](RandomSource& r) { r.chance(0.5f); }},
        ConsumptionCase{"ChanceZero", 0, 1, [](RandomSource& r) { r.chance(0.0f); }},
        ConsumptionCase{"ChanceOne", 0, 1, [](RandomSource& r) { r.chance(1.0f); }},
        ConsumptionCase{"ChanceNegative", 0, 1, [](RandomSource& r) { r.chance(-1.0f); }},
        ConsumptionCase{"ChanceAboveOne", 0, 1, [](RandomSource& r) { r.chance(2.0f); }},
        ConsumptionCase{"ChanceOther", 0, 1, [](RandomSource& r) { r.chance(0.3f); }},
        ConsumptionCase{"UnitFloat", 0, 1, [](RandomSource& r) { r.unitFloat(); }},
        ConsumptionCase{"SignedUnitFloat", 0, 1, [](RandomSource& r) { r.signedUnitFloat(); }},
        ConsumptionCase{"FloatInRange", 0, 1, [](RandomSource& r) { r.floatInRange(0.3f, 1); }},
        ConsumptionCase{"FloatInRangeEqualBounds", 0, 1,
                        [](RandomSource& r) { r.floatInRange(5, 5); }},
        ConsumptionCase{"Colour", 0, 3, [](RandomSource& r) { r.colour(0.3f); }},
        ConsumptionCase{"PointInUnitBallFirstAttempt", 3000, 3, drawBall},
        ConsumptionCase{"PointInUnitBallSecondAttempt", 0, 6, drawBall},
        ConsumptionCase{"PointInUnitBallFifthAttempt", 1, 15, drawBall},
        ConsumptionCase{"UnitVectorFirstAttempt", 3000, 3, drawUnit},
        ConsumptionCase{"UnitVectorFifthAttempt", 1, 15, drawUnit},
        ConsumptionCase{"UnitVectorShortPointRejected", 550434852u, 6, drawUnit}),
    CaseName());

struct IntRangeCase {
    const char* name;
    uint32_t state;
    int32_t a, b;
    int32_t expected;
};

class RandomSourceIntInRange : public ::testing::TestWithParam<IntRangeCase> {};

TEST_P(RandomSourceIntInRange, IsLowPlusTheUnsignedRemainder) {
    const IntRangeCase& c = GetParam();
    RandomSource r = sourceAt(c.state);
    EXPECT_EQ(r.intInRange(c.a, c.b), c.expected);
}

const int32_t int32Min = std::numeric_limits<int32_t>::min();
const int32_t int32Max = std::numeric_limits<int32_t>::max();

// From state 0 the value is 2498087: mod 8 it is 7, mod 7 it is 4.
// 0xFFFFFFFF mod 10 is 5 and mod 7 is 3; read as a signed -1 it would give -1.
// The widest span here has 0xFFFFFFFF values and must not overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, RandomSourceIntInRange,
    ::testing::Values(IntRangeCase{"InOrder", 0, 2, 9, 9}, IntRangeCase{"Reversed", 0, 9, 2, 9},
                      IntRangeCase{"AcrossZero", 0, -3, 3, 1},
                      IntRangeCase{"AcrossZeroReversed", 0, 3, -3, 1},
                      IntRangeCase{"TopDraw", topDrawState, 0, 9, 5},
                      IntRangeCase{"TopDrawReversed", topDrawState, 9, 0, 5},
                      IntRangeCase{"TopDrawAcrossZero", topDrawState, -3, 3, 0},
                      IntRangeCase{"ZeroDrawGivesLow", zeroDrawState, 5, -5, -5},
                      IntRangeCase{"WidestSpan", 0, int32Min, int32Max - 1, int32Min + 2498087},
                      IntRangeCase{"WidestSpanTopDraw", topDrawState, int32Max - 1, int32Min,
                                   int32Min}),
    CaseName());

TEST(RandomSourceIntInRangeEqualBounds, ReturnsTheBoundWithoutDrawing) {
    for (int32_t bound : {7, -5, 0, int32Min, int32Max}) {
        SCOPED_TRACE(bound);
        RandomSource r = sourceAt(12345);
        EXPECT_EQ(r.intInRange(bound, bound), bound);
        EXPECT_EQ(r.state, 12345u);
    }
}

struct ChanceCase {
    const char* name;
    uint32_t state;
    float p;
    bool expected;
};

class RandomSourceChance : public ::testing::TestWithParam<ChanceCase> {};

TEST_P(RandomSourceChance, IsTheLowestBitAtOneHalfElseAThreshold) {
    const ChanceCase& c = GetParam();
    RandomSource r = sourceAt(c.state);
    EXPECT_EQ(r.chance(c.p), c.expected);
}

// State 505908858 gives 0xD2F60985 (odd, unitFloat 0.824); state 2 gives
// 0x002D7220 (even, unitFloat 0.00069). At one half exactly only the lowest
// bit counts, so both disagree with the threshold.
const uint32_t oddHighState = 505908858u;
const uint32_t evenLowState = 2u;
const float justAboveHalf = std::nextafter(0.5f, 1.0f);
const float justBelowOne = std::nextafter(1.0f, 0.0f);

INSTANTIATE_TEST_SUITE_P(
    Cases, RandomSourceChance,
    ::testing::Values(ChanceCase{"HalfOddValue", oddHighState, 0.5f, true},
                      ChanceCase{"HalfEvenValue", evenLowState, 0.5f, false},
                      ChanceCase{"JustAboveHalfOddValue", oddHighState, justAboveHalf, false},
                      ChanceCase{"JustAboveHalfEvenValue", evenLowState, justAboveHalf, true},
                      ChanceCase{"ZeroAtSmallestDraw", zeroDrawState, 0.0f, false},
                      ChanceCase{"NegativeAtSmallestDraw", zeroDrawState, -1.0f, false},
                      ChanceCase{"TinyAtSmallestDraw", zeroDrawState,
                                 std::numeric_limits<float>::denorm_min(), true},
                      ChanceCase{"OneAtLargestDraw", topDrawState, 1.0f, true},
                      ChanceCase{"AboveOneAtLargestDraw", topDrawState, 2.0f, true},
                      // 1 - 2^-32 is above the float just below 1, 1 - 2^-24.
                      ChanceCase{"JustBelowOneAtLargestDraw", topDrawState, justBelowOne, false}),
    CaseName());

TEST(RandomSourceFloats, AreTheValueOverTwoToThe32) {
    EXPECT_EQ(sourceAt(0).unitFloat(), 2498087 * twoToMinus32);
    EXPECT_EQ(sourceAt(zeroDrawState).unitFloat(), 0.0);
    const double top = sourceAt(topDrawState).unitFloat();
    EXPECT_EQ(top, 1 - twoToMinus32);
    // Just short of 1, until it is stored as a float.
    EXPECT_EQ(static_cast<float>(top), 1.0f);

    EXPECT_EQ(sourceAt(0).signedUnitFloat(), -0.9988367375917733);
    EXPECT_EQ(sourceAt(zeroDrawState).signedUnitFloat(), -1.0);
    EXPECT_EQ(sourceAt(topDrawState).signedUnitFloat(), 1 - 2 * twoToMinus32);
}

TEST(RandomSourceFloats, FloatInRangeStartsFromTheFirstBound) {
    // 2 + 2498087 * 2^-32 * (-4).
    EXPECT_EQ(sourceAt(0).floatInRange(2, -2), 1.9976734751835465);
    EXPECT_EQ(sourceAt(zeroDrawState).floatInRange(-2, 2), -2.0);
    EXPECT_EQ(sourceAt(zeroDrawState).floatInRange(2, -2), 2.0);
    // The bound as a float, not the decimal 0.3.
    EXPECT_EQ(sourceAt(zeroDrawState).floatInRange(0.3f, 1), double(0.3f));
    EXPECT_EQ(sourceAt(topDrawState).floatInRange(0, 1), 1 - twoToMinus32);
    EXPECT_EQ(sourceAt(topDrawState).floatInRange(5, 5), 5.0);
}

TEST(RandomSourceColour, DrawsBlueThenGreenThenRed) {
    // From state 0 the three draws of floatInRange(0.3f, 1), each rounded to
    // a float, are 0.300407141, 0.876846731 and 0.744583547.
    EXPECT_VEC3_EQ(sourceAt(0).colour(0.3f),
                   Vector3(0.7445835471153259f, 0.8768467307090759f, 0.30040714144706726f));

    RandomSource byHand = sourceAt(99);
    const float first = static_cast<float>(byHand.floatInRange(0.3f, 1));
    const float second = static_cast<float>(byHand.floatInRange(0.3f, 1));
    const float third = static_cast<float>(byHand.floatInRange(0.3f, 1));
    EXPECT_VEC3_EQ(sourceAt(99).colour(0.3f), Vector3(third, second, first));
}

struct BallCase {
    const char* name;
    uint32_t state;
    Vector3 expected;
};

class RandomSourcePointInUnitBall : public ::testing::TestWithParam<BallCase> {};

TEST_P(RandomSourcePointInUnitBall, KeepsTheFirstPointInside) {
    const BallCase& c = GetParam();
    RandomSource r = sourceAt(c.state);
    Vector3 p;
    r.pointInUnitBall(p.x, p.y, p.z);
    EXPECT_VEC3_EQ(p, c.expected);
}

// Values from a separate model of the rule (each component 2 * value / 2^32
// - 1 rounded to a float, rejected while the squared length exceeds 1).
INSTANTIATE_TEST_SUITE_P(
    Cases, RandomSourcePointInUnitBall,
    ::testing::Values(BallCase{"AcceptedAtOnce",
                               3000,
                               {-0.6998553276062012f, 0.16188257932662964f, 0.5977457165718079f}},
                      BallCase{"AfterOneRejection",
                               0,
                               {-0.7447054386138916f, 0.3189229369163513f, 0.1786477267742157f}},
                      BallCase{"AfterFourRejections",
                               1,
                               {0.008916898630559444f, 0.5316554307937622f, -0.3982451260089874f}}),
    CaseName());

class RandomSourceUnitVector : public ::testing::TestWithParam<BallCase> {};

TEST_P(RandomSourceUnitVector, NormalisesTheAcceptedBallPoint) {
    const BallCase& c = GetParam();
    RandomSource r = sourceAt(c.state);
    Vector3 v;
    r.unitVector(v.x, v.y, v.z);
    EXPECT_VEC3_EQ(v, c.expected);
    EXPECT_NEAR(v.length(), 1.0, 2e-7);
}

// From state 550434852 the first ball point, about (0.00047, -0.00072,
// -0.00004), is too short; the answer is the second point,
// (0.112231, 0.113199, -0.645649), scaled to unit length.
INSTANTIATE_TEST_SUITE_P(
    Cases, RandomSourceUnitVector,
    ::testing::Values(BallCase{"AcceptedAtOnce",
                               3000,
                               {-0.748903214931488f, 0.17322778701782227f, 0.6396374702453613f}},
                      BallCase{"ShortPointRejected",
                               550434852u,
                               {0.16875922679901123f, 0.17021553218364716f, -0.9708486199378967f}}),
    CaseName());

TEST(RandomSourceShared, IsOneInstanceThatServesRandomUnitVector) {
    RandomSource& shared = RandomSource::shared();
    EXPECT_EQ(&RandomSource::shared(), &shared);

    const uint32_t saved = shared.state;
    shared.state = 3000;
    EXPECT_VEC3_EQ(randomUnitVector(),
                   Vector3(-0.748903214931488f, 0.17322778701782227f, 0.6396374702453613f));
    EXPECT_EQ(shared.state, stateAfterNexts(3000, 3));
    shared.state = saved;
}

TEST(RandomSourceSeeding, InstancesMadeInTheSameSecondAgree) {
    // Retry if the clock ticks over between the two readings.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::time_t before = std::time(nullptr);
        RandomSource a;
        RandomSource b;
        const std::time_t after = std::time(nullptr);
        if (before != after) continue;
        EXPECT_EQ(a.state, static_cast<uint32_t>(before));
        EXPECT_EQ(b.state, a.state);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(a.next(), b.next()) << "value " << i;
        return;
    }
    FAIL() << "the clock never held still for two constructions";
}

TEST(RandomSourceSeeding, GlobalInstanceIsSeededFromTheClockBeforeMain) {
    // Nothing in this program draws from it, so it still holds its seed,
    // taken when the process started.
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_LE(globalRandom.state, now);
    EXPECT_GE(globalRandom.state, now - 3600);
}

} // namespace

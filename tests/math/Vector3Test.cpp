#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MathExpect.h"
#include "math/Vector3.h"

namespace {

// The float nearest 0.00001 is 9.99999974737875e-06, just below the double
// threshold, so it still counts as too small; the next float up does not.
const float nearestToThreshold = 0.00001f;
const float justAboveThreshold = std::nextafter(0.00001f, 1.0f);

TEST(Vector3Constants, HoldTheirAxes) {
    EXPECT_VEC3_EQ(zeroVector, Vector3(0, 0, 0));
    EXPECT_VEC3_EQ(xAxis, Vector3(1, 0, 0));
    EXPECT_VEC3_EQ(yAxis, Vector3(0, 1, 0));
    EXPECT_VEC3_EQ(zAxis, Vector3(0, 0, 1));
}

// Usable in constant expressions, so the named constants can be checked
// where they are made.
static_assert(xAxis == Vector3(1, 0, 0) && xAxis != yAxis);

TEST(Vector3Equality, IsExactComponentByComponent) {
    const Vector3 v(0.1f, -2, 3e-38f);
    EXPECT_TRUE(v == Vector3(0.1f, -2, 3e-38f));
    EXPECT_FALSE(v != Vector3(0.1f, -2, 3e-38f));
    // One last bit in any one component is a difference.
    const float up = std::nextafter(0.1f, 1.0f);
    EXPECT_FALSE(v == Vector3(up, -2, 3e-38f));
    EXPECT_FALSE(v == Vector3(0.1f, std::nextafter(-2.0f, 0.0f), 3e-38f));
    EXPECT_FALSE(v == Vector3(0.1f, -2, std::nextafter(3e-38f, 1.0f)));
    EXPECT_TRUE(v != Vector3(0.1f, -2, 0));
}

TEST(Vector3Equality, FollowsFloatComparisonForZeroAndNaN) {
    EXPECT_TRUE(Vector3(0, 0, 0) == Vector3(-0.0f, -0.0f, -0.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3 withNaN(1, nan, 1);
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_TRUE(withNaN != withNaN);
}

TEST(Vector3Length, IsComputedAndReturnedInDoublePrecision) {
    EXPECT_EQ(Vector3(3, 4, 12).length(), 13.0);
    // A float square root would give 1.7320508 (1.73205077648...).
    EXPECT_EQ(Vector3(1, 1, 1).length(), std::sqrt(3.0));
    EXPECT_EQ(Vector3(0, 0, -2).length(), 2.0);
}

struct NormaliseCase {
    const char* name;
    Vector3 input;
    Vector3 expected;
    double tolerance; // 0: bit-exact
};

class Vector3Normalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(Vector3Normalise, ScalesToUnitLengthOrFallsBackToXAxis) {
    const NormaliseCase& c = GetParam();
    Vector3 v = c.input;
    const Vector3 returned = v.normalise();
    if (c.tolerance == 0) {
        EXPECT_VEC3_EQ(v, c.expected);
    } else {
        EXPECT_VEC3_NEAR(v, c.expected, c.tolerance);
    }
    EXPECT_VEC3_EQ(returned, v);
}

const float r3 = 0.57735026918962576f; // 1 / sqrt(3)

INSTANTIATE_TEST_SUITE_P(
    Cases, Vector3Normalise,
    ::testing::Values(
        NormaliseCase{"Zero", {0, 0, 0}, {1, 0, 0}, 0},
        NormaliseCase{"NearestFloatToThreshold", {0, nearestToThreshold, 0}, {1, 0, 0}, 0},
        NormaliseCase{"NegativeTiny", {-0.000001f, 0, 0}, {1, 0, 0}, 0},
        // Each component is below the threshold on its own in both of these;
        // only the length decides.
        NormaliseCase{"ShortLength", {0.000007f, 0.000007f, 0}, {1, 0, 0}, 0},
        NormaliseCase{
            "ComponentsBelowLengthAbove", {0.000007f, 0.000007f, 0.000007f}, {r3, r3, r3}, 1e-7},
        NormaliseCase{"JustAboveThreshold", {0, 0, justAboveThreshold}, {0, 0, 1}, 0},
        NormaliseCase{"ThreeFourFive", {3, 4, 0}, {0.6f, 0.8f, 0}, 0},
        NormaliseCase{"NegativeZ", {0, 0, -2}, {0, 0, -1}, 0}),
    CaseName());

struct DivideCase {
    const char* name;
    Vector3 start;
    float s;
    Vector3 expected;
};

class Vector3Divide : public ::testing::TestWithParam<DivideCase> {};

TEST_P(Vector3Divide, DividesUnlessTheScalarIsTooSmall) {
    const DivideCase& c = GetParam();
    Vector3 v = c.start;
    const Vector3 returned = (v /= c.s);
    EXPECT_VEC3_EQ(v, c.expected);
    EXPECT_VEC3_EQ(returned, v);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Vector3Divide,
    ::testing::Values(
        DivideCase{"Zero", {2, -4, 6}, 0.0f, {2, -4, 6}},
        DivideCase{"TenthOfThreshold", {2, -4, 6}, 0.000001f, {2, -4, 6}},
        DivideCase{"MinusNineTenthsOfThreshold", {2, -4, 6}, -0.000009f, {2, -4, 6}},
        DivideCase{"NearestFloatToThreshold", {2, -4, 6}, nearestToThreshold, {2, -4, 6}},
        DivideCase{"MinusNearestFloatToThreshold", {2, -4, 6}, -nearestToThreshold, {2, -4, 6}},
        DivideCase{"JustAboveThreshold",
                   {justAboveThreshold, -2 * justAboveThreshold, 4 * justAboveThreshold},
                   justAboveThreshold,
                   {1, -2, 4}},
        DivideCase{"MinusTwo", {2, -4, 6}, -2.0f, {-1, 2, -3}}),
    CaseName());

TEST(Vector3DivideNaN, IsNotTooSmallSoTheComponentsBecomeNaN) {
    Vector3 v(2, -4, 6);
    v /= std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(v.x));
    EXPECT_TRUE(std::isnan(v.y));
    EXPECT_TRUE(std::isnan(v.z));
}

TEST(Vector3Arithmetic, WorksComponentByComponent) {
    const Vector3 a(1, 2, 3);
    const Vector3 b(4, -5, 0.5f);
    EXPECT_VEC3_EQ(a + b, Vector3(5, -3, 3.5f));
    EXPECT_VEC3_EQ(a - b, Vector3(-3, 7, 2.5f));
    EXPECT_VEC3_EQ(2.0f * Vector3(1, -2, 0.25f), Vector3(2, -4, 0.5f));
    EXPECT_EQ(dot(a, b), 4 - 10 + 1.5);
}

TEST(Vector3Dot, IsReturnedUnrounded) {
    const double tiny = std::ldexp(1.0, -30);
    // 1 + 2^-30 has no single-precision representation.
    EXPECT_EQ(dot(Vector3(1, float(tiny), 0), Vector3(1, 1, 0)), 1 + tiny);
}

TEST(Vector3Cross, TakesTheFirstOperandAsTheLeftFactor) {
    EXPECT_VEC3_EQ(cross(xAxis, yAxis), zAxis);
    EXPECT_VEC3_EQ(cross(yAxis, zAxis), xAxis);
    EXPECT_VEC3_EQ(cross(zAxis, xAxis), yAxis);
    EXPECT_VEC3_EQ(cross(yAxis, xAxis), Vector3(0, 0, -1));
    EXPECT_VEC3_EQ(cross(Vector3(1, 2, 3), Vector3(4, 5, 6)), Vector3(-3, 6, -3));
}

TEST(Vector3Cross, RoundsOnceFromDoubleProducts) {
    // x = (1 + 2^-12)^2 - (1 + 2^-11) = 2^-24 exactly; rounding each product
    // to single precision first would lose the 2^-24 and give 0.
    const float e12 = std::ldexp(1.0f, -12);
    const float e11 = std::ldexp(1.0f, -11);
    const Vector3 a(0, 1 + e12, 1 + e11);
    const Vector3 b(0, 1, 1 + e12);
    EXPECT_VEC3_EQ(cross(a, b), Vector3(std::ldexp(1.0f, -24), 0, 0));
}

struct AngleCase {
    const char* name;
    Vector3 a;
    Vector3 b;
    double expected; // compared exactly
};

class Vector3AngleBetween : public ::testing::TestWithParam<AngleCase> {};

TEST_P(Vector3AngleBetween, IsExact) {
    const AngleCase& c = GetParam();
    EXPECT_EQ(angleBetween(c.a, c.b), c.expected);
}

// For (1, 1, 1) the length rounded to single precision is below sqrt(3), so
// the cosine comes out as 1.0000000359 (or its negative) and only the clamp
// keeps the arc cosine from being NaN. For (1, 2, 3) the rounding goes the
// other way: 14 / fl(sqrt 14)^2 = 0.99999994188, whose arc cosine is
// 0.00034092756760822354 rather than 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vector3AngleBetween,
    ::testing::Values(
        AngleCase{"ParallelClampedToZero", {1, 1, 1}, {1, 1, 1}, 0.0},
        AngleCase{"OppositeClampedToPi", {1, 1, 1}, {-1, -1, -1}, pi},
        AngleCase{"ParallelOfDifferentLengths", {0.1f, 0.2f, 0.3f}, {0.2f, 0.4f, 0.6f}, 0.0},
        AngleCase{"OppositeOfDifferentLengths", {0.1f, 0.2f, 0.3f}, {-0.2f, -0.4f, -0.6f}, pi},
        AngleCase{"LengthsRoundedToSingle", {1, 2, 3}, {1, 2, 3}, 0.00034092756760822354},
        AngleCase{"OppositeAxes", {1, 0, 0}, {-3, 0, 0}, pi},
        AngleCase{"Perpendicular", {1, 0, 0}, {0, 0, -5}, pi / 2},
        AngleCase{"FirstZero", {0, 0, 0}, {1, 0, 0}, 0.0},
        AngleCase{"SecondZero", {0, 2, 0}, {0, 0, 0}, 0.0},
        AngleCase{"BothZero", {0, 0, 0}, {0, 0, 0}, 0.0}),
    CaseName());

struct PlaneCase {
    const char* name;
    Vector3 p0, p1, p2;
    Vector3 expected;
};

class Vector3PlaneNormal : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(Vector3PlaneNormal, IsTheUnitRightHandNormalOrUp) {
    const PlaneCase& c = GetParam();
    EXPECT_VEC3_EQ(planeNormal(c.p0, c.p1, c.p2), c.expected);
}

// Off the origin, the edges from p0 are (2, 0, 0) and (0, 0, 3): their cross
// product (0, -6, 0) scales down to (0, -1, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, Vector3PlaneNormal,
    ::testing::Values(
        PlaneCase{"CounterClockwiseFromAbove", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        PlaneCase{"ClockwiseFromAbove", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        PlaneCase{"ScaledAndOffTheOrigin", {1, 1, 1}, {3, 1, 1}, {1, 1, 4}, {0, -1, 0}},
        PlaneCase{"OnOneLine", {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {0, 0, 1}},
        PlaneCase{"AllOnePoint", {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {0, 0, 1}}),
    CaseName());

} // namespace

/*
 * Checks a turn held as an angle and an axis. The constructor brings the axis to unit length,
 * while turnAxis transforms it in place, returns the result and does not normalise again.
 */
#include <gtest/gtest.h>

#include "MathExpect.h"
#include "math/Matrix4.h"
#include "math/Spin.h"

namespace {

TEST(SpinConstruction, DefaultIsNoTurnAboutX) {
    const Spin s;
    EXPECT_EQ(s.angle, 0.0f);
    EXPECT_VEC3_EQ(s.axis, xAxis);
}

struct AxisCase {
    const char* name;
    Vector3 given;
    Vector3 stored;
};

class SpinAxis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(SpinAxis, IsNormalisedAndTheAngleKept) {
    const AxisCase& c = GetParam();
    const Spin s(0.25f, c.given);
    EXPECT_EQ(s.angle, 0.25f);
    EXPECT_VEC3_EQ(s.axis, c.stored);
}

// An axis that is too short, here up to 0.00001f, is replaced by the x axis. {0, -3, 4} has length
// 5 and is stored as {0, -0.6, 0.8}.
INSTANTIATE_TEST_SUITE_P(Cases, SpinAxis,
                         ::testing::Values(AxisCase{"Zero", {0, 0, 0}, {1, 0, 0}},
                                           AxisCase{"NearZero", {0, 0.00001f, 0}, {1, 0, 0}},
                                           AxisCase{"LongZ", {0, 0, 2}, {0, 0, 1}},
                                           AxisCase{"ThreeFourFive", {0, -3, 4}, {0, -0.6f, 0.8f}}),
                         CaseName());

TEST(SpinTurnAxis, WithTheIdentityChangesNothing) {
    Spin s(0.5f, Vector3(0, -3, 4));
    const Spin before = s;
    const Spin returned = s.turnAxis(Matrix4());
    EXPECT_EQ(s.angle, before.angle);
    EXPECT_VEC3_EQ(s.axis, before.axis);
    EXPECT_VEC3_EQ(returned.axis, s.axis);
}

TEST(SpinTurnAxis, TransformsTheAxisAsAPointWithoutRenormalising) {
    Spin s(0.5f, zAxis);
    Matrix4 m = rotationMatrix(Spin(1.5707963267948966f, xAxis));
    // A pure direction would ignore this translation. With it the axis ends at length sqrt(2),
    // which shows that nothing scales it back.
    m.setColumn(3, Vector3(0, 0, 1));
    const Spin returned = s.turnAxis(m);
    // The quarter turn about x takes z to -y, then the translation is added.
    EXPECT_VEC3_NEAR(s.axis, Vector3(0, -1, 1), 1e-7);
    EXPECT_VEC3_EQ(returned.axis, s.axis);
    EXPECT_EQ(returned.angle, 0.5f);
}

} // namespace

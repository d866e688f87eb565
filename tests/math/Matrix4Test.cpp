/*
 * Checks a 4x4 matrix whose array holds the elements row by row while its constructor takes them
 * column by column. Expected matrices go through fromRows, so they read as on paper. Many tests
 * start from sixteen different values, where a swapped index shows. The later tests build
 * rotations from a Spin and check them mostly by transforming points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MathExpect.h"
#include "math/Matrix4.h"
#include "math/Spin.h"

namespace {

const float halfPi = 1.5707963267948966f;

Matrix4 oneToSixteen() { return Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); }

// Row r, column c lands in m[4 * r + c]. A list of fewer than sixteen values still compiles, and
// the rest become 0.
Matrix4 fromRows(const float (&rows)[16]) {
    Matrix4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = rows[i];
    return m;
}

TEST(Matrix4Construction, DefaultIsTheIdentity) {
    EXPECT_MATRIX_EQ(Matrix4(), fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(Matrix4Construction, TakesItsValuesColumnByColumn) {
    EXPECT_MATRIX_EQ(oneToSixteen(),
                     fromRows({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
    Matrix4 s;
    s.set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_MATRIX_EQ(s, oneToSixteen());
}

TEST(Matrix4Transposed, ReadAsAnArrayIsTheColumnMajorLayout) {
    const Matrix4 t = oneToSixteen().transposed();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.m[i], float(i + 1)) << "index " << i;
    EXPECT_MATRIX_EQ(t.transposed(), oneToSixteen());
}

// Only m[0] starts with its identity value, so any other element left alone would show.
TEST(Matrix4Identity, OverwritesEveryElement) {
    Matrix4 m = oneToSixteen();
    m.setIdentity();
    EXPECT_MATRIX_EQ(m, Matrix4());
}

TEST(Matrix4Columns, ReadAndWriteRowsZeroToTwo) {
    Matrix4 m = oneToSixteen();
    EXPECT_VEC3_EQ(m.column(0), Vector3(1, 2, 3));
    EXPECT_VEC3_EQ(m.column(3), Vector3(13, 14, 15));
    m.setColumn(2, Vector3(-1, -2, -3));
    EXPECT_MATRIX_EQ(m, fromRows({1, 5, -1, 13, 2, 6, -2, 14, 3, 7, -3, 15, 4, 8, 12, 16}));
}

// The offset is added as it stands, not turned or scaled by the other columns: 13 + 1 = 14, 14 - 2
// = 12, 15 + 0.5 = 15.5. As a product on the right, the first would be 13 + 1 - 10 + 4.5 = 8.5.
TEST(Matrix4Translate, AddsToColumnThree) {
    Matrix4 m = oneToSixteen();
    m.translate(Vector3(1, -2, 0.5f));
    EXPECT_MATRIX_EQ(m, fromRows({1, 5, 9, 14, 2, 6, 10, 12, 3, 7, 11, 15.5f, 4, 8, 12, 16}));
}

TEST(Matrix4ScaleFactor, IsTheLengthOfColumnZero) {
    Matrix4 m = rotationMatrix(Spin(0.7f, Vector3(1, 2, 3)));
    EXPECT_NEAR(m.scaleFactor(), 1.0, 1e-6);
    // Columns 1 and 2 keep unit length, so a result of 5 can come from column 0 alone.
    m.setColumn(0, Vector3(0, 3, 4));
    EXPECT_EQ(m.scaleFactor(), 5.0);
}

TEST(Matrix4Product, KeepsTheBottomRowWhateverTheInputs) {
    // Worked by hand: P[i][j] = sum over k of A[i][k] * A[k][j] with
    // A[i][k] = i + 1 + 4k; for instance P[0][0] = 1 + 10 + 27 + 52 = 90.
    // Row 3 of A enters through k = 3 but row 3 of P is never computed.
    const Matrix4 expected =
        fromRows({90, 202, 314, 426, 100, 228, 356, 484, 110, 254, 398, 542, 0, 0, 0, 1});
    EXPECT_MATRIX_EQ(oneToSixteen() * oneToSixteen(), expected);

    // Both operands are the same object, so no element may be overwritten while it is still
    // needed. With 90 already stored in P[0][0], P[0][1] would come out as 450 + 30 + 63 + 104 =
    // 647, not 202.
    Matrix4 a = oneToSixteen();
    a *= a;
    EXPECT_MATRIX_EQ(a, expected);
}

TEST(Matrix4Product, AccumulatesInDoublePrecision) {
    // 1 + 2^-30 - 1: a single-precision running sum would lose the 2^-30.
    const float tiny = std::ldexp(1.0f, -30);
    const Matrix4 a = fromRows({1, tiny, -1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const Matrix4 b = fromRows({1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_EQ((a * b).m[0], tiny);
}

TEST(Matrix4Product, OnTheRightActsInTheLocalFrame) {
    Matrix4 placement;
    placement.setColumn(3, Vector3(5, 6, 7));
    const Matrix4 r = rotationMatrix(Spin(halfPi, zAxis));

    // The placement has no turn of its own, so the product takes its first three columns straight
    // from r and keeps its position.
    Matrix4 p = placement;
    p *= r;
    EXPECT_VEC3_EQ(p.column(3), Vector3(5, 6, 7));
    for (int c = 0; c < 3; ++c) EXPECT_VEC3_EQ(p.column(c), r.column(c));

    // The other order turns the position as well: (5, 6) becomes (-6, 5).
    EXPECT_VEC3_NEAR((r * placement).column(3), Vector3(-6, 5, 7), 1e-5);
}

TEST(Matrix4TransformPoint, AppliesRowsZeroToTwoWithoutDivision) {
    const Vector3 p(1.5f, -2, 4);
    EXPECT_VEC3_EQ(transformPoint(Matrix4(), p), p);

    Matrix4 shift;
    shift.setColumn(3, Vector3(1, 2, 3));
    EXPECT_VEC3_EQ(transformPoint(shift, p), Vector3(2.5f, 0, 7));

    // Row 3 is ignored: w would be 4 + 16 + ... but nothing divides by it.
    EXPECT_VEC3_EQ(transformPoint(oneToSixteen(), Vector3(1, 1, 1)),
                   Vector3(1 + 5 + 9 + 13, 2 + 6 + 10 + 14, 3 + 7 + 11 + 15));
}

TEST(Matrix4TransformPoint, AccumulatesInDoublePrecision) {
    const float tiny = std::ldexp(1.0f, -30);
    // Row 0 gives 1 + 2^-30 - 1, so the translation must join the sum before it is rounded to
    // float.
    const Matrix4 m = fromRows({1, 1, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_EQ(transformPoint(m, Vector3(1, tiny, 0)).x, tiny);
}

TEST(RotationMatrix, ZeroAngleIsExactlyTheIdentity) {
    // The constructor normalises its axis, so a non-unit one has to be written to the field
    // afterwards.
    Spin s(0, Vector3(1, 2, 3));
    s.axis = Vector3(3, 4, 5); // not unit: must not matter
    EXPECT_MATRIX_EQ(rotationMatrix(s), Matrix4());
    // Only a short cut keeps a non-finite axis out of the elements.
    s.axis =
        Vector3(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1);
    EXPECT_MATRIX_EQ(rotationMatrix(s), Matrix4());
}

struct QuarterTurnCase {
    const char* name;
    Vector3 axis;
    Vector3 from;
    Vector3 to;
};

class RotationMatrixQuarterTurn : public ::testing::TestWithParam<QuarterTurnCase> {};

TEST_P(RotationMatrixQuarterTurn, FollowsTheRightHandRule) {
    const QuarterTurnCase& c = GetParam();
    const Matrix4 r = rotationMatrix(Spin(halfPi, c.axis));
    // The float halfPi is slightly above pi / 2 and its cosine is about -4.4e-8, not 0, hence the
    // tolerance.
    EXPECT_VEC3_NEAR(transformPoint(r, c.from), c.to, 1e-7);
    EXPECT_VEC3_EQ(r.column(3), zeroVector);
    // column(3) stops at row 2, so the bottom row is checked by index.
    EXPECT_EQ(r.m[12], 0.0f);
    EXPECT_EQ(r.m[13], 0.0f);
    EXPECT_EQ(r.m[14], 0.0f);
    EXPECT_EQ(r.m[15], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RotationMatrixQuarterTurn,
    ::testing::Values(QuarterTurnCase{"ZTurnsXToY", zAxis, xAxis, yAxis},
                      QuarterTurnCase{"ZTurnsYToMinusX", zAxis, yAxis, Vector3(-1, 0, 0)},
                      QuarterTurnCase{"XTurnsYToZ", xAxis, yAxis, zAxis},
                      QuarterTurnCase{"YTurnsZToX", yAxis, zAxis, xAxis},
                      QuarterTurnCase{"MinusZTurnsXToMinusY", Vector3(0, 0, -1), xAxis,
                                      Vector3(0, -1, 0)}),
    CaseName());

// The angle is 2 pi / 3, with cosine -0.5. Each off-diagonal element is 0.5 plus or minus 0.5, so
// a wrong sign swaps a 1 with a 0.
TEST(RotationMatrix, AThirdOfATurnAboutTheDiagonalCyclesTheAxes) {
    // Every off-diagonal term and its sign takes part here.
    const Matrix4 r = rotationMatrix(Spin(2.0943951023931957f, Vector3(1, 1, 1)));
    EXPECT_VEC3_NEAR(transformPoint(r, xAxis), yAxis, 1e-6);
    EXPECT_VEC3_NEAR(transformPoint(r, yAxis), zAxis, 1e-6);
    EXPECT_VEC3_NEAR(transformPoint(r, zAxis), xAxis, 1e-6);
}

} // namespace

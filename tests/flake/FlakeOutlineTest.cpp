/*
 * Pins down where the vertices of regular and star outlines land, and which random values the
 * regenerating calls take. The fixed-shape tests run a maker on a flake and hand the result to
 * expectVisits, which compares it with points computed from sine and cosine, while one table
 * compares raw float bits instead. The regeneration tests work on the shared random source: they
 * note its state, predict the draws with a Replay from that same state, make the call, and then
 * check the outline together with what was drawn.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FlakeTestSupport.h"
#include "flake/Flake.h"

namespace {

using FlakeOutlineTest = FlakeTest;

// Works in double and narrows only at the end, so the expected point carries a single rounding to
// float per coordinate.
Vector3 onCircle(double radius, double angle) {
    return {static_cast<float>(radius * std::cos(angle)),
            static_cast<float>(radius * std::sin(angle)), 0};
}

// The outline visits the given points of `points` evenly spaced ones, starting
// at `phase`, around the local origin.
void expectVisits(const Flake& f, int points, const std::vector<int>& order, double radius,
                  double phase) {
    // A fatal assertion leaves only this helper; the calling test goes on with its own checks. It
    // has to come first because the loop indexes the flake's vertices by the length of `order`.
    ASSERT_EQ(f.vertexCount(), static_cast<int>(order.size()));
    for (std::size_t c = 0; c < order.size(); ++c) {
        SCOPED_TRACE(::testing::Message() << "vertex " << c << " at point " << order[c]);
        // order[c] is a point index, not a vertex index: in a 5-point star of step 2, vertex 1 is
        // point 2 and is expected at phase + 2 * 2 * pi / 5.
        EXPECT_VEC3_NEAR(f.vertex(static_cast<int>(c)),
                         onCircle(radius, phase + order[c] * 2 * pi / points), 1e-5);
    }
}

// Walks the indices modulo `points` until it is back at 0, so the result has points / gcd(points,
// step) entries: (6, 2) gives 0, 2, 4 and (7, 2) gives 0, 2, 4, 6, 1, 3, 5. `points` must not be
// 0, and a negative step would give negative indices, because % keeps the sign of its left
// operand.
std::vector<int> starOrder(int points, int step) {
    std::vector<int> order;
    // The empty() test lets the first pass through, where j already has the value that later ends
    // the loop.
    for (int j = 0; order.empty() || j != 0; j = (j + step) % points) order.push_back(j);
    return order;
}

// A flake turned in its frame, so the makers can be seen to keep the rotation.
Flake turned() {
    Flake f;
    f.transform = rotationMatrix(Spin(0.7f, {1, 2, 3}));
    return f;
}

TEST_F(FlakeOutlineTest, SquareAroundTheOrigin) {
    Flake f;
    f.makeRegularPolygon(4, {0, 0, 0}, 1, 0);
    expectVisits(f, 4, {0, 1, 2, 3}, 1, 0);
    // A literal point, so this check does not share the formula in onCircle: a quarter turn from
    // (1, 0) is (0, 1).
    EXPECT_VEC3_NEAR(f.vertex(1), Vector3(0, 1, 0), 1e-6);
    EXPECT_NEAR(f.radius, 1, 1e-6);
    EXPECT_EQ(f.position(), Vector3(0, 0, 0));
    EXPECT_TRUE(f.outlineMade);
}

// The outline is built around the centre and then recentred: the vertices end
// up around the local origin while the position holds the centre.
TEST_F(FlakeOutlineTest, HexagonAroundACentreKeepsTheFrameTurn) {
    Flake f = turned();
    const Matrix4 before = f.transform;
    const Spin spin = f.spin;
    const Matrix4 precession = f.precessionMatrix;
    f.makeRegularPolygon(6, {5, 5, 5}, 2, 0);

    expectVisits(f, 6, {0, 1, 2, 3, 4, 5}, 2, 0);
    for (const Vector3& v : f.vertices) EXPECT_NEAR(v.z, 0, 1e-6);
    EXPECT_NEAR(f.radius, 2, 1e-5);
    EXPECT_NEAR(f.worldSize(), 2, 1e-5);
    EXPECT_EQ(f.position(), Vector3(5, 5, 5));
    // These indices are the 3 by 3 block of the 4 by 4 matrix. The rest is left out because the
    // position has moved to the centre. The comparison is exact: the maker may not even round the
    // rotation.
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_EQ(f.transform.m[i], before.m[i]) << i;
    EXPECT_EQ(f.spin.angle, spin.angle);
    EXPECT_EQ(f.spin.axis, spin.axis);
    EXPECT_MATRIX_EQ(f.precessionMatrix, precession);
}

TEST_F(FlakeOutlineTest, PhaseTurnsTheFirstVertex) {
    Flake f;
    f.makeRegularPolygon(3, {0, 0, 0}, 1.5f, 0.4f);
    expectVisits(f, 3, {0, 1, 2}, 1.5, 0.4f);
}

TEST_F(FlakeOutlineTest, TwoSidesMakeASegmentThroughTheOrigin) {
    Flake f;
    // The two points lie pi apart, at angles 0 and pi, so the local x values are 1 and -1. The
    // centre's 3 must not show in them.
    f.makeRegularPolygon(2, {3, 0, 0}, 1, 0);
    ASSERT_EQ(f.vertexCount(), 2);
    EXPECT_VEC3_NEAR(f.vertex(0), Vector3(1, 0, 0), 1e-6);
    EXPECT_VEC3_NEAR(f.vertex(1), Vector3(-1, 0, 0), 1e-6);
}

TEST_F(FlakeOutlineTest, NoSidesEmptiesTheOutline) {
    Flake f;
    f.makeRegularPolygon(5, {0, 0, 0}, 1, 0);
    // A first column of length 2 gives the frame a scale of 2, so a world radius of 3 becomes a
    // local radius of 3 / 2 = 1.5. That value is exact in a float, which allows the equality check
    // below.
    f.transform.setColumn(0, {2, 0, 0});
    f.radius = 0; // the radius argument replaces it before sizing
    f.makeRegularPolygon(0, {1, 2, 3}, 3, 0.5f);
    EXPECT_EQ(f.vertexCount(), 0);
    EXPECT_EQ(f.position(), Vector3(1, 2, 3));
    EXPECT_EQ(f.radius, 1.5f); // the radius over the frame's scale
    EXPECT_TRUE(f.outlineMade);
}

struct StarCase {
    int points;
    int step;
    // Written out as a literal in every case, so the star tests do not depend on starOrder.
    std::vector<int> order;
};

// googletest finds this overload by argument-dependent lookup and uses it to show the parameter in
// failure messages. It must stay in the same namespace as StarCase to be found.
void PrintTo(const StarCase& c, std::ostream* os) {
    *os << "(" << c.points << ", " << c.step << ")";
}

// Points5Step2, Points8StepMinus3: a name a test filter can take.
std::string starName(const ::testing::TestParamInfo<StarCase>& info) {
    // googletest accepts only letters, digits and underscores in a parameter name, so the sign is
    // spelled out. Names must also be unique within the suite, which holds as long as no (points,
    // step) pair is listed twice.
    const int step = info.param.step;
    return "Points" + std::to_string(info.param.points) + "Step" + (step < 0 ? "Minus" : "") +
           std::to_string(step < 0 ? -step : step);
}

// FlakeTest already brings the googletest base class, so the parameter is mixed in through
// WithParamInterface; TestWithParam would bring that base in a second time.
class StarPolygons : public FlakeTest, public ::testing::WithParamInterface<StarCase> {};

TEST_P(StarPolygons, VisitEveryStepthPoint) {
    const StarCase& c = GetParam();
    Flake f = turned();
    f.makeStarPolygon(c.points, c.step, {-2, 1, 0.5f}, 1.5f, 0.3f);
    expectVisits(f, c.points, c.order, 1.5, 0.3f);
    EXPECT_NEAR(f.radius, 1.5, 1e-5);
    EXPECT_EQ(f.position(), Vector3(-2, 1, 0.5f));
    EXPECT_TRUE(f.outlineMade);
}

// The order closes when it returns to point 0: for (12, 8) it runs 0, 8, 16 % 12 = 4, and then 12
// % 12 = 0 ends it after three vertices. Steps 0 and -3 are expected to visit every point in turn,
// just as step 1 would.
INSTANTIATE_TEST_SUITE_P(, StarPolygons,
                         ::testing::Values(StarCase{5, 2, {0, 2, 4, 1, 3}},
                                           StarCase{6, 2, {0, 2, 4}}, // shares a factor: a triangle
                                           StarCase{7, 3, {0, 3, 6, 2, 5, 1, 4}},
                                           StarCase{8, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
                                           StarCase{8, -3, {0, 1, 2, 3, 4, 5, 6, 7}},
                                           StarCase{12, 8, {0, 8, 4}}),
                         starName);

// One point has no radius to size by; it stays at the origin with no inf or
// NaN in it.
TEST_F(FlakeOutlineTest, OnePointOutlineStaysAtTheOrigin) {
    Flake star;
    // Step 4 of 4 points returns to point 0 at once, since (0 + 4) % 4 = 0, which leaves one
    // vertex.
    star.makeStarPolygon(4, 4, {1, 1, 1}, 2, 0);
    ASSERT_EQ(star.vertexCount(), 1);
    EXPECT_EQ(star.vertex(0), Vector3(0, 0, 0));
    EXPECT_EQ(star.radius, 0.0f);
    EXPECT_EQ(star.position(), Vector3(1, 1, 1));

    Flake regular;
    regular.makeRegularPolygon(1, {0, 0, 0}, 2, 0);
    EXPECT_EQ(regular.vertex(0), Vector3(0, 0, 0));
    EXPECT_EQ(regular.radius, 0.0f);
}

// Bit for bit, with a phase that is not a multiple of the step, so that the
// rounding of every angle shows: the regular polygon's running angle is kept
// in single precision, the star's angles come from the point index in double
// precision. The bit patterns are printed by tests/flake/outline_expected.py,
// which follows those rules without the program's code.
struct ExactCase {
    const char* name;
    int points;
    int step; // 0: a regular polygon
    // One row per vertex, holding the bits of x, y and z in that order.
    std::vector<std::array<std::uint32_t, 3>> vertexBits;
};

// Comparing bits is stricter than comparing floats: 0.0f and -0.0f are equal as floats but differ
// here.
std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    // Copying the bytes is the defined way to read a float's representation; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&b, &f, sizeof b);
    return b;
}

class ExactOutlines : public FlakeTest, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(ExactOutlines, MatchTheSinglePrecisionRulesBitForBit) {
    const ExactCase& c = GetParam();
    Flake f;
    const Vector3 centre{0.25f, -0.5f, 2};
    // Step 0 selects the other maker here, so this table cannot express a star of step 0;
    // StarPolygons has that case.
    if (c.step == 0) {
        f.makeRegularPolygon(c.points, centre, 0.75f, 0.4f);
    } else {
        f.makeStarPolygon(c.points, c.step, centre, 0.75f, 0.4f);
    }
    // Fatal, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(f.vertices.size(), c.vertexBits.size());
    for (std::size_t i = 0; i < c.vertexBits.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "vertex " << i);
        const Vector3 v = f.vertex(static_cast<int>(i));
        EXPECT_EQ(bitsOf(v.x), c.vertexBits[i][0]) << v.x;
        EXPECT_EQ(bitsOf(v.y), c.vertexBits[i][1]) << v.y;
        EXPECT_EQ(bitsOf(v.z), c.vertexBits[i][2]) << v.z;
    }
    EXPECT_EQ(f.position(), centre);
}

INSTANTIATE_TEST_SUITE_P(, ExactOutlines,
                         ::testing::Values(ExactCase{"Heptagon",
                                                     7,
                                                     0,
                                                     {
                                                         {0x3f30d7fdu, 0x3e95895fu, 0x00000000u},
                                                         {0x3e4f3759u, 0x3f38e116u, 0x00000000u},
                                                         {0xbee07d7cu, 0x3f1bc5b8u, 0x00000000u},
                                                         {0xbf3fc579u, 0x3d15d9feu, 0x00000000u},
                                                         {0xbefdc7a3u, 0xbf1017eeu, 0x00000000u},
                                                         {0x3e062b3eu, 0xbf3d0c20u, 0x00000000u},
                                                         {0x3f28b768u, 0xbeb74a20u, 0x00000000u},
                                                     }},
                                           ExactCase{"NinePointStar",
                                                     9,
                                                     4,
                                                     {
                                                         {0x3f30d7fcu, 0x3e958960u, 0x00000000u},
                                                         {0xbf3fc041u, 0xbd1c66efu, 0x00000000u},
                                                         {0x3f3787c1u, 0xbe61969fu, 0x00000000u},
                                                         {0xbf192c51u, 0x3ee788b1u, 0x00000000u},
                                                         {0x3ed0ae99u, 0xbf212c75u, 0x00000000u},
                                                         {0xbe2bb201u, 0x3f3b23f3u, 0x00000000u},
                                                         {0xbdbd5d5du, 0xbf3e8909u, 0x00000000u},
                                                         {0x3eaed1e9u, 0x3f2af2e3u, 0x00000000u},
                                                         {0xbf0c9b40u, 0xbf02be4bu, 0x00000000u},
                                                     }}),
                         CaseName());

TEST(GreatestCommonDivisor, ByEuclid) {
    // Covers both argument orders and zeros: the divisor of 7 and 0 is 7 either way round, and
    // that of 0 and 0 is 0.
    const int cases[][3] = {{12, 18, 6}, {18, 12, 6}, {7, 0, 7}, {0, 7, 7},
                            {0, 0, 0},   {5, 2, 1},   {1, 1, 1}, {22, 11, 11}};
    for (const auto& c : cases) EXPECT_EQ(gcd(c[0], c[1]), c[2]) << c[0] << ", " << c[1];
}

TEST(NextCoprimePair, AlwaysMovesToTheNextCoprimePair) {
    // Pairs are (points, step). A pair that is already coprime moves too: (5, 2) goes to (7, 2).
    // Callers therefore test the divisor first and call this only when a move is wanted.
    const std::pair<std::pair<int, int>, std::pair<int, int>> cases[] = {
        {{6, 2}, {7, 2}},   {{8, 4}, {9, 2}},   {{12, 4}, {12, 5}},
        {{10, 8}, {10, 3}}, {{15, 5}, {16, 3}}, {{5, 2}, {7, 2}},
    };
    for (const auto& [from, to] : cases) {
        EXPECT_EQ(nextCoprimePair(from), to) << from.first << ", " << from.second;
    }
}

// An outline placed away from the origin at a known size and phase.
Flake placed() {
    Flake f;
    f.makeRegularPolygon(5, {0, 0, 0}, 0.75f, 1.1f);
    // Moves the frame and leaves the vertices around the local origin, so expectVisits still
    // applies while the position can be checked on its own.
    f.translate({4, -3, 2});
    return f;
}

TEST_F(FlakeOutlineTest, RegenerateRegularKeepsPhaseSizeAndPosition) {
    Flake f = placed();
    // Phase and radius are read before the call, which replaces the outline they describe.
    const float phase = f.phaseAngle();
    const float radius = f.radius;
    const std::uint32_t start = RandomSource::shared().state;
    Replay r(start);
    const int sides = r.between(3, 10);

    f.regenerateRegular(3, 10);
    EXPECT_EQ(valuesTakenSince(start), 1);
    expectVisits(f, sides, starOrder(sides, 1), radius, phase);
    EXPECT_NEAR(f.worldSize(), radius, 1e-6);
    EXPECT_EQ(f.position(), Vector3(4, -3, 2));

    const std::uint32_t again = RandomSource::shared().state;
    // A range with one value needs no draw, so the shared state must stay as it was.
    f.regenerateRegular(4, 4);
    EXPECT_EQ(RandomSource::shared().state, again);
    EXPECT_EQ(f.vertexCount(), 4);
}

TEST_F(FlakeOutlineTest, RegenerateStarWithSingleRangesDrawsNothing) {
    Flake f = placed();
    const float phase = f.phaseAngle();
    const std::uint32_t start = RandomSource::shared().state;
    // With 5 points the step range is [2, 5 / 2] = [2, 2], so neither the step nor the point count
    // has anything to draw.
    f.regenerateStar(5, 5);
    EXPECT_EQ(RandomSource::shared().state, start);
    expectVisits(f, 5, {0, 2, 4, 1, 3}, 0.75, phase);
    EXPECT_EQ(f.position(), Vector3(4, -3, 2));
}

// From state 0 the first value is 2498087: s1 = 2531011, s2 = 505908858, and
// (s1 & 0xFFFF0000) | (s2 >> 16) = 2490368 | 7719. It is odd, so the step
// drawn in [2, 3] is 3; (6, 3) is not coprime and the search moves it to (7, 2).
TEST_F(FlakeOutlineTest, RegenerateStarMovesASharedFactorToTheNextCoprimePair) {
    Flake f = placed();
    RandomSource::shared().state = 0;
    const float phase = f.phaseAngle();
    f.regenerateStar(6, 6);
    EXPECT_EQ(valuesTakenSince(0), 1);
    expectVisits(f, 7, {0, 2, 4, 6, 1, 3, 5}, 0.75, phase);
    EXPECT_NEAR(f.worldSize(), 0.75, 1e-6);
}

// The step is drawn before the point count.
TEST_F(FlakeOutlineTest, RegenerateStarDrawsStepThenPoints) {
    for (std::uint32_t start : {3u, 99u, 31337u, 271828u, 3000000000u}) {
        SCOPED_TRACE(start);
        Replay r(start);
        // The upper bound comes from the largest point count allowed, since the real count is not
        // drawn yet. The step can thus exceed the count: (5, 11) is coprime and visits the points
        // like step 1, as 11 % 5 = 1.
        int step = r.between(2, 22 / 2);
        int points = r.between(5, 22);
        // The argument pair is built from the old values before std::tie assigns both results, so
        // points and step change together.
        if (gcd(points, step) != 1) std::tie(points, step) = nextCoprimePair({points, step});

        Flake f = placed();
        const float phase = f.phaseAngle();
        RandomSource::shared().state = start;
        f.regenerateStar(5, 22);
        EXPECT_EQ(valuesTakenSince(start), 2);
        expectVisits(f, points, starOrder(points, step), 0.75, phase);
    }
}

} // namespace

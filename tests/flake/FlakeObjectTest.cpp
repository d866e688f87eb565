/*
 * Checks the state of a Flake apart from drawing: construction, copying, assignment, the spin
 * matrix, sizing, vertex access and the phase angle. Default and copy construction take numbers
 * from the shared random source, while assignment takes none. The tests prove this by comparing
 * the state of the source with a Replay, or with the state read just before the operation. Because
 * the helpers construct flakes too, that state has to be read after the flakes of the setup exist.
 * Exact comparisons are used where results must agree bit for bit, and tolerances where scaling
 * rounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "FlakeTestSupport.h"
#include "flake/Flake.h"

namespace {

using FlakeObjectTest = FlakeTest;

// Writes the outline directly, so the radius keeps its default of 1 until something recentres the
// flake.
Flake withVertices(std::vector<Vector3> vertices) {
    Flake f;
    f.vertices.assign(vertices.data(), vertices.data() + vertices.size());
    return f;
}

// A flake with every field away from its default.
Flake unusual() {
    // The radius is set by hand and doesn't fit the outline, so a copy that recomputed it instead
    // of taking it over would differ.
    Flake f = withVertices({{1, 2, 0}, {-3, 0.5f, 0}, {0.25f, -4, 0}});
    f.paint.filled = false;
    f.paint.edgeWidth = 7;
    f.paint.setFillColour({0.1f, 0.2f, 0.3f});
    f.paint.setEdgeColour({0.4f, 0.5f, 0.6f});
    f.radius = 4.5f;
    f.transform = Matrix4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1);
    f.spin = Spin(0.2f, {0, 0, 1});
    // Assigning the spin doesn't update its matrix, so the matrix is built here, after the spin is
    // set.
    f.spinMatrix = rotationMatrix(f.spin);
    f.precessionMatrix = rotationMatrix(Spin(0.01f, {1, 0, 0}));
    f.spareFactor = 0.9f;
    f.outlineMade = true;
    return f;
}

TEST_F(FlakeObjectTest, DefaultStateHasTheDefaultPaintAndNoOutline) {
    const Flake f;
    EXPECT_EQ(f.vertexCount(), 0);
    EXPECT_EQ(f.radius, 1.0f);
    EXPECT_MATRIX_EQ(f.transform, Matrix4());
    EXPECT_EQ(f.spareFactor, 0.2f);
    EXPECT_EQ(defaultSpareFactor, 0.2f);
    EXPECT_FALSE(f.outlineMade);
    // The fill colour is kept as given, 255 and not 1; clamping happens only when the colour is
    // sent to OpenGL.
    expectSamePaint(f.paint, FlakePaint(true, true, {255, 0, 0}, {0, 0, 0}, 0));
    EXPECT_EQ(f.fillColour(), Vector3(255, 0, 0));
    EXPECT_EQ(f.edgeColour(), Vector3(0, 0, 0));
    // The bounds are 5 and 15 degrees in radians.
    EXPECT_GE(f.spin.angle, 0.08726646f);
    EXPECT_LE(f.spin.angle, 0.2617994f);
    EXPECT_NEAR(f.spin.axis.length(), 1.0, 1e-6);
    EXPECT_MATRIX_EQ(f.spinMatrix, rotationMatrix(f.spin));
}

// Spin axis, spin angle, precession axis, precession angle, all from the
// shared instance. The last state needs a second ball point for the spin axis.
TEST_F(FlakeObjectTest, DefaultConstructionDrawsSpinThenPrecession) {
    // A unit vector takes three values when its first point is accepted, so more than three means
    // that at least one point was rejected.
    const std::uint32_t retried = findState([](Replay& r) {
        r.unitVector();
        return r.values() > 3;
    });
    for (std::uint32_t start : {0u, 1u, 12345u, 0xFFFFFFFFu, retried}) {
        SCOPED_TRACE(start);
        Replay r(start);
        const DefaultDraws expected = replayDefaults(r);
        // The global generator is a separate one, and constructing a flake must leave it where it
        // was.
        const std::uint32_t globalBefore = globalRandom.state;

        RandomSource::shared().state = start;
        const Flake f;
        EXPECT_EQ(RandomSource::shared().state, r.state());
        EXPECT_EQ(valuesTakenSince(start), r.values());
        // Three values for each axis and one for each angle make eight; a rejected point adds
        // more.
        EXPECT_GE(r.values(), 8);
        EXPECT_EQ(f.spin.angle, expected.spin().angle);
        EXPECT_EQ(f.spin.axis, expected.spin().axis);
        EXPECT_MATRIX_EQ(f.spinMatrix, rotationMatrix(expected.spin()));
        EXPECT_MATRIX_EQ(f.precessionMatrix, expected.precession());
        EXPECT_EQ(globalRandom.state, globalBefore);
    }
}

TEST_F(FlakeObjectTest, SuccessiveFlakesContinueTheSequence) {
    const Flake a;
    const Flake b;
    // One equal component could be chance, so the test fails only if angle and axis both repeat.
    EXPECT_FALSE(a.spin.angle == b.spin.angle && a.spin.axis == b.spin.axis);
}

TEST_F(FlakeObjectTest, CopyRunsTheDefaultDrawsAndCopiesDeeply) {
    const Flake source = unusual();
    const std::uint32_t start = RandomSource::shared().state;
    Replay r(start);
    // Only the numbers used up matter here, so the replayed values are dropped. A copy moves the
    // shared source on exactly as a default construction does, and code that adds or removes a
    // copy therefore changes the draws that follow.
    replayDefaults(r);

    Flake copy(source);
    EXPECT_EQ(RandomSource::shared().state, r.state());
    EXPECT_EQ(valuesTakenSince(start), r.values());
    expectSameFlake(copy, source);
    // Equal contents could still be shared storage; different addresses and the writes below rule
    // that out.
    EXPECT_NE(copy.vertices.data(), source.vertices.data());

    copy.paint.setFillColour({1, 1, 1});
    copy.vertices[0] = {9, 9, 9};
    EXPECT_EQ(source.fillColour(), Vector3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(source.vertex(0), Vector3(1, 2, 0));
}

TEST_F(FlakeObjectTest, DestroyingTheSourceLeavesTheCopyIntact) {
    auto source = std::make_unique<Flake>(unusual());
    const Flake copy(*source);
    source.reset(); // a shared paint or outline would be read after release below
    expectSamePaint(copy.paint, FlakePaint(false, true, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, 7));
    EXPECT_EQ(copy.vertex(2), Vector3(0.25f, -4, 0));
}

TEST_F(FlakeObjectTest, AssignmentCopiesEverythingAndDrawsNothing) {
    const Flake source = unusual();
    // Five vertices against the three of the source: assignment has to shorten the outline, not
    // just overwrite its start. The empty flake further down covers growing.
    Flake target = withVertices({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}});
    const std::uint32_t start = RandomSource::shared().state;
    target = source;
    EXPECT_EQ(RandomSource::shared().state, start);
    expectSameFlake(target, source);
    target.paint.setEdgeColour({1, 1, 1});
    target.vertices[0] = {9, 9, 9};
    EXPECT_EQ(source.edgeColour(), Vector3(0.4f, 0.5f, 0.6f));
    EXPECT_EQ(source.vertex(0), Vector3(1, 2, 0));

    Flake grown = withVertices({});
    grown.assign(source);
    expectSameFlake(grown, source);
}

TEST_F(FlakeObjectTest, SelfAssignmentChangesNothingAndDrawsNothing) {
    Flake f = unusual();
    const Flake before(f);
    const std::uint32_t start = RandomSource::shared().state;
    // With source and target the same object, an assignment that cleared its outline before
    // copying would lose it.
    Flake& alias = f;
    f = alias;
    f.assign(f);
    EXPECT_EQ(RandomSource::shared().state, start);
    expectSameFlake(f, before);
}

TEST_F(FlakeObjectTest, MoveAssignmentTakesTheSourceStateAndDrawsNothing) {
    Flake source = unusual();
    // The moved-from flake is not looked at afterwards, so its state is saved in a copy first.
    // That copy and the target both draw numbers, which is why the state is read only after them.
    const Flake before(source);
    Flake target;
    const std::uint32_t start = RandomSource::shared().state;
    target = std::move(source);
    EXPECT_EQ(RandomSource::shared().state, start);
    expectSameFlake(target, before);
}

// The paint lives inside the flake: a replacement's values are taken and the
// object handed over is released (a leak would show under the asan preset).
TEST_F(FlakeObjectTest, ReplacePaintTakesTheGivenPaintAndANullOneChangesNothing) {
    Flake f;
    const FlakePaint given(false, true, Vector3(1, 0, 0), Vector3(0, 1, 0), 2);
    f.replacePaint(std::make_unique<FlakePaint>(given));
    expectSamePaint(f.paint, given);

    // A null pointer is accepted and keeps the paint set just before, not the default one.
    f.replacePaint(nullptr);
    expectSamePaint(f.paint, given);
}

// The cosine and sine of the angle are kept between rebuilds: the matrix is
// the one rotationMatrix gives for the spin of the moment, bit for bit, about
// a turned axis, after a new angle, and in a copy given an angle of its own.
TEST_F(FlakeObjectTest, RebuildSpinMatrixIsRotationMatrixOfTheSpinOfTheMoment) {
    Flake f;
    f.spin = Spin(0.2f, {0, 0, 1});
    f.rebuildSpinMatrix();
    EXPECT_MATRIX_EQ(f.spinMatrix, rotationMatrix(f.spin));
    // Turns the axis and leaves the angle alone, so the kept cosine and sine are combined with a
    // new axis.
    f.spin.turnAxis(rotationMatrix(Spin(0.5f, {1, 0, 0})));
    f.rebuildSpinMatrix();
    EXPECT_MATRIX_EQ(f.spinMatrix, rotationMatrix(f.spin));

    // 0.3 and -0.3 have the same cosine but opposite sines, so keeping one value for both would
    // show. The last angle returns to the one used first.
    for (float angle : {0.3f, -0.3f, 0.0f, 0.2f}) {
        SCOPED_TRACE(angle);
        f.spin.angle = angle;
        f.rebuildSpinMatrix();
        EXPECT_MATRIX_EQ(f.spinMatrix, rotationMatrix(f.spin));
    }

    // The copy comes from a flake whose kept values belong to 0.2 and must not use them for 1.25.
    Flake copy(f);
    copy.spin.angle = 1.25f;
    copy.rebuildSpinMatrix();
    EXPECT_MATRIX_EQ(copy.spinMatrix, rotationMatrix(copy.spin));
    // The first diagonal element written out by the axis-angle formula, cos + (1 - cos) * x * x,
    // as a check that doesn't rely on rotationMatrix.
    EXPECT_NEAR(copy.spinMatrix.m[0],
                std::cos(1.25) + (1 - std::cos(1.25)) * copy.spin.axis.x * copy.spin.axis.x, 1e-6);
}

TEST_F(FlakeObjectTest, RecentreMovesTheCentroidToTheOrigin) {
    // The centroid is (1, 1, 0). After the shift the corners lie sqrt(2), sqrt(5) and sqrt(5) from
    // the origin, and the radius is the largest of these.
    Flake triangle = withVertices({{0, 0, 0}, {3, 0, 0}, {0, 3, 0}});
    triangle.recentre();
    EXPECT_EQ(triangle.vertex(0), Vector3(-1, -1, 0));
    EXPECT_EQ(triangle.vertex(1), Vector3(2, -1, 0));
    EXPECT_EQ(triangle.vertex(2), Vector3(-1, 2, 0));
    EXPECT_EQ(triangle.radius, static_cast<float>(std::sqrt(5.0)));

    Flake single = withVertices({{4, -2, 7}});
    single.recentre();
    EXPECT_EQ(single.vertex(0), Vector3(0, 0, 0));
    EXPECT_EQ(single.radius, 0.0f);

    // Without vertices there is no centroid to divide out, and the radius stays as it was.
    Flake empty;
    empty.radius = 3.5f;
    empty.recentre();
    EXPECT_EQ(empty.vertexCount(), 0);
    EXPECT_EQ(empty.radius, 3.5f);
}

TEST_F(FlakeObjectTest, SetWorldSizeZeroOnlyRecentres) {
    // The centroid is (12, 11.5, 0), so the corners end up at 2 and 1.5 from it along the axes,
    // and the radius is sqrt(4 + 2.25) = 2.5. A size of 0 means no scaling; it doesn't shrink the
    // outline to a point.
    Flake f = withVertices({{10, 10, 0}, {14, 10, 0}, {10, 13, 0}, {14, 13, 0}});
    f.setWorldSize(0);
    EXPECT_EQ(f.vertex(0), Vector3(-2, -1.5f, 0));
    EXPECT_EQ(f.vertex(3), Vector3(2, 1.5f, 0));
    EXPECT_EQ(f.radius, 2.5f);
}

TEST_F(FlakeObjectTest, SetWorldSizeScalesThroughTheTransformScale) {
    Flake f = withVertices({{10, 10, 0}, {14, 10, 0}, {10, 13, 0}, {14, 13, 0}});
    // Recentring gives a radius of 2.5, so the factor is 2 / 2.5 = 0.8 and the corner (2, 1.5)
    // becomes (1.6, 1.2).
    f.setWorldSize(2);
    EXPECT_VEC3_NEAR(f.vertex(0), Vector3(-1.6f, -1.2f, 0), 1e-6);
    EXPECT_VEC3_NEAR(f.vertex(3), Vector3(1.6f, 1.2f, 0), 1e-6);
    EXPECT_NEAR(f.radius, 2, 1e-6);
    EXPECT_NEAR(f.worldSize(), 2, 1e-6);

    // A frame that magnifies five times needs an outline five times smaller.
    f.transform.setColumn(0, {0, 3, 4});
    // Column 0 has length 5, so the radius has to become 2 / 5 = 0.4. The factor is 0.2 and takes
    // (1.6, 1.2) to (0.32, 0.24). The world size, radius times scale, is 2 again.
    f.setWorldSize(2);
    EXPECT_NEAR(f.radius, 0.4, 1e-6);
    EXPECT_VEC3_NEAR(f.vertex(3), Vector3(0.32f, 0.24f, 0), 1e-6);
    EXPECT_NEAR(f.worldSize(), 2, 1e-6);
}

TEST_F(FlakeObjectTest, SetWorldSizeOnEmptyOutlineScalesOnlyTheRadius) {
    Flake f;
    f.transform.setColumn(0, {2, 0, 0});
    // The default radius of 1 survives the recentring. With a scale of 2 the wanted radius is 3 /
    // 2 = 1.5.
    f.setWorldSize(3);
    EXPECT_EQ(f.vertexCount(), 0);
    EXPECT_EQ(f.radius, 1.5f);
}

// No radius or no scale cannot be sized: the outline stays as recentring
// left it, with nothing infinite or undefined in it.
TEST_F(FlakeObjectTest, SetWorldSizeWithoutRadiusOrScaleLeavesTheOutlineUnscaled) {
    Flake point = withVertices({{4, 4, 4}});
    // The only vertex is its own centroid, so the radius is 0 and a factor of 2 / 0 must not be
    // applied.
    point.setWorldSize(2);
    EXPECT_EQ(point.vertex(0), Vector3(0, 0, 0));
    EXPECT_EQ(point.radius, 0.0f);
    EXPECT_EQ(point.worldSize(), 0.0f);

    Flake flat = withVertices({{0, 0, 0}, {3, 0, 0}, {0, 3, 0}});
    // A zero first column makes the scale 0. Recentring still takes place, which moves (3, 0, 0)
    // to (2, -1, 0).
    flat.transform.setColumn(0, {0, 0, 0});
    flat.setWorldSize(2);
    EXPECT_EQ(flat.vertex(1), Vector3(2, -1, 0));
    EXPECT_EQ(flat.radius, static_cast<float>(std::sqrt(5.0)));
    EXPECT_TRUE(std::isfinite(flat.worldSize()));
}

TEST_F(FlakeObjectTest, PositionAndTranslateUseColumnThree) {
    Flake f;
    f.translate({1, 2, 3});
    f.translate({0.5f, 0, -1});
    EXPECT_EQ(f.position(), Vector3(1.5f, 2, 2));
    // The array runs row by row, so the three elements of column 3 lie four apart.
    EXPECT_EQ(f.transform.m[3], 1.5f);
    EXPECT_EQ(f.transform.m[7], 2.0f);
    EXPECT_EQ(f.transform.m[11], 2.0f);
}

TEST_F(FlakeObjectTest, VertexOutsideTheOutlineThrows) {
    const Flake f = withVertices({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    EXPECT_EQ(f.vertex(2), Vector3(0, 0, 1));
    // The count itself is the first index past the end. Negative indices are rejected as well, and
    // an empty flake has no valid index at all.
    EXPECT_THROW(f.vertex(f.vertexCount()), std::out_of_range);
    EXPECT_THROW(f.vertex(-1), std::out_of_range);
    EXPECT_THROW(Flake().vertex(0), std::out_of_range);
}

TEST_F(FlakeObjectTest, SetVertexAndResizeGrowWithZerosAndKeepTheRest) {
    Flake f;
    // Setting a vertex beyond the end lengthens the outline to hold it, and the gap is filled with
    // zero vectors. Reading beyond the end throws instead.
    f.setVertex(5, {1, 2, 3});
    ASSERT_EQ(f.vertexCount(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.vertex(i), Vector3(0, 0, 0)) << i;
    EXPECT_EQ(f.vertex(5), Vector3(1, 2, 3));

    f.setVertex(1, {4, 5, 6});
    EXPECT_EQ(f.vertexCount(), 6);
    f.setVertex(6, {7, 8, 9}); // one past the end appends
    ASSERT_EQ(f.vertexCount(), 7);
    EXPECT_EQ(f.vertex(6), Vector3(7, 8, 9));
    f.resizeVertices(2);
    ASSERT_EQ(f.vertexCount(), 2);
    EXPECT_EQ(f.vertex(1), Vector3(4, 5, 6));
    f.resizeVertices(4);
    EXPECT_EQ(f.vertex(1), Vector3(4, 5, 6));
    EXPECT_EQ(f.vertex(3), Vector3(0, 0, 0));
    f.resizeVertices(0);
    EXPECT_EQ(f.vertexCount(), 0);
}

TEST_F(FlakeObjectTest, PhaseAngleIsNeverNegative) {
    struct Case {
        Vector3 vertex0;
        Vector3 position;
        double expected;
    };
    // The angle is the size of the direction's angle, not that angle brought into a full turn:
    // (-1, -1) lies at -3 pi / 4 and gives 3 pi / 4, not 5 pi / 4. In the fifth case (3, 1) minus
    // (2, 0) is (1, 1), hence pi / 4. A vertex at the position itself gives 0.
    const Case cases[] = {
        {{1, 1, 0}, {0, 0, 0}, pi / 4},  {{-1, -1, 0}, {0, 0, 0}, 3 * pi / 4},
        {{0, -2, 0}, {0, 0, 0}, pi / 2}, {{-3, 0, 0}, {0, 0, 0}, pi},
        {{3, 1, 0}, {2, 0, 0}, pi / 4}, // measured from the position
        {{2, 5, 1}, {2, 5, 1}, 0},
    };
    for (const Case& c : cases) {
        // The second vertex is there to show that only the first one counts.
        Flake f = withVertices({c.vertex0, {7, 7, 7}});
        f.transform.setColumn(3, c.position);
        EXPECT_NEAR(f.phaseAngle(), c.expected, 1e-6) << c.vertex0.x << ", " << c.vertex0.y;
    }
    // Without a first vertex the result is 0, where vertex(0) would throw.
    EXPECT_EQ(Flake().phaseAngle(), 0.0f);
}

} // namespace

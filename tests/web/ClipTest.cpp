// Clipping in homogeneous coordinates against the six planes -w <= x, y, z <= w,
// with cases worked out by hand, and the box's upright edges as the program
// sees them, worked out from the camera's geometry.
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include "app/Projection.h"
#include "gl/Layer.h"

namespace {
using gl::ClipVertex;

ClipVertex at(float x, float y, float z, float w, std::array<float, 4> colour = {1, 1, 1, 1}) {
    return {{x, y, z, w}, colour};
}

TEST(ClipSegment, AnEndBeyondTheNearPlaneMovesOntoIt) {
    // w + z goes from -1 to 1: the plane is half way.
    ClipVertex a = at(0, 0, -2, 1, {1, 0, 0, 1}), b = at(0, 0, 0, 1, {0, 0, 1, 1});
    ASSERT_TRUE(gl::clipSegment(a, b));
    EXPECT_FLOAT_EQ(-1, a.position.z);
    EXPECT_FLOAT_EQ(1, a.position.w);
    EXPECT_FLOAT_EQ(0.5f, a.colour[0]); // colours follow the position
    EXPECT_FLOAT_EQ(0.5f, a.colour[2]);
    EXPECT_EQ(0, b.position.z); // the inside end is untouched
    EXPECT_EQ(0, b.colour[0]);
}

TEST(ClipSegment, AnEndBehindTheEyeIsCutWhereTheLineLeavesTheView) {
    // P(t) = (4t, 0, -4t, 1 - 3t): w - x = w + z = 1 - 7t, so the line leaves
    // at t = 1/7 through the right and near planes at once. Dividing by w
    // first would put the far end at x/w = -2, on the wrong side.
    ClipVertex a = at(0, 0, 0, 1), b = at(4, 0, -4, -2);
    ASSERT_TRUE(gl::clipSegment(a, b));
    EXPECT_FLOAT_EQ(4.0f / 7, b.position.x);
    EXPECT_FLOAT_EQ(-4.0f / 7, b.position.z);
    EXPECT_FLOAT_EQ(4.0f / 7, b.position.w);
    EXPECT_EQ(0, a.position.x);
}

TEST(ClipSegment, SegmentsWithNoPointInsideAreDropped) {
    struct {
        const char* name;
        ClipVertex a, b;
    } cases[] = {
        {"both right of the view", at(2, 0, 0, 1), at(3, 0.5f, 0, 1)},
        // x <= w needs t >= 0.5, y <= w needs t <= 0.4: it passes the corner outside.
        {"past a corner", at(2, 0, 0, 1), at(0, 2.5f, 0, 1)},
        {"both behind the eye", at(0, 0, 0.5f, -1), at(0.2f, 0, 0.5f, -2)},
        {"beyond the far plane", at(0, 0, 3, 2), at(0, 0, 5, 4)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(gl::clipSegment(c.a, c.b));
    }
}

TEST(ClipSegment, InsideAndOnTheBoundaryIsKept) {
    ClipVertex a = at(-1, -1, -1, 1), b = at(2, 2, 2, 2); // on the planes
    ASSERT_TRUE(gl::clipSegment(a, b));
    EXPECT_EQ(-1, a.position.x);
    EXPECT_EQ(2, b.position.x);
}

bool near(const ClipVertex& v, float x, float y) {
    return std::fabs(v.position.x / v.position.w - x) < 1e-6f &&
           std::fabs(v.position.y / v.position.w - y) < 1e-6f;
}

TEST(ClipPolygon, ATriangleCutByTwoPlanesBecomesAPentagon) {
    // x >= -0.5, y >= -0.5, x + y <= 1.5, cut by x <= 1 and y <= 1.
    std::vector<ClipVertex> p = {at(-0.5f, -0.5f, 0, 1), at(2, -0.5f, 0, 1), at(-0.5f, 2, 0, 1)};
    gl::clipPolygon(p);
    const float expected[5][2] = {{-0.5f, -0.5f}, {1, -0.5f}, {1, 0.5f}, {0.5f, 1}, {-0.5f, 1}};
    ASSERT_EQ(5u, p.size());
    // The same corners in the same turning order, starting anywhere.
    const auto first =
        std::find_if(p.begin(), p.end(), [](const ClipVertex& v) { return near(v, -0.5f, -0.5f); });
    ASSERT_NE(p.end(), first);
    const std::size_t start = static_cast<std::size_t>(first - p.begin());
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(near(p[(start + i) % 5], expected[i][0], expected[i][1])) << "corner " << i;
}

TEST(ClipPolygon, InsideStaysAndOutsideGoes) {
    std::vector<ClipVertex> inside = {at(0, 0, 0, 1), at(0.5f, 0, 0, 1), at(0, 0.5f, 0, 1)};
    gl::clipPolygon(inside);
    EXPECT_EQ(3u, inside.size());
    std::vector<ClipVertex> outside = {at(2, 0, 0, 1), at(3, 0, 0, 1), at(2, 1, 0, 1)};
    gl::clipPolygon(outside);
    EXPECT_TRUE(outside.empty());
    std::vector<ClipVertex> behind = {at(0, 0, 0, -1), at(0.5f, 0, 0, -1), at(0, 0.5f, 0, -1)};
    gl::clipPolygon(behind);
    EXPECT_TRUE(behind.empty());
}

TEST(ClipPolygon, TheNearAndFarPlanesCutAndDrop) {
    // z + w goes from -1 at the first corner to 1 at the other two: the near
    // plane cuts both edges from it half way, leaving a quadrilateral whose
    // new corners lie on z = -w.
    std::vector<ClipVertex> crossing = {at(0, 0, -2, 1), at(0.5f, 0, 0, 1), at(0, 0.5f, 0, 1)};
    gl::clipPolygon(crossing);
    ASSERT_EQ(4u, crossing.size());
    int onNear = 0;
    for (const ClipVertex& v : crossing) {
        EXPECT_GE(v.position.z, -v.position.w - 1e-6f);
        onNear += std::fabs(v.position.z + v.position.w) < 1e-6f;
    }
    EXPECT_EQ(2, onNear);
    EXPECT_TRUE(std::any_of(crossing.begin(), crossing.end(),
                            [](const ClipVertex& v) { return near(v, 0.25f, 0); }));
    EXPECT_TRUE(std::any_of(crossing.begin(), crossing.end(),
                            [](const ClipVertex& v) { return near(v, 0, 0.25f); }));

    // Wholly beyond z = w, though inside in x and y: nothing is left.
    std::vector<ClipVertex> beyond = {at(0, 0, 1.5f, 1), at(0.5f, 0, 2, 1), at(0, 0.5f, 3, 1)};
    gl::clipPolygon(beyond);
    EXPECT_TRUE(beyond.empty());
}

TEST(ClipSegment, SmoothLinesAreClippedToABandTwiceTheViewInXAndY) {
    // x/w runs from 0 to 3: a smooth line keeps x <= 2w (t = 2/3), an aliased
    // one x <= w (t = 1/3). Both keep all of z = -w to z = w only.
    ClipVertex a = at(0, 0, 0, 1), b = at(3, 0, 0, 1);
    ASSERT_TRUE(gl::clipSmoothSegment(a, b));
    EXPECT_FLOAT_EQ(2, b.position.x);
    ClipVertex c = at(0, 0, 0, 1), d = at(3, 0, 0, 1);
    ASSERT_TRUE(gl::clipSegment(c, d));
    EXPECT_FLOAT_EQ(1, d.position.x);
    ClipVertex e = at(0, 0, -3, 1), f = at(0, 0, 0, 1);
    ASSERT_TRUE(gl::clipSmoothSegment(e, f));
    EXPECT_FLOAT_EQ(-1, e.position.z);
    ClipVertex g = at(2.5f, 0, 0, 1), h = at(3, 0, 0, 1);
    EXPECT_FALSE(gl::clipSmoothSegment(g, h));
}

// The program's own perspective at its starting zoom and settings, through the
// layer's entry points: 45 degrees, 4:3, near 0.1, far = |eye| + the box's half
// diagonal, from (0, -0.75, -100) at the centre of the box with z up.
gl::Matrix programView() {
    gl::currentContext() = gl::Context();
    applyProjection(1);
    return gl::currentContext().projection();
}

TEST(ClipSegment, TheBoxsUprightEdgesReachTheEdgeOfThePicture) {
    // Each edge runs from a top corner (z = 100) down to a floor corner level
    // with the eye: those on the far side (y = 15) end 0.118 in front of it,
    // just beyond the near plane; those on the near side (y = -15) 0.107
    // behind it (w < 0). Worked out from the camera's axes (side x, up
    // (0, -0.99997, 0.0075)): each leaves the picture part-way down, at the
    // normalised device coordinates below.
    struct {
        float x, y;
        float topX, topY, exitX, exitY;
    } edges[] = {
        {20, 15, 0.180964f, -0.171911f, 0.969598f, -1},
        {-20, 15, -0.180964f, -0.171911f, -0.969598f, -1},
        {20, -15, 0.181168f, 0.190221f, 1, 0.968133f},
        {-20, -15, -0.181168f, 0.190221f, -1, 0.968133f},
    };
    const gl::Matrix view = programView();
    for (const auto& e : edges) {
        SCOPED_TRACE(testing::Message() << "edge at x " << e.x << ", y " << e.y);
        ClipVertex top = {gl::transform(view, {e.x, e.y, 100, 1}), {1, 1, 1, 1}};
        ClipVertex floor = {gl::transform(view, {e.x, e.y, -100, 1}), {1, 1, 1, 1}};
        ASSERT_TRUE(gl::clipSegment(top, floor));
        EXPECT_NEAR(e.topX, top.position.x / top.position.w, 1e-5);
        EXPECT_NEAR(e.topY, top.position.y / top.position.w, 1e-5);
        EXPECT_NEAR(e.exitX, floor.position.x / floor.position.w, 1e-4);
        EXPECT_NEAR(e.exitY, floor.position.y / floor.position.w, 1e-4);
    }
}
} // namespace

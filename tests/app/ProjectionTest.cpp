/*
 * Sets the global scene and field settings, runs applyProjection and compares the GL and GLU calls
 * recorded by the fake with the expected ones. Perspective and orthographic modes each have a
 * table of zoom and aspect cases, and the last test reaches both modes through the keyboard
 * callback. The fixture clears the call record before each test and restores both settings records
 * after it, so a test may change them freely. A test that applies a second projection clears the
 * record itself in between.
 */
#include <GL/gl.h>

#include "ShellTest.h"
#include "app/Callbacks.h"
#include "app/Projection.h"

namespace {

using ProjectionTest = ShellTest;

// Eye, centre, then up vector: the view is level with +z up. The eye's coordinates are exact in
// both float and double, so the comparisons need no tolerance.
const glfake::Call lookAtFromTheFloor = call("gluLookAt", {0, -0.75, -100, 0, 0, 0, 0, 0, 1});

TEST_F(ProjectionTest, CameraEyeSitsOnTheFloorJustOffTheAxis) {
    EXPECT_EQ(cameraEye.x, 0.0f);
    EXPECT_EQ(cameraEye.y, -0.75f);
    EXPECT_EQ(cameraEye.z, -100.0f);
}

TEST_F(ProjectionTest, StartUpPerspectiveLooksFromTheEyeAtTheCentre) {
    applyProjection(1.0);
    const std::vector<glfake::Call> expected = {
        call("glMatrixMode", {GL_PROJECTION}),
        call("glLoadIdentity"),
        call("gluPerspective", {45, 4.0 / 3.0, 0.1, defaultFar()}),
        lookAtFromTheFloor,
    };
    // The whole record is compared, so an extra, missing or reordered call fails as well as a
    // wrong argument.
    EXPECT_EQ(glfake::calls(), expected);
}

struct PerspectiveCase {
    const char* name;
    double zoom;
    double aspect;
    // Degrees, as gluPerspective takes them: 45 * 0.64 = 28.8 for two steps in.
    double fieldOfView;
};

class PerspectiveZoomTest : public ShellTest,
                            public ::testing::WithParamInterface<PerspectiveCase> {};

// The zoom scales the angle itself, without bounds; the aspect ratio goes
// through as it is.
TEST_P(PerspectiveZoomTest, FieldOfViewIs45TimesTheZoom) {
    const PerspectiveCase& c = GetParam();
    settings.aspectRatio = c.aspect;
    applyProjection(c.zoom);
    const std::vector<glfake::Call> perspective = glfake::callsNamed("gluPerspective");
    // Fatal on failure, because the next line indexes the first element.
    ASSERT_EQ(perspective.size(), 1u);
    const std::vector<double>& args = perspective[0].args;
    // The product of 45 and the zoom may round, so it gets a few last places of tolerance; the
    // arguments below must match exactly.
    EXPECT_DOUBLE_EQ(args[0], c.fieldOfView);
    EXPECT_EQ(args[1], c.aspect);
    EXPECT_EQ(args[2], 0.1);
    EXPECT_EQ(args[3], defaultFar());
    // Zooming must not move the eye: the look-at stays the same and is still the last call.
    EXPECT_EQ(glfake::calls().back(), lookAtFromTheFloor);
}

// The last case gives 45 * 4.76837158203125 = 214.57672119140625 degrees, past a half turn, so a
// clamp on the angle would show here.
INSTANTIATE_TEST_SUITE_P(Zooms, PerspectiveZoomTest,
                         ::testing::Values(PerspectiveCase{"Unzoomed", 1.0, 4.0 / 3.0, 45},
                                           PerspectiveCase{"OneStepIn", 0.8, 4.0 / 3.0, 36},
                                           PerspectiveCase{"TwoStepsInWide", 0.64, 2.5, 28.8},
                                           // seven zoom-out steps: 1.25^7 = 78125 / 16384
                                           PerspectiveCase{"SevenStepsOutTall", 4.76837158203125,
                                                           0.5, 214.57672119140625}),
                         CaseName());

struct OrthoCase {
    const char* name;
    double zoom;
    double aspect;
    // Half extents after zooming: the default box's 20 and 15 times the zoom, so 12.8 and 9.6 at
    // 0.64.
    double halfX, halfY;
};

class OrthographicZoomTest : public ShellTest, public ::testing::WithParamInterface<OrthoCase> {};

// Straight down -z: the box's x and y extent times the zoom, whatever the
// window's shape; the whole height of the box, unscaled; no look-at.
TEST_P(OrthographicZoomTest, BoundsAreTheBoxTimesTheZoom) {
    const OrthoCase& c = GetParam();
    settings.perspective = false;
    settings.aspectRatio = c.aspect;
    applyProjection(c.zoom);
    const std::vector<glfake::Call>& calls = glfake::calls();
    // Exactly three calls, which both rules out a look-at and makes the indexing below valid.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], call("glMatrixMode", {GL_PROJECTION}));
    EXPECT_EQ(calls[1], call("glLoadIdentity"));
    ASSERT_EQ(calls[2].name, "glOrtho");
    const std::vector<double>& a = calls[2].args;
    EXPECT_DOUBLE_EQ(a[0], -c.halfX);
    EXPECT_DOUBLE_EQ(a[1], c.halfX);
    EXPECT_DOUBLE_EQ(a[2], -c.halfY);
    EXPECT_DOUBLE_EQ(a[3], c.halfY);
    // Depth keeps the box's full -100 to 100 at every zoom; scaled, the 1.25 case would give 125.
    EXPECT_EQ(a[4], -100);
    EXPECT_EQ(a[5], 100);
}

// The first two cases differ only in aspect ratio and expect the same bounds, which pins down that
// the window's shape has no influence.
INSTANTIATE_TEST_SUITE_P(Zooms, OrthographicZoomTest,
                         ::testing::Values(OrthoCase{"Unzoomed", 1.0, 4.0 / 3.0, 20, 15},
                                           OrthoCase{"UnzoomedWide", 1.0, 2.5, 20, 15},
                                           OrthoCase{"TwoStepsInTall", 0.64, 0.5, 12.8, 9.6},
                                           OrthoCase{"OneStepOut", 1.25, 4.0 / 3.0, 25, 18.75}),
                         CaseName());

TEST_F(ProjectionTest, TheProjectionFollowsTheBoxSettings) {
    fieldSettings.boxHalfX = 4;
    fieldSettings.boxHalfY = 3;
    fieldSettings.boxHalfZ = 12;
    // The eye was placed once, from the default box, and stays there.
    applyProjection(1.0);
    // Eye distance sqrt(0.75^2 + 100^2), about 100.003, plus the new half diagonal sqrt(169) = 13:
    // about 113.003. Only the second term follows the changed box.
    const double far = std::sqrt(10000.5625) + std::sqrt(16.0 + 9.0 + 144.0);
    EXPECT_EQ(glfake::callsNamed("gluPerspective").at(0),
              call("gluPerspective", {45, 4.0 / 3.0, 0.1, far}));
    EXPECT_EQ(glfake::callsNamed("gluLookAt").at(0), lookAtFromTheFloor);

    glfake::reset();
    settings.perspective = false;
    applyProjection(1.0);
    EXPECT_EQ(glfake::callsNamed("glOrtho").at(0), call("glOrtho", {-4, 4, -3, 3, -12, 12}));
}

// The keys change the mode and the zoom independently: a switch of mode keeps
// the zoom.
TEST_F(ProjectionTest, ModeSwitchKeepsTheZoom) {
    // Each press multiplies the zoom by 0.8, so two bring it from 1 to 0.64.
    onKeyboard('z', 0, 0);
    onKeyboard('z', 0, 0);
    // Drops whatever the zoom keys recorded, so that the count of one below belongs to the mode
    // key alone.
    glfake::reset();
    onKeyboard('2', 0, 0);
    const std::vector<glfake::Call> ortho = glfake::callsNamed("glOrtho");
    ASSERT_EQ(ortho.size(), 1u);
    EXPECT_DOUBLE_EQ(ortho[0].args[1], 12.8);
    EXPECT_DOUBLE_EQ(ortho[0].args[3], 9.6);

    glfake::reset();
    onKeyboard('3', 0, 0);
    const std::vector<glfake::Call> perspective = glfake::callsNamed("gluPerspective");
    ASSERT_EQ(perspective.size(), 1u);
    // 45 * 0.64: the zoom has survived the switch to orthographic and back.
    EXPECT_DOUBLE_EQ(perspective[0].args[0], 28.8);
    EXPECT_DOUBLE_EQ(settings.zoom, 0.64);
}

} // namespace

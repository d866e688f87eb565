#include <GL/gl.h>

#include "ShellTest.h"
#include "app/Callbacks.h"
#include "app/Startup.h"

namespace {

using StartupTest = ShellTest;

// Holds for the default box and aspect ratio only; the 45 degrees are those of zoom 1.
std::vector<glfake::Call> graphicsStateCalls() {
    return {
        call("glClearColor", {0, 0, 0, 0}),
        call("glMatrixMode", {GL_PROJECTION}),
        call("glLoadIdentity"),
        call("gluPerspective", {45, 4.0 / 3.0, 0.1, defaultFar()}),
        call("gluLookAt", {0, -0.75, -100, 0, 0, 0, 0, 0, 1}),
        call("glEnable", {GL_BLEND}),
        call("glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}),
        call("glShadeModel", {GL_FLAT}),
        call("glEnable", {GL_DEPTH_TEST}),
    };
}

std::vector<glfake::Call> viewerCalls() {
    std::vector<glfake::Call> expected = {
        call("glutInit", {2}),
        call("glutInitDisplayMode", {2}), // double-buffered RGB, no depth buffer
        call("glutInitWindowSize", {640, 480}),
        call("glutInitWindowPosition", {100, 150}),
        call("glutCreateWindow", {}, "Pallorin 4, Sept 29, 2003, Vardolin"),
        call("glutDisplayFunc"),
        call("glutReshapeFunc"),
        call("glutKeyboardFunc"),
        call("glutMouseFunc"),
        call("glutMotionFunc"),
        call("glutIdleFunc"),
    };
    for (const glfake::Call& c : graphicsStateCalls()) expected.push_back(c);
    expected.push_back(call("glutMainLoop"));
    return expected;
}

// What the fake had recorded when the platform's hook ran, and how often it ran.
std::vector<glfake::Call> callsAtHook;
int hookRuns = 0;
void recordHook() {
    callsAtHook = glfake::calls();
    ++hookRuns;
}

TEST_F(StartupTest, ViewerStartsInOrderAndEndsInTheMainLoop) {
    char program[] = "flakefall";
    char option[] = "-iconic"; // handed to GLUT untouched
    char* argv[] = {program, option, nullptr};
    int argc = 2;
    startViewer(&argc, argv);

    const std::vector<glfake::Call> expected = viewerCalls();
    EXPECT_EQ(glfake::calls(), expected);

    const glfake::Callbacks& registered = glfake::callbacks();
    EXPECT_EQ(registered.display, &displayFrame);
    EXPECT_EQ(registered.reshape, &onReshape);
    EXPECT_EQ(registered.keyboard, &onKeyboard);
    EXPECT_EQ(registered.mouse, static_cast<void (*)(int, int, int, int)>(&onPointer));
    EXPECT_EQ(registered.motion, static_cast<void (*)(int, int)>(&onPointer));
    EXPECT_EQ(registered.idle, &onIdle);
    // Starting the viewer changes no setting.
    expectSameSettings(settings, saved);
}

// The platform names the window while it is the new, current one: after
// glutCreateWindow, before any callback can draw in it. The hook's own calls
// go past GL, so the stream is the one without a hook.
TEST_F(StartupTest, PlatformHookRunsOnceRightAfterTheWindowIsMade) {
    callsAtHook.clear();
    hookRuns = 0;
    char program[] = "flakefall";
    char* argv[] = {program, nullptr};
    int argc = 1;
    startViewer(&argc, argv, recordHook);

    EXPECT_EQ(hookRuns, 1);
    ASSERT_FALSE(callsAtHook.empty());
    EXPECT_EQ(callsAtHook.back(),
              call("glutCreateWindow", {}, "Pallorin 4, Sept 29, 2003, Vardolin"));
    std::vector<glfake::Call> expected = viewerCalls();
    expected.front() = call("glutInit", {1});
    EXPECT_EQ(glfake::calls(), expected);
}

// The window size comes from the settings, each side truncated toward zero.
TEST_F(StartupTest, WindowSizeIsTheWidthAndTheWidthOverTheAspectTruncated) {
    // Expected 801 by 400, from 801.9 and 801.9 / 2 = 400.95; rounding to nearest would give 802
    // by 401.
    settings.windowWidth = 801.9;
    settings.aspectRatio = 2.0; // 400.95 high
    char program[] = "flakefall";
    char* argv[] = {program, nullptr};
    int argc = 1;
    startViewer(&argc, argv);
    EXPECT_EQ(glfake::callsNamed("glutInitWindowSize").at(0),
              call("glutInitWindowSize", {801, 400}));
}

// The first projection is at zoom 1 whatever the zoom setting holds.
TEST_F(StartupTest, GraphicsStateUsesZoomOneAndChangesNoSetting) {
    // If this were used, the field of view would be 22.5 degrees instead of the expected 45.
    settings.zoom = 0.5;
    initGraphicsState();
    EXPECT_EQ(glfake::calls(), graphicsStateCalls());
    EXPECT_EQ(settings.zoom, 0.5);
}

} // namespace

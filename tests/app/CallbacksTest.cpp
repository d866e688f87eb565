#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include "FlakeTestSupport.h"
#include "ShellTest.h"
#include "app/Callbacks.h"
#include "app/KeyTable.h"
#include "field/FlakeField.h"

namespace {

using glfake::Call;

std::size_t countNamed(const std::vector<Call>& calls, const std::string& name) {
    std::size_t n = 0;
    for (const Call& c : calls) n += c.name == name ? 1 : 0;
    return n;
}

// One whole frame: one clear at the start, one swap at the end, and the 300
// flakes of one field step.
void expectOneFrame(const std::vector<Call>& calls) {
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().name, "glClear");
    EXPECT_EQ(calls.back().name, "glutSwapBuffers");
    EXPECT_EQ(countNamed(calls, "glClear"), 1u);
    EXPECT_EQ(countNamed(calls, "glutSwapBuffers"), 1u);
    EXPECT_EQ(countNamed(calls, "glPushMatrix"), 300u);
}

std::vector<Call> perspectiveCalls(double fieldOfView, double aspect) {
    return {call("glMatrixMode", {GL_PROJECTION}), call("glLoadIdentity"),
            call("gluPerspective", {fieldOfView, aspect, 0.1, defaultFar()}),
            call("gluLookAt", {0, -0.75, -100, 0, 0, 0, 0, 0, 1})};
}

std::vector<Call> orthoCalls(double halfX, double halfY) {
    return {call("glMatrixMode", {GL_PROJECTION}), call("glLoadIdentity"),
            call("glOrtho", {-halfX, halfX, -halfY, halfY, -100, 100})};
}

// ---- displayFrame ---------------------------------------------------------

struct Box {
    const char* name;
    double a, b, c;
};

std::vector<Call> loop(std::vector<std::vector<double>> vertices) {
    std::vector<Call> calls = {call("glBegin", {GL_LINE_LOOP})};
    for (std::vector<double>& v : vertices) calls.push_back(call("glVertex3d", std::move(v)));
    calls.push_back(call("glEnd"));
    return calls;
}

// Everything a frame sends before the field: the grey box as four loops and
// the three unit axes.
std::vector<Call> boxAndAxes(const Box& box) {
    const double a = box.a, b = box.b, c = box.c;
    std::vector<Call> calls = {
        call("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}),
        call("glColor3f", {0.8f, 0.8f, 0.8f}),
        call("glLineWidth", {1}),
    };
    const std::vector<std::vector<std::vector<double>>> loops = {
        {{-a, -b, -c}, {a, -b, -c}, {a, b, -c}, {-a, b, -c}}, // floor
        {{-a, -b, c}, {a, -b, c}, {a, b, c}, {-a, b, c}},     // top
        {{-a, -b, c}, {a, -b, c}, {a, -b, -c}, {-a, -b, -c}}, // side y = -b
        {{-a, b, c}, {a, b, c}, {a, b, -c}, {-a, b, -c}},     // side y = b
    };
    for (const auto& vertices : loops) {
        for (Call& c : loop(vertices)) calls.push_back(std::move(c));
    }
    const std::vector<Call> axes = {
        call("glLineWidth", {3}),      call("glBegin", {GL_LINES}),   call("glColor3f", {1, 0, 0}),
        call("glVertex3d", {0, 0, 0}), call("glVertex3d", {1, 0, 0}), call("glColor3f", {0, 0, 1}),
        call("glVertex3d", {0, 0, 0}), call("glVertex3d", {0, 1, 0}), call("glColor3f", {1, 1, 0}),
        call("glVertex3d", {0, 0, 0}), call("glVertex3d", {0, 0, 1}), call("glEnd"),
    };
    calls.insert(calls.end(), axes.begin(), axes.end());
    return calls;
}

class DisplayFrameTest : public ShellTest, public ::testing::WithParamInterface<Box> {};

// A flake whose step can be worked out by hand (handMade: no spin and no
// precession, an identity frame at (x, y, z), a triangle of radius 0.5) with
// a paint of binary fractions. With a fall factor of 0.5 it falls by exactly
// 0.25 a step.
Flake still(float x, float y, float z) {
    Flake f = handMade(x, y, z);
    f.paint = FlakePaint(true, true, {0.5f, 0.25f, 1}, {0.75f, 1, 0.625f}, 2.5f);
    return f;
}

// What drawing still(x, y, z) sends: its frame, the normal (0, 0, 1) of the
// counter-clockwise triangle, the fan at alpha 0.9 and the loop at alpha 1.
std::vector<Call> stillDrawn(double x, double y, double z) {
    return {
        call("glMatrixMode", {GL_MODELVIEW}),
        call("glPushMatrix"),
        call("glMultMatrixf", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}),
        call("glColor4f", {0.5, 0.25, 1, double(0.9f)}),
        call("glMaterialfv", {GL_FRONT, GL_AMBIENT_AND_DIFFUSE, 0.5, 0.25, 1, 1}),
        call("glNormal3f", {0, 0, 1}),
        call("glBegin", {GL_TRIANGLE_FAN}),
        call("glVertex3d", {0, 0, 0}),
        call("glVertex3d", {0.5, 0, 0}),
        call("glVertex3d", {-0.25, 0.25, 0}),
        call("glVertex3d", {-0.25, -0.25, 0}),
        call("glVertex3d", {0.5, 0, 0}),
        call("glEnd"),
        call("glColor4f", {0.75, 1, 0.625, 1}),
        call("glMaterialfv", {GL_FRONT, GL_AMBIENT_AND_DIFFUSE, 0.75, 1, 0.625, 1}),
        call("glEnable", {GL_LINE_SMOOTH}),
        call("glLineWidth", {2.5}),
        call("glBegin", {GL_LINE_LOOP}),
        call("glVertex3d", {0.5, 0, 0}),
        call("glVertex3d", {-0.25, 0.25, 0}),
        call("glVertex3d", {-0.25, -0.25, 0}),
        call("glEnd"),
        call("glPopMatrix"),
    };
}

// The frame is the box and the axes, then exactly one step of the
// process-wide field, then flush and swap. The field is given three flakes
// whose step is known: the oldest is retired, no new one is needed, and the
// other two fall by 0.25 once, the lower one through the floor of the box
// (drawn, then removed). Two steps, or none, would send other calls.
TEST_P(DisplayFrameTest, DrawsBoxAxesOneFieldStepThenFlushesAndSwaps) {
    const Box box = GetParam();
    fieldSettings.boxHalfX = box.a;
    fieldSettings.boxHalfY = box.b;
    fieldSettings.boxHalfZ = box.c;
    fieldSettings.flakeCount = 2;
    fieldSettings.fallFactor = 0.5f;
    if (FlakeField::current() == nullptr) FlakeField::step();
    FlakeQueue& flakes = FlakeField::current()->flakes;
    const float floor = static_cast<float>(-box.c);
    flakes.clear();
    flakes.push_back(still(9, 9, 9)); // the oldest
    flakes.push_back(still(1, 2, 10));
    flakes.push_back(still(-3, 4, floor + 0.125f));
    glfake::reset();

    displayFrame();

    std::vector<Call> expected = boxAndAxes(box);
    for (const std::vector<Call>& drawn :
         {stillDrawn(1, 2, 9.75), stillDrawn(-3, 4, floor - 0.125f)}) {
        expected.insert(expected.end(), drawn.begin(), drawn.end());
    }
    expected.push_back(call("glFlush"));
    expected.push_back(call("glutSwapBuffers"));
    const std::vector<Call>& frame = glfake::calls();
    EXPECT_EQ(frame.size(), expected.size());
    for (std::size_t i = 0; i < std::min(frame.size(), expected.size()); ++i) {
        ASSERT_EQ(frame[i], expected[i]) << "call " << i;
    }
    ASSERT_EQ(flakes.size(), 1u);
    EXPECT_EQ(flakes[0].position().z, 9.75f);
}

INSTANTIATE_TEST_SUITE_P(Boxes, DisplayFrameTest,
                         ::testing::Values(Box{"Default", 20, 15, 100}, Box{"Small", 2.5, 3, 50}),
                         CaseName());

// ---- onKeyboard -----------------------------------------------------------

using KeyboardTest = ShellTest;

struct KeyCase {
    const char* name;
    unsigned char key;
    bool perspectiveBefore, animateBefore;
    double zoomAfter;
    bool perspectiveAfter, animateAfter;
    std::vector<Call> calls;
};

class MappedKeyTest : public ShellTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MappedKeyTest, ChangesItsSettingAndReappliesTheProjection) {
    const KeyCase& k = GetParam();
    settings.perspective = k.perspectiveBefore;
    settings.animate = k.animateBefore;
    onKeyboard(k.key, -5, 9999); // the pointer position plays no part

    EXPECT_EQ(settings.zoom, k.zoomAfter);
    EXPECT_EQ(settings.perspective, k.perspectiveAfter);
    EXPECT_EQ(settings.animate, k.animateAfter);
    EXPECT_EQ(glfake::calls(), k.calls);
    EXPECT_EQ(settings.aspectRatio, 4.0 / 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MappedKeyTest,
    ::testing::Values(
        KeyCase{"TwoFromPerspective", '2', true, true, 1.0, false, true, orthoCalls(20, 15)},
        KeyCase{"TwoInOrthographic", '2', false, true, 1.0, false, true, orthoCalls(20, 15)},
        KeyCase{"ThreeFromOrthographic", '3', false, true, 1.0, true, true,
                perspectiveCalls(45, 4.0 / 3)},
        KeyCase{"ThreeWhilePaused", '3', true, false, 1.0, true, false,
                perspectiveCalls(45, 4.0 / 3)},
        KeyCase{"APauses", 'a', true, true, 1.0, true, false, {}},
        KeyCase{"AResumes", 'a', false, false, 1.0, false, true, {}},
        KeyCase{"ZoomInPerspective", 'z', true, true, 0.8, true, true,
                perspectiveCalls(36, 4.0 / 3)},
        KeyCase{"ZoomInOrthographic", 'z', false, true, 0.8, false, true, orthoCalls(16, 12)},
        KeyCase{"ZoomOutPerspective", 'Z', true, true, 1.25, true, true,
                perspectiveCalls(56.25, 4.0 / 3)},
        KeyCase{"ZoomOutOrthographicPaused", 'Z', false, false, 1.25, false, false,
                orthoCalls(25, 18.75)}),
    CaseName());

TEST_F(KeyboardTest, ZoomInThenOutReturnsToExactlyOne) {
    onKeyboard('z', 0, 0);
    onKeyboard('Z', 0, 0);
    EXPECT_EQ(settings.zoom, 1.0);
    onKeyboard('Z', 0, 0);
    onKeyboard('z', 0, 0);
    EXPECT_EQ(settings.zoom, 1.0);
}

// "Z" multiplies by the inverse of the step rather than dividing by it: the two
// round differently, here after five steps in.
TEST_F(KeyboardTest, ZoomOutMultipliesByTheInverseOfTheStep) {
    double expected = 1.0;
    for (int i = 0; i < 5; ++i) {
        onKeyboard('z', 0, 0);
        expected = 0.8 * expected;
    }
    const double divided = expected / 0.8;
    expected = 1.25 * expected; // 1 / 0.8 rounds to exactly 1.25
    ASSERT_NE(expected, divided);
    onKeyboard('Z', 0, 0);
    EXPECT_EQ(settings.zoom, expected);
}

TEST_F(KeyboardTest, ZoomKeysUseTheStepSetting) {
    settings.zoomStep = 0.5;
    onKeyboard('z', 0, 0);
    EXPECT_EQ(settings.zoom, 0.5);
    onKeyboard('Z', 0, 0);
    onKeyboard('Z', 0, 0);
    EXPECT_EQ(settings.zoom, 2.0);
    EXPECT_EQ(glfake::callsNamed("gluPerspective").back().args[0], 90);
}

TEST_F(KeyboardTest, PausingTwiceResumes) {
    onKeyboard('a', 0, 0);
    onKeyboard('a', 0, 0);
    EXPECT_TRUE(settings.animate);
}

TEST_F(KeyboardTest, SpaceDrawsOneFrameEvenWhilePaused) {
    settings.animate = false;
    onKeyboard(' ', 0, 0);
    expectOneFrame(glfake::calls());
    // No projection is touched, and no setting.
    EXPECT_EQ(countNamed(glfake::calls(), "glLoadIdentity"), 0u);
    SceneSettings paused = saved;
    paused.animate = false;
    expectSameSettings(settings, paused);
}

TEST_F(KeyboardTest, EveryByteOutsideTheTableDoesNothing) {
    for (int key = 0; key < 256; ++key) {
        if (findKey(static_cast<unsigned char>(key))) continue;
        SCOPED_TRACE(key); // "A" (65) and "Q" (81) among them: the map is case-sensitive
        glfake::reset();
        onKeyboard(static_cast<unsigned char>(key), 10, 20);
        EXPECT_TRUE(glfake::calls().empty());
        expectSameSettings(settings, saved);
        expectSameSettings(fieldSettings, savedField);
    }
}

// A row of the table that did nothing would be a key the docs promise and the
// program ignores. Quitting ends the process and is checked on its own below.
TEST_F(KeyboardTest, EveryKeyOfTheTableActs) {
    std::string seen;
    for (std::size_t i = 0; i < keyCount; ++i) {
        const KeyBinding& k = keyTable[i];
        SCOPED_TRACE(k.name);
        EXPECT_EQ(seen.find(static_cast<char>(k.key)), std::string::npos) << "twice in the table";
        seen += static_cast<char>(k.key);
        EXPECT_EQ(findKey(k.key), &k);
        EXPECT_NE(std::string(k.name), "");
        EXPECT_EQ(std::string(k.effect).back(), '.');
        if (k.action == KeyAction::quit) continue;
        glfake::reset();
        onKeyboard(k.key, 0, 0);
        EXPECT_FALSE(glfake::calls().empty() && settings.animate == saved.animate);
        settings = saved;
    }
}

#if GTEST_HAS_DEATH_TEST
// Run in a fresh process, so that the field is made only here.
TEST(KeyboardDeathTest, QExitsWithStatus255) {
    GTEST_FLAG_SET(death_test_style, FLAKEFALL_DEATH_TEST_STYLE);
    EXPECT_EXIT(onKeyboard('q', 0, 0), ::testing::ExitedWithCode(255), "");
}

namespace quit {
// Registered before the field exists, so it runs after the field's teardown,
// and only if the process ends through exit.
void reportTeardown() { _exit(FlakeField::current() == nullptr ? 42 : 3); }

void afterAFrame() {
    std::atexit(reportTeardown);
    displayFrame();
    onKeyboard('q', 0, 0);
    _exit(1);
}
} // namespace quit

TEST(KeyboardDeathTest, QEndsThroughExitSoTheFieldIsTornDown) {
    GTEST_FLAG_SET(death_test_style, FLAKEFALL_DEATH_TEST_STYLE);
    EXPECT_EXIT(quit::afterAFrame(), ::testing::ExitedWithCode(42), "");
}
#else
// Death tests run the case in a child process, which this platform cannot
// make (WebAssembly under Node.js has no fork); QuitProbe.cpp checks both
// cases in processes of their own there.
TEST(KeyboardDeathTest, QExitsWithStatus255) { GTEST_SKIP() << "no death tests here (no fork)"; }
TEST(KeyboardDeathTest, QEndsThroughExitSoTheFieldIsTornDown) {
    GTEST_SKIP() << "no death tests here (no fork)";
}
#endif

// ---- onIdle ---------------------------------------------------------------

using IdleTest = ShellTest;

TEST_F(IdleTest, PausedDrawsNothingAndReadsNoClock) {
    settings.animate = false;
    glfake::scriptElapsedTime({0, 1000}); // so that a wrong wait still ends
    onIdle();
    EXPECT_TRUE(glfake::calls().empty());
    EXPECT_EQ(glfake::elapsedTimeReads(), 0);
}

struct PacingCase {
    const char* name;
    double framePeriod;
    std::vector<int> clock; // readings in milliseconds, the first before drawing
    int reads;              // how many the callback takes
};

class PacingTest : public ShellTest, public ::testing::WithParamInterface<PacingCase> {};

// The clock is read once before the frame, then until it reaches the start
// plus the period.
TEST_P(PacingTest, WaitsUntilThePeriodHasPassedSinceTheStart) {
    const PacingCase& c = GetParam();
    settings.framePeriod = c.framePeriod;
    glfake::scriptElapsedTime(c.clock);
    onIdle();
    expectOneFrame(glfake::calls());
    EXPECT_EQ(glfake::elapsedTimeReads(), c.reads);
    // The start is read before drawing, so drawing counts against the period;
    // every later read is a wait after the frame.
    const std::vector<std::size_t>& at = glfake::elapsedTimeReadPositions();
    ASSERT_FALSE(at.empty());
    EXPECT_EQ(at.front(), 0u);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i], glfake::calls().size());
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, PacingTest,
    ::testing::Values(
        PacingCase{"SlowFrameNoWait", 0.015, {1000, 1020, 1040}, 2},
        PacingCase{"FrameOfExactlyThePeriod", 0.015, {1000, 1015, 1040}, 2},
        PacingCase{"FastFrameWaitsToStartPlus15", 0.015, {1000, 1005, 1009, 1014, 1015, 1040}, 5},
        PacingCase{"ClockJumpsPastTheEnd", 0.015, {1000, 1005, 1016, 1040}, 3},
        PacingCase{"PeriodFromTheSetting", 0.5, {0, 20, 499, 500, 900}, 4}),
    CaseName());

// ---- onReshape and onPointer ----------------------------------------------

using ReshapeTest = ShellTest;

struct ReshapeCase {
    const char* name;
    int width, height;
    double aspect;
};

class ReshapeSizeTest : public ShellTest, public ::testing::WithParamInterface<ReshapeCase> {};

TEST_P(ReshapeSizeTest, RecordsTheAspectReappliesTheProjectionThenSetsTheViewport) {
    const ReshapeCase& r = GetParam();
    settings.zoom = 0.8; // the current zoom is used
    onReshape(r.width, r.height);
    EXPECT_EQ(settings.aspectRatio, r.aspect);
    std::vector<Call> expected = perspectiveCalls(36, r.aspect);
    expected.push_back(call("glViewport", {0, 0, double(r.width), double(r.height)}));
    EXPECT_EQ(glfake::calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReshapeSizeTest,
                         ::testing::Values(ReshapeCase{"FourByThree", 800, 600, 4.0 / 3.0},
                                           ReshapeCase{"Wide", 1000, 500, 2.0},
                                           ReshapeCase{"Tall", 300, 600, 0.5},
                                           ReshapeCase{"OnePixelWide", 1, 3, 1.0 / 3.0}),
                         CaseName());

TEST_F(ReshapeTest, OrthographicBoundsIgnoreTheWindowShape) {
    settings.perspective = false;
    onReshape(1000, 250);
    EXPECT_EQ(settings.aspectRatio, 4.0);
    std::vector<Call> expected = orthoCalls(20, 15);
    expected.push_back(call("glViewport", {0, 0, 1000, 250}));
    EXPECT_EQ(glfake::calls(), expected);
}

// A minimised window has height 0: the last aspect ratio stays, so nothing
// infinite reaches the projection, and the viewport is still set.
TEST_F(ReshapeTest, ZeroHeightKeepsTheLastAspect) {
    onReshape(1000, 500);
    for (int width : {640, 0}) {
        SCOPED_TRACE(width);
        glfake::reset();
        onReshape(width, 0);
        EXPECT_EQ(settings.aspectRatio, 2.0);
        std::vector<Call> expected = perspectiveCalls(45, 2.0);
        expected.push_back(call("glViewport", {0, 0, double(width), 0}));
        EXPECT_EQ(glfake::calls(), expected);
        const std::vector<Call> perspective = glfake::callsNamed("gluPerspective");
        ASSERT_EQ(perspective.size(), 1u);
        for (double arg : perspective[0].args) EXPECT_TRUE(std::isfinite(arg));
    }
}

using PointerTest = ShellTest;

TEST_F(PointerTest, ButtonsAndMotionDoNothing) {
    onPointer(0, 1, 10, 20); // GLUT_LEFT_BUTTON, GLUT_UP
    onPointer(2, 0, 300, 200);
    onPointer(55, 66);
    EXPECT_TRUE(glfake::calls().empty());
    expectSameSettings(settings, saved);
}

} // namespace

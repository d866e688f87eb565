// GLUT's window on the page, short of the browser: the order in which an
// animation frame calls the program, the clock, the events and the window's
// creation, against a recording platform.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "glut/Window.h"

namespace {
// One sequence shared by the fake platform and the program's callbacks, so a single comparison
// checks the order between both sides.
std::vector<std::string> log;

// run() just records and returns, which lets a test step the window by calling frame() itself. The
// clock moves when a test sets it.
struct FakePage : glut::Platform {
    double clock = 0;
    bool canOpen = true;
    bool open(int width, int height, const char* title) override {
        log.push_back("open " + std::to_string(width) + "x" + std::to_string(height) + " " + title);
        return canOpen;
    }
    double now() override { return clock; }
    void swapped() override { log.push_back("swapped"); }
    void idled(bool drew) override { log.push_back(drew ? "idled, drew" : "idled, drew nothing"); }
    void run() override { log.push_back("run"); }
};

// The callbacks are plain functions without a context argument, so display() reaches the fixture's
// window through this pointer. SetUp must set it before a frame runs.
glut::Window* current = nullptr;
bool idleDraws = true;

// Swaps by itself, as a double-buffered program does, so "display" is followed by "swapped" in the
// expected logs.
void display() {
    log.push_back("display");
    current->swap();
}
void reshape(int w, int h) {
    log.push_back("reshape " + std::to_string(w) + " " + std::to_string(h));
}
// Draws directly instead of posting a redisplay, so a swap happens inside the idle call. That is
// what turns the platform's report into "idled, drew".
void idle() {
    log.push_back("idle");
    if (idleDraws) display();
}
void keyboard(unsigned char key, int x, int y) {
    log.push_back("key " + std::to_string(key) + " at " + std::to_string(x) + "," +
                  std::to_string(y));
}
void mouse(int button, int state, int x, int y) {
    log.push_back("mouse " + std::to_string(button) + " " + std::to_string(state) + " at " +
                  std::to_string(x) + "," + std::to_string(y));
}
void motion(int x, int y) {
    log.push_back("motion " + std::to_string(x) + "," + std::to_string(y));
}

class PageWindow : public ::testing::Test {
protected:
    // The log and the idle switch are globals and outlive a fixture, so they are reset here or one
    // test would leak into the next.
    void SetUp() override {
        log.clear();
        idleDraws = true;
        current = &window;
    }
    // As the program starts: a 640 x 480 window with every callback.
    void start() {
        window.init();
        window.initSize(640, 480);
        ASSERT_EQ(1, window.create("title"));
        window.display = display;
        window.reshape = reshape;
        window.keyboard = keyboard;
        window.mouse = mouse;
        window.motion = motion;
        window.idle = idle;
        window.run();
        // Drops "open 640x480 title" and "run", so the expected lists begin with what the test
        // itself causes.
        log.clear();
    }
    // Declared before the window because its constructor takes both; members are built in this
    // order and destroyed in reverse.
    FakePage page;
    gl::Context context;
    glut::Window window{page, context};
};

TEST_F(PageWindow, TheFirstFrameReshapesAndDisplaysThenEachFrameIdlesOnce) {
    start();
    window.frame();
    window.frame();
    const std::vector<std::string> expected = {
        "reshape 640 480", "display", "swapped", "idle",    "display",     "swapped",
        "idled, drew",     "idle",    "display", "swapped", "idled, drew",
    };
    EXPECT_EQ(expected, log);
    // Swaps are counted, not calls of frame(): one from the first display and one from idle in
    // both frames make 3.
    EXPECT_EQ(3u, window.frames());
}

TEST_F(PageWindow, APausedProgramsIdleDrawsNothingAndARedisplayComesBeforeIt) {
    start();
    window.frame();
    idleDraws = false;
    log.clear();
    window.frame();
    // The posted redisplay swaps in the next frame, yet that frame still ends in "drew nothing":
    // the report covers the idle call alone.
    window.postRedisplay();
    window.frame();
    const std::vector<std::string> expected = {
        "idle", "idled, drew nothing", "display", "swapped", "idle", "idled, drew nothing",
    };
    EXPECT_EQ(expected, log);
}

TEST_F(PageWindow, ASwapDrawsWhatTheFrameBatchedBeforeItCountsTheFrame) {
    // Logs just the vertex count of a draw; the other calls stay silent so that they cannot
    // disturb the expected order.
    struct Drawn : gl::Backend {
        void clear(float, float, float, float) override {}
        void viewport(const gl::Viewport&) override {}
        void blend(bool, unsigned, unsigned) override {}
        void draw(const std::vector<gl::DrawVertex>&, std::size_t, std::size_t count) override {
            log.push_back("draw " + std::to_string(count));
        }
    } backend;
    start();
    context.setBackend(&backend);
    context.begin(GL_TRIANGLES);
    context.vertex(0, 0, 0);
    context.vertex(0.5f, 0, 0);
    context.vertex(0, 0.5f, 0);
    context.end();
    window.swap();
    const std::vector<std::string> expected = {"draw 3", "swapped"};
    EXPECT_EQ(expected, log);
    // The backend is a local and dies before the fixture's context, which must not keep a pointer
    // to it.
    context.setBackend(nullptr);
}

TEST_F(PageWindow, TheClockCountsWholeMillisecondsFromInit) {
    page.clock = 1000.25;
    window.init();
    page.clock = 1015.2;
    EXPECT_EQ(14, window.elapsed()); // 14.95 ms: not yet 15
    // Both quarters are exact in binary, so the difference is exactly 15 and truncation cannot
    // drop it to 14.
    page.clock = 1015.25;
    EXPECT_EQ(15, window.elapsed());
}

TEST_F(PageWindow, EventsReachTheirCallbacksAsBytesAndPixels) {
    start();
    window.key('Z', 3, 4);
    // The highest byte must arrive as 255; passing through a signed char would make it -1.
    window.key(255, 0, 0);
    window.button(2, 0, 10, 20);
    window.move(11, 21);
    window.button(2, 1, 12, 22);
    const std::vector<std::string> expected = {
        "key 90 at 3,4", "key 255 at 0,0",     "mouse 2 0 at 10,20",
        "motion 11,21",  "mouse 2 1 at 12,22",
    };
    EXPECT_EQ(expected, log);
    window.keyboard = nullptr;
    window.key('a', 0, 0); // no callback: nothing
    EXPECT_EQ(expected.size(), log.size());
}

TEST_F(PageWindow, CreatingTheWindowSetsTheViewportAndFreezesTheSize) {
    window.initSize(0, 480); // refused: the default stays
    EXPECT_EQ(300, window.width());
    window.initSize(640, 480);
    ASSERT_EQ(1, window.create("Pallorin"));
    EXPECT_EQ(std::vector<std::string>{"open 640x480 Pallorin"}, log);
    const gl::Viewport& v = context.viewport();
    EXPECT_EQ(640, v.width);
    EXPECT_EQ(480, v.height);
    window.initSize(100, 100);
    EXPECT_EQ(640, window.width());
    // The second call returns the same id, and the log still holding one entry shows that open()
    // was not called again.
    EXPECT_EQ(1, window.create("again")); // one window: no second canvas
    EXPECT_EQ(1u, log.size());
}

TEST_F(PageWindow, ABrowserWithoutTheContextGivesNoWindow) {
    page.canOpen = false;
    EXPECT_EQ(0, window.create("title"));
    EXPECT_FALSE(window.created());
}

TEST_F(PageWindow, WithoutAReshapeCallbackTheFirstFrameSetsTheViewport) {
    window.initSize(200, 100);
    ASSERT_EQ(1, window.create("title"));
    // Overwrites the viewport that create() set, so the 200 x 100 found below must come from the
    // frame.
    context.viewport(0, 0, 1, 1);
    window.frame();
    EXPECT_EQ(200, context.viewport().width);
    EXPECT_EQ(100, context.viewport().height);
}
TEST_F(PageWindow, AResizeBeforeTheFirstFrameSizesItAfterwardsItReshapesAndRedraws) {
    window.resize(1280, 960); // no window yet: refused
    EXPECT_EQ(300, window.width());
    start();
    window.resize(1280, 960); // the canvas at ratio 2, before it is shown
    // Before the first frame a resize calls no callback, but the viewport follows at once. The
    // reshape comes with the first frame and carries 1280 x 960, not the 640 x 480 of creation.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(1280, context.viewport().width);
    // With idle drawing off, a "display" in the list stems from the first frame or from the
    // accepted resize, which needs no postRedisplay().
    idleDraws = false;
    window.frame();
    window.resize(0, 700); // refused
    window.resize(-1, 700);
    window.resize(400, 300); // shown: as a desktop window resized
    window.frame();
    const std::vector<std::string> expected = {
        "reshape 1280 960", "display", "swapped", "idle", "idled, drew nothing",
        "reshape 400 300",  "display", "swapped", "idle", "idled, drew nothing",
    };
    EXPECT_EQ(expected, log);
    EXPECT_EQ(400, window.width());
    EXPECT_EQ(300, window.height());
}

TEST_F(PageWindow, WithoutAReshapeCallbackAResizeSetsTheViewport) {
    start();
    window.reshape = nullptr;
    window.frame();
    window.resize(400, 300);
    // Read without another frame in between: with no callback to call, the resize itself must have
    // set the viewport.
    const gl::Viewport& v = context.viewport();
    EXPECT_EQ(400, v.width);
    EXPECT_EQ(300, v.height);
}
} // namespace

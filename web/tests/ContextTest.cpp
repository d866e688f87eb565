// The layer end to end through the gl* entry points: vertices transformed,
// assembled, clipped and turned into the triangles a backend receives, and
// the state changes that reach the backend, in order.
#include <GL/gl.h>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "app/Projection.h"
#include "gl/Layer.h"

namespace {
using webgl::DrawVertex;

struct Recorder : webgl::Backend {
    std::vector<std::string> events;
    std::vector<DrawVertex> drawn;
    void clear(float r, float g, float b, float a) override {
        events.push_back("clear " + std::to_string(r) + " " + std::to_string(g) + " " +
                         std::to_string(b) + " " + std::to_string(a));
    }
    void viewport(const webgl::Viewport& v) override {
        events.push_back("viewport " + std::to_string(v.width) + "x" + std::to_string(v.height));
    }
    void blend(bool enabled, unsigned source, unsigned destination) override {
        events.push_back(std::string("blend ") + (enabled ? "on " : "off ") +
                         std::to_string(source) + " " + std::to_string(destination));
    }
    void draw(const DrawVertex* vertices, std::size_t count) override {
        events.push_back("draw " + std::to_string(count));
        drawn.insert(drawn.end(), vertices, vertices + count);
    }
};

class Layer : public ::testing::Test {
protected:
    void SetUp() override {
        webgl::currentContext() = webgl::Context(&recorder);
        glViewport(0, 0, 100, 100);
        recorder.events.clear();
    }
    // Everything drawn so far, flushed.
    const std::vector<DrawVertex>& drawn() {
        glFlush();
        return recorder.drawn;
    }
    Recorder recorder;
};

// Which coordinate of a vertex to take.
using Coordinate = float DrawVertex::*;

float minimum(const std::vector<DrawVertex>& v, Coordinate field) {
    float m = v.at(0).*field;
    for (const DrawVertex& d : v) m = std::min(m, d.*field);
    return m;
}
float maximum(const std::vector<DrawVertex>& v, Coordinate field) {
    float m = v.at(0).*field;
    for (const DrawVertex& d : v) m = std::max(m, d.*field);
    return m;
}

TEST_F(Layer, VerticesGoThroughModelviewAndProjectionToDeviceCoordinates) {
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 100, 0, 100, -1, 1); // one unit a pixel
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(10, 0, 0);
    glColor4f(0.25f, 0.5f, 0.75f, 0.9f);
    glBegin(GL_TRIANGLES);
    glVertex3d(0, 10, 0);
    glVertex3f(80, 10, 0);
    glVertex3d(40, 90, 0);
    glEnd();
    const std::vector<DrawVertex>& v = drawn();
    ASSERT_EQ(3u, v.size());
    const float expected[3][2] = {{-0.8f, -0.8f}, {0.8f, -0.8f}, {0, 0.8f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(expected[i][0], v[i].x, 1e-6) << i;
        EXPECT_NEAR(expected[i][1], v[i].y, 1e-6) << i;
        EXPECT_EQ(0.9f, v[i].a);
        EXPECT_EQ(0.25f, v[i].r);
    }
}

TEST_F(Layer, DivisionByWComesAfterClipping) {
    // w = 2 everywhere: device coordinates are half the clip coordinates.
    const GLfloat halve[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    glMultMatrixf(halve);
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, 0);
    glVertex3f(1.5f, 0, 0);
    glVertex3f(0, 1.5f, 0);
    glEnd();
    const std::vector<DrawVertex>& v = drawn();
    ASSERT_EQ(3u, v.size()); // 1.5 < w: nothing clipped
    EXPECT_EQ(0.75f, v[1].x);
    EXPECT_EQ(0.75f, v[2].y);
}

TEST_F(Layer, AFlakesFanIsOneTriangleAPairOfOutlineVerticesInOneColour) {
    glShadeModel(GL_FLAT);
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(1, 0, 0);
    glVertex3d(0, 0, 0);
    glVertex3d(0.5, 0, 0);
    glVertex3d(0, 0.5, 0);
    glVertex3d(-0.5, 0, 0);
    glColor3f(0, 1, 0); // the last vertex's colour is the last triangle's
    glVertex3d(0, -0.5, 0);
    glEnd();
    const std::vector<DrawVertex>& v = drawn();
    ASSERT_EQ(9u, v.size());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(1, v[i].r) << i;
    for (int i = 6; i < 9; ++i) EXPECT_EQ(1, v[i].g) << i;
    for (const DrawVertex& d : v) EXPECT_EQ(0, d.across);
}

TEST_F(Layer, AliasedWideLinesAreWholePixelsAcrossTheMinorAxis) {
    struct {
        float width, x0, y0, x1, y1;
        float halfX, halfY; // offsets of the two sides, device coordinates
    } cases[] = {
        {3, -0.5f, 0, 0.5f, 0.2f, 0, 0.03f},    // x-major: 1.5 pixels up and down
        {2.6f, 0, -0.5f, 0.1f, 0.5f, 0.03f, 0}, // y-major; 2.6 rounds to 3
        {0.2f, -0.5f, 0, 0.5f, 0, 0, 0.01f},    // at least one pixel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width);
        recorder.drawn.clear();
        glLineWidth(c.width);
        glBegin(GL_LINES);
        glVertex3f(c.x0, c.y0, 0);
        glVertex3f(c.x1, c.y1, 0);
        glEnd();
        const std::vector<DrawVertex>& v = drawn();
        ASSERT_EQ(6u, v.size());
        EXPECT_NEAR(c.x0 - c.halfX, minimum(v, &DrawVertex::x), 1e-6);
        EXPECT_NEAR(c.x1 + c.halfX, maximum(v, &DrawVertex::x), 1e-6);
        EXPECT_NEAR(c.y0 - c.halfY, minimum(v, &DrawVertex::y), 1e-6);
        EXPECT_NEAR(c.y1 + c.halfY, maximum(v, &DrawVertex::y), 1e-6);
        for (const DrawVertex& d : v) EXPECT_GE(d.halfWidth - std::fabs(d.across), 1);
    }
}

TEST_F(Layer, TheLineScaleMultipliesEveryWidthSetBeforeOrAfterIt) {
    // A 100-pixel viewport: one pixel is 0.02 across; a line's sides lie
    // half its width either side of it.
    struct {
        float scale, width, half;
        bool widthFirst;
    } cases[] = {
        {3, 1, 0.03f, true},  // a 1-pixel line at ratio 3 is 3 device pixels
        {2, 2, 0.04f, false}, // width set after the scale
        {1, 3, 0.03f, true},  // back to ratio 1
        {0, 1, 0.01f, false}, // a scale of zero is refused: the last one stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", width " << c.width);
        webgl::currentContext().setLineScale(1);
        recorder.drawn.clear();
        if (c.widthFirst) glLineWidth(c.width);
        webgl::currentContext().setLineScale(c.scale);
        if (!c.widthFirst) glLineWidth(c.width);
        glBegin(GL_LINES);
        glVertex3f(-0.5f, 0, 0);
        glVertex3f(0.5f, 0, 0);
        glEnd();
        const std::vector<DrawVertex>& v = drawn();
        ASSERT_EQ(6u, v.size());
        EXPECT_NEAR(-c.half, minimum(v, &DrawVertex::y), 1e-6);
        EXPECT_NEAR(c.half, maximum(v, &DrawVertex::y), 1e-6);
    }
}

TEST_F(Layer, SmoothLinesAreRectanglesWithACoverageRamp) {
    glViewport(0, 0, 200, 100);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(2);
    glBegin(GL_LINES);
    glVertex3f(0, -0.5f, 0); // 50 pixels straight up
    glVertex3f(0, 0.5f, 0);
    glEnd();
    const std::vector<DrawVertex>& v = drawn();
    ASSERT_EQ(6u, v.size());
    // Half the width and half a pixel of ramp: 1.5 pixels of 100 per unit each side.
    EXPECT_NEAR(-0.015f, minimum(v, &DrawVertex::x), 1e-7);
    EXPECT_NEAR(0.015f, maximum(v, &DrawVertex::x), 1e-7);
    EXPECT_FLOAT_EQ(-0.5f, minimum(v, &DrawVertex::y));
    EXPECT_FLOAT_EQ(0.5f, maximum(v, &DrawVertex::y));
    for (const DrawVertex& d : v) {
        EXPECT_FLOAT_EQ(1.5f, d.halfWidth);
        EXPECT_FLOAT_EQ(1.5f, std::fabs(d.across));
        // The side of the rectangle a vertex is on is the sign of its distance.
        EXPECT_EQ(d.x > 0, d.across < 0);
    }
}

TEST_F(Layer, ALineLoopDrawsItsClosingSegment) {
    glBegin(GL_LINE_LOOP);
    glVertex3f(-0.5f, -0.5f, 0);
    glVertex3f(0.5f, -0.5f, 0);
    glVertex3f(0.5f, 0.5f, 0);
    glVertex3f(-0.5f, 0.5f, 0);
    glEnd();
    const std::vector<DrawVertex>& v = drawn();
    ASSERT_EQ(24u, v.size()); // four segments of two triangles
    // The fourth runs down the left side at x = -0.5, half a pixel each side.
    const std::vector<DrawVertex> closing(v.begin() + 18, v.end());
    EXPECT_NEAR(-0.51f, minimum(closing, &DrawVertex::x), 1e-6);
    EXPECT_NEAR(-0.49f, maximum(closing, &DrawVertex::x), 1e-6);
    EXPECT_FLOAT_EQ(-0.5f, minimum(closing, &DrawVertex::y));
    EXPECT_FLOAT_EQ(0.5f, maximum(closing, &DrawVertex::y));
}

TEST_F(Layer, TheBoxsUprightEdgeIsDrawnToTheBottomOfThePicture) {
    // The program's projection at its starting zoom and the edge from
    // (20, 15, 100) to the floor corner (20, 15, -100); the exit point is
    // worked out in the clip tests.
    glViewport(0, 0, 640, 480);
    applyProjection(1);
    glBegin(GL_LINES);
    glVertex3d(20, 15, 100);
    glVertex3d(20, 15, -100);
    glEnd();
    const std::vector<DrawVertex>& v = drawn();
    ASSERT_EQ(6u, v.size());
    // x-major on screen (252 pixels across, 199 down): half a pixel up and down.
    EXPECT_NEAR(0.180964f, minimum(v, &DrawVertex::x), 1e-4);
    EXPECT_NEAR(0.969598f, maximum(v, &DrawVertex::x), 1e-4);
    EXPECT_NEAR(-1 - 1.0f / 480, minimum(v, &DrawVertex::y), 1e-4);
    EXPECT_NEAR(-0.171911f + 1.0f / 480, maximum(v, &DrawVertex::y), 1e-4);
}

TEST_F(Layer, StateReachesTheBackendInDrawingOrder) {
    glClearColor(0, 0, 0, 2); // clamped
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClear(GL_DEPTH_BUFFER_BIT); // there is no depth buffer
    glEnable(GL_DEPTH_TEST);      // nor a depth test to turn on
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, 0);
    glVertex3f(0.5f, 0, 0);
    glVertex3f(0, 0.5f, 0);
    glEnd();
    glBegin(GL_LINES);
    glVertex3f(0, 0, 0);
    glVertex3f(0.5f, 0.5f, 0);
    glEnd();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND); // no change
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, 0);
    glVertex3f(0.5f, 0, 0);
    glVertex3f(0, 0.5f, 0);
    glEnd();
    glViewport(0, 0, 50, 50);
    glFlush();
    glFlush();
    const std::vector<std::string> expected = {
        "clear 0.000000 0.000000 0.000000 1.000000",
        "draw 9", // both primitives of the same state in one batch
        "blend on 1 0",
        "blend on 770 771",
        "draw 3",
        "viewport 50x50",
    };
    EXPECT_EQ(expected, recorder.events);
    EXPECT_TRUE(webgl::currentContext().enabled(GL_DEPTH_TEST));
}

TEST_F(Layer, StateSetBeforeTheBackendReachesItWhenAttached) {
    webgl::currentContext() = webgl::Context();
    glViewport(0, 0, 64, 48);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(recorder.events.empty());
    webgl::currentContext().setBackend(&recorder);
    const std::vector<std::string> expected = {"viewport 64x48", "blend on 770 771"};
    EXPECT_EQ(expected, recorder.events);
}

TEST_F(Layer, RefusedCallsChangeNothing) {
    glLineWidth(3);
    glLineWidth(0);  // refused: stays 3
    glLineWidth(-1); // refused
    glEnd();         // without glBegin: nothing
    glBegin(GL_LINES);
    glBegin(GL_TRIANGLES); // nested: ignored, still lines
    glPushMatrix();        // inside begin/end: ignored
    glVertex3f(-0.5f, 0, 0);
    glVertex3f(0.5f, 0, 0);
    glEnd();
    const std::vector<DrawVertex>& v = drawn();
    ASSERT_EQ(6u, v.size());
    EXPECT_NEAR(0.03f, maximum(v, &DrawVertex::y), 1e-6); // 1.5 pixels of 50 per unit
    EXPECT_EQ(1u, webgl::currentContext().depth(GL_MODELVIEW));
}

TEST_F(Layer, NothingIsDrawnWithoutAViewport) {
    glViewport(0, 0, 0, 0);
    glBegin(GL_LINES);
    glVertex3f(-0.5f, 0, 0);
    glVertex3f(0.5f, 0, 0);
    glEnd();
    EXPECT_TRUE(drawn().empty());
}
} // namespace

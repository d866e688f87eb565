// The layer end to end through the gl* entry points: vertices transformed,
// assembled, clipped and turned into the triangles a backend receives, and
// the state changes that reach the backend, in order.
#include <GL/gl.h>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "app/Projection.h"
#include "app/SceneSettings.h"
#include "gl/Coverage.h"
#include "gl/Layer.h"

namespace {
using gl::DrawVertex;

struct Recorder : gl::Backend {
    std::vector<std::string> events;
    std::vector<DrawVertex> drawn;
    void clear(float r, float g, float b, float a) override {
        events.push_back("clear " + std::to_string(r) + " " + std::to_string(g) + " " +
                         std::to_string(b) + " " + std::to_string(a));
    }
    void viewport(const gl::Viewport& v) override {
        events.push_back("viewport " + std::to_string(v.width) + "x" + std::to_string(v.height));
    }
    void blend(bool enabled, unsigned source, unsigned destination) override {
        events.push_back(std::string("blend ") + (enabled ? "on " : "off ") +
                         std::to_string(source) + " " + std::to_string(destination));
    }
    void draw(const std::vector<DrawVertex>& frame, std::size_t first, std::size_t count) override {
        events.push_back("draw " + std::to_string(count));
        drawn.insert(drawn.end(), frame.begin() + first, frame.begin() + first + count);
    }
};

// What the shader makes of a vertex's own terms.
float coverageOf(const DrawVertex& d) {
    return gl::smoothLineCoverage(d.across, d.along, d.halfWidth, d.halfLength);
}

class Layer : public ::testing::Test {
protected:
    void SetUp() override {
        gl::currentContext() = gl::Context(&recorder);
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
    for (const DrawVertex& d : v) {
        EXPECT_EQ(1, coverageOf(d));
        EXPECT_EQ(1, d.w); // flat on the screen
    }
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
        for (const DrawVertex& d : v) {
            EXPECT_EQ(1, coverageOf(d));
            EXPECT_EQ(1, d.w);
        }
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
        gl::currentContext().setLineScale(1);
        recorder.drawn.clear();
        if (c.widthFirst) glLineWidth(c.width);
        gl::currentContext().setLineScale(c.scale);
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

// What the backend makes of the triangles at one point of the window, in
// pixels from its bottom-left corner: the coverage of the first triangle that
// holds the point, from its corners' terms interpolated to the point in
// perspective with each corner's w, as the page's shader receives them; 0
// where no triangle is.
double coverageAt(const std::vector<DrawVertex>& v, const gl::Viewport& viewport, double px,
                  double py) {
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = viewport.x + (v[i + k].x + 1) * 0.5 * viewport.width;
            y[k] = viewport.y + (v[i + k].y + 1) * 0.5 * viewport.height;
        }
        const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        if (std::fabs(area) < 1e-12) continue;
        double b[3];
        b[1] = ((px - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (py - y[0])) / area;
        b[2] = ((x[1] - x[0]) * (py - y[0]) - (px - x[0]) * (y[1] - y[0])) / area;
        b[0] = 1 - b[1] - b[2];
        if (b[0] < -1e-9 || b[1] < -1e-9 || b[2] < -1e-9) continue;
        // In perspective: each corner weighs b / w, normalised.
        double weight[3], total = 0;
        for (int k = 0; k < 3; ++k) total += weight[k] = b[k] / v[i + k].w;
        auto at = [&](Coordinate term) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += weight[k] * (v[i + k].*term);
            return static_cast<float>(sum / total);
        };
        return gl::smoothLineCoverage(at(&DrawVertex::across), at(&DrawVertex::along),
                                      at(&DrawVertex::halfWidth), at(&DrawVertex::halfLength));
    }
    return 0;
}

// A smooth level line of the given width through pixel centres, row 50.5
// of a 200 x 100 window, from x = 50 to 150 unless told: the triangles it
// makes.
const gl::Viewport levelLineViewport = {0, 0, 200, 100};
std::vector<DrawVertex> levelLine(float width, double from = 50, double to = 150) {
    gl::Context& context = gl::currentContext();
    struct Collect : gl::Backend {
        std::vector<DrawVertex> drawn;
        void clear(float, float, float, float) override {}
        void viewport(const gl::Viewport&) override {}
        void blend(bool, unsigned, unsigned) override {}
        void draw(const std::vector<DrawVertex>& frame, std::size_t first, std::size_t n) override {
            drawn.insert(drawn.end(), frame.begin() + first, frame.begin() + first + n);
        }
    } collect;
    context = gl::Context(&collect);
    glViewport(0, 0, 200, 100);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(width);
    glBegin(GL_LINES);
    glVertex3d(from / 100 - 1, 0.01, 0);
    glVertex3d(to / 100 - 1, 0.01, 0);
    glEnd();
    glFlush();
    context = gl::Context();
    return collect.drawn;
}

TEST(SmoothLineCoverage, IsTheRampAcrossTimesTheRampAlong) {
    // The ramps: clamp(halfWidth - |across|, 0, 1) and clamp(halfLength -
    // |along|, 0, 1), the latter never above the line's length, 2 halfLength
    // - 1. A line of length L has halfLength L / 2 + 1/2.
    struct {
        const char* name;
        float across, along, halfWidth, halfLength, coverage;
    } cases[] = {
        {"on the centre, mid-line", 0, 0, 1, 50.5f, 1},
        {"a quarter pixel from the side", 0.75f, 0, 1, 50.5f, 0.25f},
        {"the same on the other side", -0.75f, 0, 1, 50.5f, 0.25f},
        {"beyond the side", -1.5f, 0, 1, 50.5f, 0},
        {"on the flat top of a wide line", -1, 0, 3, 50.5f, 1},
        {"at an end", 0, 50, 1, 50.5f, 0.5f},
        {"beyond an end", 0, -51, 1, 50.5f, 0},
        {"at an end and half way down the ramp", 0.5f, 50, 1, 50.5f, 0.25f},
        {"a line 1 pixel long, at its middle", 0, 0, 1, 1, 1},
        {"a line half a pixel long: as faint as it is short", 0, 0, 1, 0.75f, 0.5f},
        {"a line a tenth of a pixel long", 0, 0, 1, 0.55f, 0.1f},
        {"the short line's ramp still falls across", 0.5f, 0, 1, 0.75f, 0.25f},
        {"a polygon's solid terms", 0, 0, 65536, 65536, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.coverage,
                        gl::smoothLineCoverage(c.across, c.along, c.halfWidth, c.halfLength));
    }
    // A pixel or less: a ramp a pixel either side; wider: half the width
    // plus half a pixel.
    EXPECT_FLOAT_EQ(1, gl::smoothLineHalfWidth(0.3f));
    EXPECT_FLOAT_EQ(1, gl::smoothLineHalfWidth(1));
    EXPECT_FLOAT_EQ(1.5f, gl::smoothLineHalfWidth(2));
    EXPECT_FLOAT_EQ(10.5f, gl::smoothLineHalfWidth(20));
}

TEST(SmoothLine, ItsCrossSectionIsSymmetricAndFallsOffLinearly) {
    // A level line through pixel centres (row 50.5 of 100) from x = 50 to
    // 150 of 200; sampled across it at x = 100.5, d pixels above and below.
    struct {
        float width;
        double d, coverage; // the same at +d and -d
    } cases[] = {
        {1, 0, 1},    {1, 0.25, 0.75},  {1, 0.5, 0.5},   {1, 0.75, 0.25},
        {1, 1.25, 0}, {0.5f, 0.5, 0.5}, // as wide as a 1-pixel line
        {2, 0.5, 1},  {2, 1, 0.5},      {2, 1.25, 0.25}, {2, 1.75, 0},
        {5, 2, 1},    {5, 2.5, 0.5},    {5, 3.25, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", " << c.d << " pixels off");
        const std::vector<DrawVertex> v = levelLine(c.width);
        EXPECT_NEAR(c.coverage, coverageAt(v, levelLineViewport, 100.5, 50.5 + c.d), 1e-5);
        EXPECT_NEAR(c.coverage, coverageAt(v, levelLineViewport, 100.5, 50.5 - c.d), 1e-5);
    }
}

TEST(SmoothLine, ItFadesOverThePixelAroundEachEnd) {
    // From x = 50 to 150 of 200 on row 50.5: the along term is 0 half a pixel
    // beyond an end and 1 half a pixel inside it, and multiplies the ramp
    // across (on the flat top of a wide line, it is the coverage), off the
    // centre line too.
    struct {
        float width;
        double x, d, coverage;
    } cases[] = {
        {1, 50, 0, 0.5},      {1, 49.75, 0, 0.25},    {1, 49.5, 0, 0},        {1, 50.5, 0, 1},
        {1, 150.25, 0, 0.25}, {1, 50.5, 0.5, 0.5},    {1, 49.75, 0.5, 0.125}, {5, 50, 0, 0.5},
        {5, 49.75, 1, 0.25},  {5, 50, 2, 0.5},        {5, 149.5, 2.5, 0.5},   {5, 150.75, 2.75, 0},
        {5, 100, 2.75, 0.25}, {5, 49.75, 2.5, 0.125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "width " << c.width << " at x " << c.x << ", " << c.d << " pixels off");
        EXPECT_NEAR(c.coverage, coverageAt(levelLine(c.width), levelLineViewport, c.x, 50.5 + c.d),
                    1e-5);
    }
}

TEST(SmoothLine, ALineShorterThanAPixelIsAsFaintAsItIsShort) {
    // Centred on pixel (100.5, 50.5): the along ramp there is
    // min(clamp(L / 2 + 1/2, 0, 1), L) for a line of length L, the ramp
    // across 1.
    struct {
        double length, coverage;
    } cases[] = {{0.25, 0.25}, {0.5, 0.5}, {1, 1}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length);
        const std::vector<DrawVertex> v = levelLine(1, 100.5 - c.length / 2, 100.5 + c.length / 2);
        EXPECT_NEAR(c.coverage, coverageAt(v, levelLineViewport, 100.5, 50.5), 1e-5);
    }
}

TEST(SmoothLine, ItsRampLeansTowardsItsNearEnd) {
    // The same window path with w 1 at the start and w at the end, sampled
    // at the rectangle's middle (x = 100) on the centre line (row 50.5) and
    // half a pixel to either side. The distances are interpolated in
    // perspective (q = 1/w, f = 1/2, h = 1, depth 1/2 + q/2), each triangle
    // from its own corners: the rectangle is split on the diagonal from the
    // start's left corner to the end's right one, which crosses the centre
    // line here. Right of it (row 50, left = -1/2) lies the triangle of the
    // start's two corners: across = (left + (1 - q) / 2) / depth; left of it
    // (row 51) the end's: across = ((1 - q) / 2 + q left) / depth. On the
    // centre line both give (1 - q) / (1 + q), however small the lean.
    struct {
        float w;
        double row, coverage;
    } cases[] = {
        {4, 50.5, 0.4},          // 1 - 0.375 / 0.625
        {4, 50, 0.8},            // 1 - |-0.5 + 0.375| / 0.625
        {4, 51, 0.2},            // 1 - (0.375 + 0.125) / 0.625
        {1.1f, 50.5, 20.0 / 21}, // a lean of 1/21 pixel
        {1, 50.5, 1},            // both ends at one depth: fully covered
    };
    const gl::Viewport& viewport = levelLineViewport;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "w " << c.w << ", row " << c.row);
        std::vector<DrawVertex> out;
        gl::emitSegment({{-0.5f, 0.01f, 0, 1}, {1, 1, 1, 1}},
                        {{0.5f * c.w, 0.01f * c.w, 0, c.w}, {1, 1, 1, 1}}, 1, true, viewport, out);
        EXPECT_NEAR(c.coverage, coverageAt(out, viewport, 100, c.row), 1e-4);
    }
}

TEST_F(Layer, SmoothLinesAreCutAtTwiceTheViewAndAliasedOnesAtTheView) {
    // From the centre of a 100 x 100 viewport (50 pixels a unit) outwards to
    // 3 units: a smooth line keeps its part up to 2 units and reaches half a
    // pixel (0.01) past it; an aliased line stops at the view's edge, 1.
    struct {
        bool smooth;
        float x, y;  // the far end
        float reach; // how far the drawn triangles reach that way
    } cases[] = {
        {true, 3, 0, 2.01f},
        {true, 0, -3, 2.01f},
        {false, 3, 0, 1},
        {false, 0, -3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.smooth ? "smooth" : "aliased") << " to " << c.x << ", " << c.y);
        recorder.drawn.clear();
        glEnable(GL_LINE_SMOOTH);
        if (!c.smooth) glDisable(GL_LINE_SMOOTH);
        glBegin(GL_LINES);
        glVertex3f(0, 0, 0);
        glVertex3f(c.x, c.y, 0);
        glEnd();
        const std::vector<DrawVertex>& v = drawn();
        ASSERT_FALSE(v.empty());
        if (c.x > 0)
            EXPECT_NEAR(c.reach, maximum(v, &DrawVertex::x), 1e-5);
        else
            EXPECT_NEAR(-c.reach, minimum(v, &DrawVertex::y), 1e-5);
    }
    // Wholly outside the band, a smooth line makes nothing.
    recorder.drawn.clear();
    glEnable(GL_LINE_SMOOTH);
    glBegin(GL_LINES);
    glVertex3f(2.5f, 0, 0);
    glVertex3f(3, 0, 0);
    glEnd();
    EXPECT_TRUE(drawn().empty());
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

TEST_F(Layer, AFlakeBelowTheFloorIsNotSeenFromAbove) {
    // The view from above looks down -z over the box's depth, z from 100
    // (near) to -100 (far). A flat flake just above the floor is drawn; the
    // same flake just below it is beyond the far plane, though inside the
    // picture in x and y, and makes nothing.
    SceneSettings saved = settings;
    settings.perspective = false;
    glViewport(0, 0, 640, 480);
    applyProjection(1);
    settings = saved;
    auto flakeAt = [&](double z) {
        recorder.drawn.clear();
        glBegin(GL_TRIANGLE_FAN);
        glVertex3d(0, 0, z);
        glVertex3d(2, 0, z);
        glVertex3d(0, 2, z);
        glVertex3d(-2, 0, z);
        glEnd();
        return drawn().size();
    };
    EXPECT_EQ(6u, flakeAt(-99));
    EXPECT_EQ(0u, flakeAt(-101));
    // Tilted across the floor: only the part above it is kept, cut at z = -100.
    recorder.drawn.clear();
    glBegin(GL_TRIANGLES);
    glVertex3d(-2, 0, -102);
    glVertex3d(2, 0, -98);
    glVertex3d(0, 2, -98);
    glEnd();
    const std::vector<DrawVertex>& v = drawn();
    ASSERT_FALSE(v.empty());
    // z = -100 half way along the edges from (-2, 0, -102): at (0, 0) and
    // (-1, 1), so the kept part reaches x = -1 (of 20 each side), y = 0 at
    // the lowest.
    EXPECT_NEAR(-0.05, minimum(v, &DrawVertex::x), 1e-6);
    EXPECT_NEAR(0, minimum(v, &DrawVertex::y), 1e-6);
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
    EXPECT_TRUE(gl::currentContext().enabled(GL_DEPTH_TEST));
}

TEST_F(Layer, EveryDrawReachesTheBackendBeforeALaterClearOrStateChange) {
    // A triangle, the call, a triangle: the first must be drawn before the
    // call takes effect and the second after it, however the layer batches.
    const std::string clear = "clear 0.000000 0.000000 0.000000 0.000000";
    struct {
        const char* name;
        void (*call)();
        std::vector<std::string> between; // what the call sends
    } cases[] = {
        {"a clear", [] { glClear(GL_COLOR_BUFFER_BIT); }, {clear}},
        {"blending on", [] { glEnable(GL_BLEND); }, {"blend on 1 0"}},
        {"the blend function",
         [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
         {"blend off 770 771"}},
        {"the viewport", [] { glViewport(0, 0, 50, 50); }, {"viewport 50x50"}},
        {"a flush", [] { glFlush(); }, {}},
    };
    auto triangle = [] {
        glBegin(GL_TRIANGLES);
        glVertex3f(0, 0, 0);
        glVertex3f(0.5f, 0, 0);
        glVertex3f(0, 0.5f, 0);
        glEnd();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gl::currentContext() = gl::Context(&recorder);
        glViewport(0, 0, 100, 100);
        recorder.events.clear();
        triangle();
        c.call();
        triangle();
        glFlush();
        std::vector<std::string> expected = {"draw 3"};
        expected.insert(expected.end(), c.between.begin(), c.between.end());
        expected.push_back("draw 3");
        EXPECT_EQ(expected, recorder.events);
    }
}

TEST_F(Layer, TheFrameStoreKeepsEveryDrawSinceTheLastClear) {
    // A backend may keep the store it is handed to draw the frame again (after
    // a lost context): every earlier range must still hold what was drawn in
    // it, until a clear starts the next frame.
    struct Keeper : gl::Backend {
        const std::vector<DrawVertex>* frame = nullptr;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        void clear(float, float, float, float) override { ranges.clear(); }
        void viewport(const gl::Viewport&) override {}
        void blend(bool, unsigned, unsigned) override {}
        void draw(const std::vector<DrawVertex>& f, std::size_t first, std::size_t count) override {
            frame = &f;
            ranges.emplace_back(first, count);
        }
    } keeper;
    gl::currentContext() = gl::Context(&keeper);
    glViewport(0, 0, 100, 100);
    auto triangleAt = [](float x) {
        glBegin(GL_TRIANGLES);
        glVertex3f(x, 0, 0);
        glVertex3f(x + 0.25f, 0, 0);
        glVertex3f(x, 0.25f, 0);
        glEnd();
    };
    triangleAt(-0.5f);
    glEnable(GL_BLEND); // a second batch
    triangleAt(0.25f);
    glFlush();
    ASSERT_NE(nullptr, keeper.frame);
    const std::vector<std::pair<std::size_t, std::size_t>> ranges = {{0, 3}, {3, 3}};
    EXPECT_EQ(ranges, keeper.ranges);
    ASSERT_EQ(6u, keeper.frame->size());
    EXPECT_EQ(-0.5f, (*keeper.frame)[0].x);
    EXPECT_EQ(0.25f, (*keeper.frame)[3].x);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(keeper.frame->empty());
    triangleAt(0); // the next frame starts at the store's beginning
    glFlush();
    EXPECT_EQ(std::make_pair(std::size_t(0), std::size_t(3)), keeper.ranges.at(0));
    gl::currentContext() = gl::Context();
}

TEST_F(Layer, TheClearColourIsClampedToTheUnitRange) {
    struct {
        float r, g, b, a;
        const char* cleared;
    } cases[] = {
        {-1, 0.5f, 2, 3, "clear 0.000000 0.500000 1.000000 1.000000"},
        {0.25f, -0.5f, 1, 0, "clear 0.250000 0.000000 1.000000 0.000000"},
        {0, 0, 0, -2, "clear 0.000000 0.000000 0.000000 0.000000"},
    };
    for (const auto& c : cases) {
        recorder.events.clear();
        glClearColor(c.r, c.g, c.b, c.a);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(std::vector<std::string>{c.cleared}, recorder.events);
    }
}

TEST_F(Layer, StateSetBeforeTheBackendReachesItWhenAttached) {
    gl::currentContext() = gl::Context();
    glViewport(0, 0, 64, 48);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(recorder.events.empty());
    gl::currentContext().setBackend(&recorder);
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
    EXPECT_EQ(1u, gl::currentContext().depth(GL_MODELVIEW));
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

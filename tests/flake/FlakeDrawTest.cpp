/*
 * Checks which OpenGL calls Flake::draw issues, in what order and with which arguments, by reading
 * the log that glfake keeps of them. A test sets up a flake, often through triangle(), draws it
 * and compares the log, or the calls of one name, with what it expects. The log grows from one
 * draw to the next, so a test that looks at several draws separately calls glfake::reset before
 * each. Arguments are held as doubles and compared exactly, so an expected value must be exact in
 * float or be widened from the same float.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>
#include <vector>

#include "FlakeTestSupport.h"
#include "GLFake.h"
#include "flake/Flake.h"
#include "flake/GLColour.h"

namespace {

using glfake::Call;

Call call(const char* name, std::vector<double> args = {}) { return {name, std::move(args), {}}; }

Call vertex(double x, double y, double z) { return call("glVertex3d", {x, y, z}); }

// Drops the arguments, so that two sequences can be compared by the order of their calls alone.
std::vector<std::string> names(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
}

// Both helpers construct a default Flake, which draws from the shared random source. A test that
// watches that source must read its state after calling them.
class FlakeDrawTest : public FlakeTest {
protected:
    // A triangle with awkward float components, in a frame whose matrix,
    // given column by column, is 1..16: its transpose as an array is 1..16.
    static Flake triangle(bool filled, bool edged) {
        Flake f;
        f.vertices = {{1, 0, 0}, {0.1f, 1, 0}, {-1, 0.3f, 0}};
        f.transform = Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
        f.paint = FlakePaint(filled, edged, Vector3(0.25f, 0.5f, 0.75f),
                             Vector3(0.125f, 0.375f, 0.625f), 2.5f);
        return f;
    }

    // The normal that a fill pass issues for this outline.
    static std::vector<double> normalOf(std::vector<Vector3> outline) {
        Flake f;
        f.vertices.assign(outline.data(), outline.data() + outline.size());
        f.paint.edged = false;
        // Clears what earlier outlines left in the log; otherwise the count below would include
        // their normals.
        glfake::reset();
        f.draw();
        const std::vector<Call> normals = glfake::callsNamed("glNormal3f");
        // An empty result means that there was no normal or more than one. It can't equal an
        // expected normal of three numbers, so the comparison in the caller fails.
        return normals.size() == 1 ? normals[0].args : std::vector<double>{};
    }
};

TEST_F(FlakeDrawTest, FilledAndEdgedTriangleMakesTheFullSequence) {
    const Flake f = triangle(true, true);
    const std::uint32_t start = RandomSource::shared().state;
    f.draw();
    // Widened from float on purpose: the double 0.1 is not equal to 0.1f, and the comparison is
    // exact.
    const double x1 = 0.1f, y2 = 0.3f;
    // The fan takes five vertices for three corners: the centre, the corners, and the first corner
    // again to close it. GL_LINE_LOOP closes itself and takes three. The fill's alpha of 0.9 goes
    // to glColor4f only; its material has alpha 1.
    const std::vector<Call> expected = {
        call("glMatrixMode", {GL_MODELVIEW}),
        call("glPushMatrix"),
        call("glMultMatrixf", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
        call("glColor4f", {0.25, 0.5, 0.75, double(0.9f)}),
        call("glMaterialfv", {GL_FRONT, GL_AMBIENT_AND_DIFFUSE, 0.25, 0.5, 0.75, 1}),
        call("glNormal3f", {0, 0, 1}),
        call("glBegin", {GL_TRIANGLE_FAN}),
        vertex(0, 0, 0),
        vertex(1, 0, 0),
        vertex(x1, 1, 0),
        vertex(-1, y2, 0),
        vertex(1, 0, 0),
        call("glEnd"),
        call("glColor4f", {0.125, 0.375, 0.625, 1}),
        call("glMaterialfv", {GL_FRONT, GL_AMBIENT_AND_DIFFUSE, 0.125, 0.375, 0.625, 1}),
        call("glEnable", {GL_LINE_SMOOTH}),
        call("glLineWidth", {2.5}),
        call("glBegin", {GL_LINE_LOOP}),
        vertex(1, 0, 0),
        vertex(x1, 1, 0),
        vertex(-1, y2, 0),
        call("glEnd"),
        call("glPopMatrix"),
    };
    EXPECT_EQ(glfake::calls(), expected);
    // Drawing takes no random numbers, so the number of frames drawn can't change the flakes made
    // later.
    EXPECT_EQ(RandomSource::shared().state, start);
}

TEST_F(FlakeDrawTest, EachPassIsDrawnOnlyWhenThePaintAsksForIt) {
    // These calls and the closing glPopMatrix are expected even when the paint asks for neither
    // pass.
    const std::vector<std::string> frame = {"glMatrixMode", "glPushMatrix", "glMultMatrixf"};
    const std::vector<std::string> fill = {"glColor4f",  "glMaterialfv", "glNormal3f", "glBegin",
                                           "glVertex3d", "glVertex3d",   "glVertex3d", "glVertex3d",
                                           "glVertex3d", "glEnd"};
    const std::vector<std::string> edge = {"glColor4f",   "glMaterialfv", "glEnable",
                                           "glLineWidth", "glBegin",      "glVertex3d",
                                           "glVertex3d",  "glVertex3d",   "glEnd"};
    for (bool filled : {false, true}) {
        for (bool edged : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "filled " << filled << " edged " << edged);
            glfake::reset();
            triangle(filled, edged).draw();
            std::vector<std::string> expected = frame;
            if (filled) expected.insert(expected.end(), fill.begin(), fill.end());
            if (edged) expected.insert(expected.end(), edge.begin(), edge.end());
            expected.push_back("glPopMatrix");
            EXPECT_EQ(names(glfake::calls()), expected);
        }
    }
}

// The cross product of the first two edges gives the normal. For the counter-clockwise case, (-1,
// 1, 0) x (-1, -1, 0) is (0, 0, 2), which is scaled to (0, 0, 1). Fewer than three vertices or a
// zero product gives (0, 0, 1), but a product that is merely very short, 1e-6 in the tiny case,
// gives (1, 0, 0). A fourth vertex has no influence.
TEST_F(FlakeDrawTest, NormalComesFromTheFirstThreeVerticesWithFallbacks) {
    struct Case {
        const char* name;
        std::vector<Vector3> outline;
        std::vector<double> normal;
    };
    const Case cases[] = {
        {"counter-clockwise", {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, {0, 0, 1}},
        {"clockwise", {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, -1}},
        // (P1 - P0) is the left factor: swapping them would give (0, 1, 0).
        {"upright", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {5, 5, 5}}, {0, -1, 0}},
        {"collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 0, 1}},
        {"tiny", {{0, 0, 0}, {0.001f, 0, 0}, {0, 0.001f, 0}}, {1, 0, 0}},
        {"two vertices", {{0, 0, 0}, {1, 1, 0}}, {0, 0, 1}},
        {"no vertices", {}, {0, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(normalOf(c.outline), c.normal) << c.name;
}

// The normal is kept from one draw to the next while the outline stays; an
// outline changed in between, by any of its first three vertices or by its
// length, is drawn with its own normal.
TEST_F(FlakeDrawTest, NormalFollowsAnOutlineChangedBetweenDraws) {
    Flake f = triangle(true, false);
    f.vertices = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    const auto normalNow = [&f] {
        glfake::reset();
        f.draw();
        return glfake::callsNamed("glNormal3f").at(0).args;
    };
    EXPECT_EQ(normalNow(), (std::vector<double>{0, 0, 1}));
    // The outline is unchanged, so a kept normal may serve here; it must equal the computed one.
    EXPECT_EQ(normalNow(), (std::vector<double>{0, 0, 1}));
    f.vertices[2] = {1, 1, 0}; // the turn from P1 to P2 is now clockwise
    EXPECT_EQ(normalNow(), (std::vector<double>{0, 0, -1}));
    f.vertices[0] = {0, 0, 0};
    f.vertices[1] = {1, 0, 0};
    f.vertices[2] = {0, 0, 1};
    EXPECT_EQ(normalNow(), (std::vector<double>{0, -1, 0}));
    // The vertices that remain are the same as before, so only the length tells that the kept
    // normal no longer holds.
    f.vertices.resize(2);
    EXPECT_EQ(normalNow(), (std::vector<double>{0, 0, 1}));
    // The draw with two vertices must not leave its fallback behind as the normal of this outline.
    f.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}; // as two draws ago
    EXPECT_EQ(normalNow(), (std::vector<double>{0, -1, 0}));
    // A copy draws with the normal of its own outline.
    Flake copy(f);
    // Flipping the third vertex of the copy turns the normal from (0, -1, 0) to (0, 1, 0), so a
    // normal carried over from f would show.
    copy.vertices[2] = {0, 0, -1};
    glfake::reset();
    copy.draw();
    EXPECT_EQ(glfake::callsNamed("glNormal3f").at(0).args, (std::vector<double>{0, 1, 0}));
}

TEST_F(FlakeDrawTest, ColoursAreClampedButAlphasAreNot) {
    Flake f = triangle(true, true);
    f.paint.setFillColour({255, 0, -0.5f});
    f.paint.setEdgeColour({-0.5f, 2, 1});
    f.draw();
    // Index 0 belongs to the fill pass and index 1 to the edge pass, since the fill is drawn
    // first.
    const std::vector<Call> colours = glfake::callsNamed("glColor4f");
    const std::vector<Call> materials = glfake::callsNamed("glMaterialfv");
    ASSERT_EQ(colours.size(), 2u);
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(colours[0].args, (std::vector<double>{1, 0, 0, double(0.9f)}));
    EXPECT_EQ(materials[0].args,
              (std::vector<double>{GL_FRONT, GL_AMBIENT_AND_DIFFUSE, 1, 0, 0, 1}));
    EXPECT_EQ(colours[1].args, (std::vector<double>{0, 1, 1, 1}));
    EXPECT_EQ(materials[1].args,
              (std::vector<double>{GL_FRONT, GL_AMBIENT_AND_DIFFUSE, 0, 1, 1, 1}));

    // Called directly, the helpers show the same rule: 3 becomes 1 and -1 becomes 0, while the
    // alpha of 1.5 is passed on as it is.
    glfake::reset();
    setGLColour({0.5f, 3, -1}, 1.5f);
    setGLMaterial({0.5f, 3, -1});
    EXPECT_EQ(glfake::calls(),
              (std::vector<Call>{
                  call("glColor4f", {0.5, 1, 0, 1.5}),
                  call("glMaterialfv", {GL_FRONT, GL_AMBIENT_AND_DIFFUSE, 0.5, 1, 0, 1})}));
}

// Nothing may throw between glBegin and glEnd: an empty fan keeps only its centre.
TEST_F(FlakeDrawTest, EmptyOutlineDrawsEmptyPasses) {
    Flake f;
    EXPECT_NO_THROW(f.draw());
    const std::vector<Call>& calls = glfake::calls();
    // Six calls come before the fan, three make up the fan, six make up the edge pass and
    // glPopMatrix is last. The first corner is not repeated here, because there is none to repeat.
    ASSERT_EQ(calls.size(), 16u);
    EXPECT_EQ(calls[6], call("glBegin", {GL_TRIANGLE_FAN}));
    EXPECT_EQ(calls[7], vertex(0, 0, 0));
    EXPECT_EQ(calls[8], call("glEnd"));
    EXPECT_EQ(calls[13], call("glBegin", {GL_LINE_LOOP}));
    EXPECT_EQ(calls[14], call("glEnd"));
    EXPECT_EQ(glfake::callsNamed("glPushMatrix").size(), 1u);
    EXPECT_EQ(glfake::callsNamed("glPopMatrix").size(), 1u);
}

// OpenGL would ignore a width of 0 and keep the one before; such a paint is
// drawn one pixel wide.
TEST_F(FlakeDrawTest, EdgeWidthWithoutAValueBecomesOnePixel) {
    // Pairs of the width in the paint and the width sent to OpenGL. Only zero and negative widths
    // are replaced; 0.5 stays below one pixel and 20 is not capped.
    const float widths[][2] = {{0, 1}, {-3, 1}, {0.5f, 0.5f}, {20, 20}};
    for (const auto& w : widths) {
        Flake f = triangle(false, true);
        f.paint.edgeWidth = w[0];
        glfake::reset();
        f.draw();
        EXPECT_EQ(glfake::callsNamed("glLineWidth"),
                  (std::vector<Call>{call("glLineWidth", {w[1]})}))
            << w[0];
    }
}

TEST_F(FlakeDrawTest, DrawingChangesNothingInTheFlake) {
    const Flake f = triangle(true, true);
    // Copied before the first draw, so that a change made by either draw would show in the
    // comparison.
    const Flake before(f);
    f.draw();
    f.draw();
    expectSameFlake(f, before);
    // A push without its pop would pile up matrices from one draw to the next.
    EXPECT_EQ(glfake::callsNamed("glPushMatrix").size(), 2u);
    EXPECT_EQ(glfake::callsNamed("glPopMatrix").size(), 2u);
}

} // namespace

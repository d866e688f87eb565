// Primitive assembly: which vertices make which segments and polygons, and
// which vertex gives a primitive its colour under flat shading (the
// provoking vertex of the fixed-function pipeline).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "gl/Pipeline.h"

namespace {
using gl::ClipVertex;

// Vertex i sits at x = i and has red = i / 10, so indices can be read back.
std::vector<ClipVertex> numbered(int count) {
    std::vector<ClipVertex> vertices;
    // Index i is stored twice, in x and in red, because flat shading may replace a vertex's colour
    // but not its position; vertex 3 is at x = 3 with red 0.3.
    for (int i = 0; i < count; ++i) vertices.push_back({{float(i), 0, 0, 1}, {i / 10.0f, 0, 0, 1}});
    return vertices;
}

int indexOf(const ClipVertex& v) { return static_cast<int>(v.position.x); }
// Tenths are not exact in binary, so the half added before truncation rounds to the nearest index:
// red 0.7 gives about 7.5, hence 7.
int colourOf(const ClipVertex& v) { return static_cast<int>(v.colour[0] * 10 + 0.5f); }

// Polygons share one flat vertex array, and polygonEnds holds the position one past each polygon's
// last vertex. An index out of range throws from at().
std::vector<ClipVertex> polygon(const gl::Primitives& p, std::size_t i) {
    return {p.polygonVertices.begin() + p.polygonStart(i),
            p.polygonVertices.begin() + p.polygonEnds.at(i)};
}

struct Case {
    const char* name;
    unsigned mode;
    int count;
    // Per primitive: its vertex indices, then the index whose colour it takes.
    std::vector<std::vector<int>> primitives;
    // Runs parallel to primitives, one entry for each, so a case that yields nothing leaves both
    // empty.
    std::vector<int> provoking;
};

// In these rows a segment, triangle or quad takes its last vertex's colour, which for a loop's
// closing segment is vertex 0; GL_POLYGON alone takes its first.
const Case cases[] = {
    {"lines, odd vertex dropped", GL_LINES, 5, {{0, 1}, {2, 3}}, {1, 3}},
    {"line strip", GL_LINE_STRIP, 3, {{0, 1}, {1, 2}}, {1, 2}},
    {"line loop closes on the first vertex",
     GL_LINE_LOOP,
     4,
     {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
     {1, 2, 3, 0}},
    {"line loop of two goes there and back", GL_LINE_LOOP, 2, {{0, 1}, {1, 0}}, {1, 0}},
    {"line loop of one vertex", GL_LINE_LOOP, 1, {}, {}},
    {"triangles, a partial one dropped", GL_TRIANGLES, 7, {{0, 1, 2}, {3, 4, 5}}, {2, 5}},
    {"triangle strip", GL_TRIANGLE_STRIP, 5, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}, {2, 3, 4}},
    // A flake: the centre, four outline vertices and the first one again.
    {"triangle fan around vertex 0",
     GL_TRIANGLE_FAN,
     6,
     {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}},
     {2, 3, 4, 5}},
    {"triangle fan of an empty outline: the centre alone", GL_TRIANGLE_FAN, 1, {}, {}},
    {"triangle fan of two vertices", GL_TRIANGLE_FAN, 2, {}, {}},
    {"quads", GL_QUADS, 9, {{0, 1, 2, 3}, {4, 5, 6, 7}}, {3, 7}},
    {"polygon takes the first vertex's colour", GL_POLYGON, 5, {{0, 1, 2, 3, 4}}, {0}},
    {"polygon of two vertices", GL_POLYGON, 2, {}, {}},
    {"points are not drawn", GL_POINTS, 3, {}, {}},
};

TEST(Assembly, PrimitivesAndTheirFlatColours) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that no case sees primitives left by the one before.
        gl::Primitives out;
        gl::assemble(c.mode, numbered(c.count), true, out);
        // Points fall into the polygon branch, which expects no segments and, from the empty row,
        // no polygons either.
        const bool lines = c.mode == GL_LINES || c.mode == GL_LINE_STRIP || c.mode == GL_LINE_LOOP;
        std::vector<std::vector<int>> indices, colours;
        if (lines) {
            EXPECT_EQ(0u, out.polygonCount());
            for (const auto& s : out.segments) {
                indices.push_back({indexOf(s[0]), indexOf(s[1])});
                // Both ends are recorded, since under flat shading the whole segment must carry
                // the provoking colour, not just one end.
                colours.push_back({colourOf(s[0]), colourOf(s[1])});
            }
        } else {
            EXPECT_TRUE(out.segments.empty());
            for (std::size_t i = 0; i < out.polygonCount(); ++i) {
                indices.emplace_back();
                colours.emplace_back();
                for (const ClipVertex& v : polygon(out, i)) {
                    indices.back().push_back(indexOf(v));
                    colours.back().push_back(colourOf(v));
                }
            }
        }
        // Comparing the nested lists checks the number of primitives, their order and the vertex
        // order within each.
        EXPECT_EQ(c.primitives, indices);
        // Must stop here on a mismatch, because the loop below indexes provoking by the position
        // in colours.
        ASSERT_EQ(c.provoking.size(), colours.size());
        for (std::size_t i = 0; i < colours.size(); ++i)
            for (int colour : colours[i]) EXPECT_EQ(c.provoking[i], colour) << "primitive " << i;
    }
}

TEST(Assembly, SmoothShadingKeepsEachVertexsColour) {
    gl::Primitives out;
    gl::assemble(GL_LINE_LOOP, numbered(3), false, out);
    ASSERT_EQ(3u, out.segments.size());
    // Segment 2 closes the loop from vertex 2 to vertex 0; flat shading would give both ends
    // colour 0.
    EXPECT_EQ(2, colourOf(out.segments[2][0]));
    EXPECT_EQ(0, colourOf(out.segments[2][1]));
    out.clear();
    gl::assemble(GL_TRIANGLE_FAN, numbered(4), false, out);
    ASSERT_EQ(2u, out.polygonCount());
    // The second triangle is vertices 0, 2 and 3; flat shading would make all three colour 3.
    const std::vector<ClipVertex> second = polygon(out, 1);
    EXPECT_EQ(0, colourOf(second.at(0)));
    EXPECT_EQ(2, colourOf(second.at(1)));
    EXPECT_EQ(3, colourOf(second.at(2)));
}
} // namespace

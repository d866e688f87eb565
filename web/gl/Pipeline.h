#pragma once

// The stages of the fixed-function pipeline that the browser layer implements
// itself, as plain functions on plain data so that each can be checked alone:
// matrices, primitive assembly, clipping and the expansion of lines and
// polygons into the triangles the WebGL backend draws.
//
// Matrices are column-major float[16], as OpenGL stores them, and are
// multiplied and applied in single precision like the desktop pipeline's.
// glOrtho and gluLookAt build theirs in float too; gluPerspective works in
// double, as the desktop GLU does, and so does glRotatef, from normalising the
// axis to the sine and cosine: each of their entries is rounded once to float.

#include <array>
#include <cstddef>
#include <vector>

namespace gl {

struct Matrix {
    float m[16]; // column-major: element (row r, column c) is m[c * 4 + r]
    float at(int row, int column) const { return m[column * 4 + row]; }
};

Matrix identityMatrix();
Matrix multiply(const Matrix& a, const Matrix& b); // a * b: b is applied first
Matrix translationMatrix(float x, float y, float z);
Matrix scalingMatrix(float x, float y, float z);
// Counter-clockwise by angleDegrees about (x, y, z), normalised; a zero axis
// gives the identity.
Matrix rotationMatrix(float angleDegrees, float x, float y, float z);
Matrix orthoMatrix(double left, double right, double bottom, double top, double zNear, double zFar);
// gluPerspective: fovy in degrees; the identity when the frustum is degenerate
// (zNear == zFar, aspect 0 or a sine of 0), as GLU leaves the matrix alone then.
Matrix perspectiveMatrix(double fovyDegrees, double aspect, double zNear, double zFar);
// gluLookAt: the rotation that looks along centre - eye with up projected
// upright, followed by the translation by -eye.
Matrix lookAtMatrix(double eyeX, double eyeY, double eyeZ, double centreX, double centreY,
                    double centreZ, double upX, double upY, double upZ);

struct Vec4 {
    float x, y, z, w;
};
Vec4 transform(const Matrix& m, Vec4 v);

// A vertex in homogeneous clip coordinates with its colour.
struct ClipVertex {
    Vec4 position;
    std::array<float, 4> colour;
};

// What one glBegin/glEnd pair makes, ready for clipping: independent segments
// and convex polygons (triangles, quads, or the whole GL_POLYGON), with the
// flat-shading colour already put on every vertex when flat is true.
// The polygons lie one after another in polygonVertices, polygon i ending
// where polygonEnds[i] says, so that assembling a frame reuses the storage of
// the last instead of allocating a vector a polygon.
struct Primitives {
    std::vector<std::array<ClipVertex, 2>> segments;
    std::vector<ClipVertex> polygonVertices;
    std::vector<std::size_t> polygonEnds;
    std::size_t polygonCount() const { return polygonEnds.size(); }
    std::size_t polygonStart(std::size_t i) const { return i == 0 ? 0 : polygonEnds[i - 1]; }
    void clear() {
        segments.clear();
        polygonVertices.clear();
        polygonEnds.clear();
    }
};

// Primitive assembly for GL_LINES, GL_LINE_STRIP, GL_LINE_LOOP, GL_TRIANGLES,
// GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS and GL_POLYGON; incomplete
// primitives at the end are dropped and other modes (points) make nothing.
// Flat shading takes each primitive's colour from its provoking vertex: the
// last vertex of a line segment, triangle or quad (the first vertex, for the
// segment that closes a loop), the first vertex of a polygon.
void assemble(unsigned mode, const std::vector<ClipVertex>& vertices, bool flat, Primitives& out);

// Clipping against the six planes -w <= x, y, z <= w. Colours are interpolated
// with the position, so flat colours stay as they are.
// The segment keeps its part inside the view volume; false when none is left.
bool clipSegment(ClipVertex& a, ClipVertex& b);
// The same for a smooth line: against the near and far planes, and against
// twice the view volume in x and y, as the desktop's renderer clips them (the
// coverage ramp's perspective follows the ends that are left, and the
// rasteriser cuts the rest at the picture's edges).
bool clipSmoothSegment(ClipVertex& a, ClipVertex& b);
// Sutherland-Hodgman on a convex polygon; the result is empty when nothing is
// inside, and otherwise a convex polygon again.
void clipPolygon(std::vector<ClipVertex>& polygon);

// A colour component as drawn and cleared: clamped to [0, 1].
inline float clampUnit(float c) { return c < 0 ? 0.0f : (c > 1 ? 1.0f : c); }

// What the backend draws: triangles with positions in normalised device
// coordinates, each with the w its colour and coverage terms are interpolated
// with, in perspective, as any varying is (1 for polygons and aliased lines,
// which are flat on the screen; the w of its end for a smooth line's corner).
// A fragment's alpha is multiplied by smoothLineCoverage of the four terms
// interpolated there; polygons and aliased lines carry solid terms, whose
// coverage is 1.
struct DrawVertex {
    float x, y, w;
    float r, g, b, a;
    float across, along;         // pixels from the centre line and from the middle
    float halfWidth, halfLength; // pixels: where the ramps reach 0
};

struct Viewport {
    int x, y, width, height;
};

// A clipped convex polygon as a triangle fan around its first vertex.
void emitPolygon(const std::vector<ClipVertex>& polygon, std::vector<DrawVertex>& out);
// The half width of a smooth line's coverage, in pixels: half the width plus
// half a pixel of ramp, and 1 for lines of a pixel or less, which are drawn as
// a ramp a pixel either side of the centre.
float smoothLineHalfWidth(float width);

// A clipped segment as two triangles. Aliased lines follow OpenGL's
// wide-line rule: the width, rounded to a whole number of pixels and at least
// 1, is measured along the minor axis of the line (vertically for an x-major
// line). A smooth line is a rectangle smoothLineHalfWidth(width) either side
// of the segment and half a pixel longer at each end, split on the diagonal
// from the start's left corner to the end's right one; its corners carry the
// distances across and along (half the width and half the length either
// way) with the w of their end, so that each triangle interpolates them in
// perspective as the desktop's renderer does, and the shader makes the
// coverage from them. Segments shorter than 1/1024 pixel make nothing.
void emitSegment(const ClipVertex& a, const ClipVertex& b, float width, bool smooth,
                 const Viewport& viewport, std::vector<DrawVertex>& out);

} // namespace gl

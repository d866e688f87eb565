#include "gl/Pipeline.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>

namespace gl {

namespace {
constexpr double pi = 3.14159265358979323846;
// The ramps of polygons and aliased lines, which reach so far that their
// coverage is 1.
constexpr float solid = 65536.0f;
// The desktop's renderer clips smooth lines in x and y against twice the view
// volume, a band round the picture, and lets the rasteriser cut the rest; the
// ramp's perspective follows the ends of what is left.
constexpr double smoothLineClipBand = 2;

Matrix fromRows(const double (&rows)[4][4]) {
    Matrix result{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) result.m[c * 4 + r] = static_cast<float>(rows[r][c]);
    return result;
}

// Clipping works in double on copies of the float vertices, so that clipping a
// polygon plane after plane does not round at every step.
struct WideVertex {
    double p[4];
    double c[4];
};

WideVertex widen(const ClipVertex& v) {
    return {{v.position.x, v.position.y, v.position.z, v.position.w},
            {v.colour[0], v.colour[1], v.colour[2], v.colour[3]}};
}

ClipVertex narrow(const WideVertex& v) {
    return {{static_cast<float>(v.p[0]), static_cast<float>(v.p[1]), static_cast<float>(v.p[2]),
             static_cast<float>(v.p[3])},
            {static_cast<float>(v.c[0]), static_cast<float>(v.c[1]), static_cast<float>(v.c[2]),
             static_cast<float>(v.c[3])}};
}

WideVertex lerp(const WideVertex& a, const WideVertex& b, double t) {
    WideVertex v;
    for (int i = 0; i < 4; ++i) {
        v.p[i] = a.p[i] + t * (b.p[i] - a.p[i]);
        v.c[i] = a.c[i] + t * (b.c[i] - a.c[i]);
    }
    return v;
}

// Signed distance-like value for plane k: non-negative inside. Planes in order
// x >= -w, x <= w, y >= -w, y <= w, z >= -w (near), z <= w (far).
// band widens the x and y planes to |x|, |y| <= band * w.
double planeValue(const WideVertex& v, int k, double band = 1) {
    const double coordinate = v.p[k / 2];
    const double w = k < 4 ? band * v.p[3] : v.p[3];
    return k % 2 == 0 ? w + coordinate : w - coordinate;
}

// A vertex flat on the screen (w 1) with solid coverage.
DrawVertex solidVertex(const ClipVertex& v, float ndcX, float ndcY) {
    return {ndcX,
            ndcY,
            1,
            clampUnit(v.colour[0]),
            clampUnit(v.colour[1]),
            clampUnit(v.colour[2]),
            clampUnit(v.colour[3]),
            0,
            0,
            solid,
            solid};
}
} // namespace

Matrix identityMatrix() {
    Matrix result{};
    for (int i = 0; i < 4; ++i) result.m[i * 5] = 1.0f;
    return result;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix result{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = a.at(r, 0) * b.at(0, c);
            sum = sum + a.at(r, 1) * b.at(1, c);
            sum = sum + a.at(r, 2) * b.at(2, c);
            sum = sum + a.at(r, 3) * b.at(3, c);
            result.m[c * 4 + r] = sum;
        }
    return result;
}

Matrix translationMatrix(float x, float y, float z) {
    Matrix result = identityMatrix();
    result.m[12] = x;
    result.m[13] = y;
    result.m[14] = z;
    return result;
}

Matrix scalingMatrix(float x, float y, float z) {
    Matrix result = identityMatrix();
    result.m[0] = x;
    result.m[5] = y;
    result.m[10] = z;
    return result;
}

Matrix rotationMatrix(float angleDegrees, float x, float y, float z) {
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (length == 0) return identityMatrix();
    const double ux = x / length, uy = y / length, uz = z / length;
    const double radians = angleDegrees * pi / 180;
    const double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
    const double rows[4][4] = {{ux * ux * k + c, ux * uy * k - uz * s, ux * uz * k + uy * s, 0},
                               {uy * ux * k + uz * s, uy * uy * k + c, uy * uz * k - ux * s, 0},
                               {ux * uz * k - uy * s, uy * uz * k + ux * s, uz * uz * k + c, 0},
                               {0, 0, 0, 1}};
    return fromRows(rows);
}

Matrix orthoMatrix(double left, double right, double bottom, double top, double zNear,
                   double zFar) {
    // The desktop pipeline takes the bounds as float and builds the matrix in float.
    const float l = static_cast<float>(left), r = static_cast<float>(right);
    const float b = static_cast<float>(bottom), t = static_cast<float>(top);
    const float n = static_cast<float>(zNear), f = static_cast<float>(zFar);
    Matrix result = identityMatrix();
    result.m[0] = 2.0f / (r - l);
    result.m[5] = 2.0f / (t - b);
    result.m[10] = -2.0f / (f - n);
    result.m[12] = -(r + l) / (r - l);
    result.m[13] = -(t + b) / (t - b);
    result.m[14] = -(f + n) / (f - n);
    return result;
}

Matrix perspectiveMatrix(double fovyDegrees, double aspect, double zNear, double zFar) {
    const double radians = fovyDegrees / 2 * pi / 180;
    const double depth = zFar - zNear;
    const double sine = std::sin(radians);
    if (depth == 0 || sine == 0 || aspect == 0) return identityMatrix();
    const double cotangent = std::cos(radians) / sine;
    const double rows[4][4] = {{cotangent / aspect, 0, 0, 0},
                               {0, cotangent, 0, 0},
                               {0, 0, -(zFar + zNear) / depth, -2 * zNear * zFar / depth},
                               {0, 0, -1, 0}};
    return fromRows(rows);
}

Matrix lookAtMatrix(double eyeX, double eyeY, double eyeZ, double centreX, double centreY,
                    double centreZ, double upX, double upY, double upZ) {
    // In float, as the desktop GLU does.
    auto normalise = [](float(&v)[3]) {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length == 0) return;
        for (float& c : v) c = c / length;
    };
    auto cross = [](const float(&a)[3], const float(&b)[3], float(&out)[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    float forward[3] = {static_cast<float>(centreX - eyeX), static_cast<float>(centreY - eyeY),
                        static_cast<float>(centreZ - eyeZ)};
    float up[3] = {static_cast<float>(upX), static_cast<float>(upY), static_cast<float>(upZ)};
    normalise(forward);
    float side[3];
    cross(forward, up, side);
    normalise(side);
    cross(side, forward, up);
    Matrix rotation = identityMatrix();
    for (int c = 0; c < 3; ++c) {
        rotation.m[c * 4 + 0] = side[c];
        rotation.m[c * 4 + 1] = up[c];
        rotation.m[c * 4 + 2] = -forward[c];
    }
    return multiply(rotation,
                    translationMatrix(static_cast<float>(-eyeX), static_cast<float>(-eyeY),
                                      static_cast<float>(-eyeZ)));
}

Vec4 transform(const Matrix& m, Vec4 v) {
    float out[4];
    for (int r = 0; r < 4; ++r) {
        float sum = m.at(r, 0) * v.x;
        sum = sum + m.at(r, 1) * v.y;
        sum = sum + m.at(r, 2) * v.z;
        sum = sum + m.at(r, 3) * v.w;
        out[r] = sum;
    }
    return {out[0], out[1], out[2], out[3]};
}

void assemble(unsigned mode, const std::vector<ClipVertex>& vertices, bool flat, Primitives& out) {
    const std::size_t n = vertices.size();
    auto segment = [&](std::size_t i, std::size_t j, std::size_t provoking) {
        std::array<ClipVertex, 2> s = {vertices[i], vertices[j]};
        if (flat) s[0].colour = s[1].colour = vertices[provoking].colour;
        out.segments.push_back(s);
    };
    auto polygon = [&](std::initializer_list<std::size_t> indices, std::size_t provoking) {
        for (std::size_t i : indices) {
            out.polygonVertices.push_back(vertices[i]);
            if (flat) out.polygonVertices.back().colour = vertices[provoking].colour;
        }
        out.polygonEnds.push_back(out.polygonVertices.size());
    };
    switch (mode) {
    case GL_LINES:
        for (std::size_t i = 0; i + 1 < n; i += 2) segment(i, i + 1, i + 1);
        break;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
        if (n < 2) break;
        for (std::size_t i = 0; i + 1 < n; ++i) segment(i, i + 1, i + 1);
        if (mode == GL_LINE_LOOP) segment(n - 1, 0, 0);
        break;
    case GL_TRIANGLES:
        for (std::size_t i = 0; i + 2 < n; i += 3) polygon({i, i + 1, i + 2}, i + 2);
        break;
    case GL_TRIANGLE_STRIP:
        for (std::size_t i = 0; i + 2 < n; ++i) polygon({i, i + 1, i + 2}, i + 2);
        break;
    case GL_TRIANGLE_FAN:
        for (std::size_t i = 1; i + 1 < n; ++i) polygon({0, i, i + 1}, i + 1);
        break;
    case GL_QUADS:
        for (std::size_t i = 0; i + 3 < n; i += 4) polygon({i, i + 1, i + 2, i + 3}, i + 3);
        break;
    case GL_POLYGON:
        if (n < 3) break;
        for (const ClipVertex& v : vertices) {
            out.polygonVertices.push_back(v);
            if (flat) out.polygonVertices.back().colour = vertices[0].colour;
        }
        out.polygonEnds.push_back(out.polygonVertices.size());
        break;
    default: break;
    }
}

namespace {
bool clipSegmentPlanes(ClipVertex& a, ClipVertex& b, double band) {
    const WideVertex wa = widen(a), wb = widen(b);
    double enter = 0, leave = 1;
    for (int k = 0; k < 6; ++k) {
        const double da = planeValue(wa, k, band), db = planeValue(wb, k, band);
        if (da < 0 && db < 0) return false;
        if (da < 0)
            enter = std::max(enter, da / (da - db));
        else if (db < 0)
            leave = std::min(leave, da / (da - db));
        if (enter > leave) return false;
    }
    if (enter > 0) a = narrow(lerp(wa, wb, enter));
    if (leave < 1) b = narrow(lerp(wa, wb, leave));
    return true;
}
} // namespace

bool clipSegment(ClipVertex& a, ClipVertex& b) { return clipSegmentPlanes(a, b, 1); }

bool clipSmoothSegment(ClipVertex& a, ClipVertex& b) {
    return clipSegmentPlanes(a, b, smoothLineClipBand);
}

void clipPolygon(std::vector<ClipVertex>& polygon) {
    // Most polygons lie wholly inside, and clipping would give them back as
    // they are: they are left so without widening or allocating.
    bool inside = polygon.size() >= 3;
    for (std::size_t i = 0; inside && i < polygon.size(); ++i) {
        const WideVertex v = widen(polygon[i]);
        for (int k = 0; k < 6 && inside; ++k) inside = planeValue(v, k) >= 0;
    }
    if (inside) return;
    std::vector<WideVertex> current, next;
    current.reserve(polygon.size() + 6);
    for (const ClipVertex& v : polygon) current.push_back(widen(v));
    for (int k = 0; k < 6 && !current.empty(); ++k) {
        next.clear();
        for (std::size_t i = 0; i < current.size(); ++i) {
            const WideVertex& from = current[i];
            const WideVertex& to = current[(i + 1) % current.size()];
            const double dFrom = planeValue(from, k), dTo = planeValue(to, k);
            if (dFrom >= 0) next.push_back(from);
            if ((dFrom >= 0) != (dTo >= 0)) next.push_back(lerp(from, to, dFrom / (dFrom - dTo)));
        }
        current.swap(next);
    }
    polygon.clear();
    if (current.size() < 3) return;
    for (const WideVertex& v : current) polygon.push_back(narrow(v));
}

void emitPolygon(const std::vector<ClipVertex>& polygon, std::vector<DrawVertex>& out) {
    if (polygon.size() < 3) return;
    // Clipping leaves w > 0 except where the polygon degenerates to the eye point.
    for (const ClipVertex& v : polygon)
        if (!(v.position.w > 0)) return;
    auto vertex = [&](const ClipVertex& v) {
        out.push_back(solidVertex(v, v.position.x / v.position.w, v.position.y / v.position.w));
    };
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
        vertex(polygon[0]);
        vertex(polygon[i]);
        vertex(polygon[i + 1]);
    }
}

float smoothLineHalfWidth(float width) { return width <= 1 ? 1.0f : 0.5f * width + 0.5f; }

namespace {
// A smooth line as the desktop's software renderers draw it: a rectangle
// around the segment, half a pixel longer at each end, whose corners carry
// the distances across and along with the w of their end, split into two
// triangles on one diagonal. Those renderers count window rows downwards:
// their left is the layer's right, which is why the diagonal runs from the
// start's left corner (rows counted upwards) to the end's right one.
void emitSmoothSegment(const ClipVertex& a, const ClipVertex& b, float width,
                       const Viewport& viewport, std::vector<DrawVertex>& out) {
    const double perX = 0.5 * viewport.width, perY = 0.5 * viewport.height;
    // The ends in pixels from the viewport's corner.
    const double x0 = (double(a.position.x) / a.position.w + 1) * perX;
    const double y0 = (double(a.position.y) / a.position.w + 1) * perY;
    const double x1 = (double(b.position.x) / b.position.w + 1) * perX;
    const double y1 = (double(b.position.y) / b.position.w + 1) * perY;
    const double length = std::hypot(x1 - x0, y1 - y0);
    const double dx = (x1 - x0) / length, dy = (y1 - y0) / length;
    const double halfWidth = smoothLineHalfWidth(width);
    const double halfLength = 0.5 * length + 0.5;
    // s pixels along from the start, `left` pixels to the left of the line.
    auto corner = [&](const ClipVertex& end, double s, double left) {
        const double px = x0 + s * dx - left * dy, py = y0 + s * dy + left * dx;
        return DrawVertex{static_cast<float>(px / perX - 1),
                          static_cast<float>(py / perY - 1),
                          end.position.w,
                          clampUnit(end.colour[0]),
                          clampUnit(end.colour[1]),
                          clampUnit(end.colour[2]),
                          clampUnit(end.colour[3]),
                          static_cast<float>(left),
                          static_cast<float>(s - 0.5 * length),
                          static_cast<float>(halfWidth),
                          static_cast<float>(halfLength)};
    };
    const DrawVertex startLeft = corner(a, -0.5, halfWidth);
    const DrawVertex startRight = corner(a, -0.5, -halfWidth);
    const DrawVertex endLeft = corner(b, length + 0.5, halfWidth);
    const DrawVertex endRight = corner(b, length + 0.5, -halfWidth);
    out.insert(out.end(), {startLeft, startRight, endRight, startLeft, endRight, endLeft});
}
} // namespace

void emitSegment(const ClipVertex& a, const ClipVertex& b, float width, bool smooth,
                 const Viewport& viewport, std::vector<DrawVertex>& out) {
    if (viewport.width <= 0 || viewport.height <= 0) return;
    if (!(a.position.w > 0 && b.position.w > 0)) return;
    const float ax = a.position.x / a.position.w, ay = a.position.y / a.position.w;
    const float bx = b.position.x / b.position.w, by = b.position.y / b.position.w;
    // Pixels per unit of normalised device coordinates, each way.
    const float perX = 0.5f * static_cast<float>(viewport.width);
    const float perY = 0.5f * static_cast<float>(viewport.height);
    const float dx = (bx - ax) * perX, dy = (by - ay) * perY;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length >= 1.0f / 1024)) return;

    if (smooth) {
        emitSmoothSegment(a, b, width, viewport, out);
        return;
    }
    const float whole = std::max(1.0f, std::round(width));
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float offsetX = xMajor ? 0 : 0.5f * whole / perX;
    const float offsetY = xMajor ? 0.5f * whole / perY : 0;
    const DrawVertex a0 = solidVertex(a, ax + offsetX, ay + offsetY);
    const DrawVertex a1 = solidVertex(a, ax - offsetX, ay - offsetY);
    const DrawVertex b0 = solidVertex(b, bx + offsetX, by + offsetY);
    const DrawVertex b1 = solidVertex(b, bx - offsetX, by - offsetY);
    out.insert(out.end(), {a0, a1, b0, a1, b1, b0});
}

} // namespace gl

#include "gl/Pipeline.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>

namespace gl {

namespace {
constexpr double pi = 3.14159265358979323846;
// Coverage is 1 everywhere for anything but a smooth line.
constexpr float solidHalfWidth = 65536.0f;
// The desktop's renderer clips smooth lines in x and y against twice the view
// volume, a band round the picture, and lets the rasteriser cut the rest; the
// ramp's perspective follows the ends of what is left.
constexpr double smoothLineClipBand = 2;
// Slices of a smooth line: at most this many, each spanning at most this
// ratio of w between its ends.
constexpr int maxSlices = 64;
constexpr double sliceRatio = 1.05;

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

DrawVertex toDraw(const ClipVertex& v, float ndcX, float ndcY, float across, float halfWidth) {
    return {ndcX,
            ndcY,
            clampUnit(v.colour[0]),
            clampUnit(v.colour[1]),
            clampUnit(v.colour[2]),
            clampUnit(v.colour[3]),
            across,
            halfWidth};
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
        std::vector<ClipVertex> p;
        p.reserve(indices.size());
        for (std::size_t i : indices) {
            p.push_back(vertices[i]);
            if (flat) p.back().colour = vertices[provoking].colour;
        }
        out.polygons.push_back(std::move(p));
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
        out.polygons.emplace_back(vertices);
        if (flat)
            for (ClipVertex& v : out.polygons.back()) v.colour = vertices[0].colour;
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
        out.push_back(
            toDraw(v, v.position.x / v.position.w, v.position.y / v.position.w, 0, solidHalfWidth));
    };
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
        vertex(polygon[0]);
        vertex(polygon[i]);
        vertex(polygon[i + 1]);
    }
}

namespace {
// A smooth line as the desktop's software renderers draw it: a rectangle
// around the segment, half a pixel longer at each end, whose coverage is a
// distance across the line and one along it, each from the rectangle's
// corners. Both are interpolated in perspective, with the w of each end, as
// any varying of those renderers: where the two ends lie at very different
// depths (the box's edges running away from the eye) the ramp leans towards
// the near end. The rectangle is cut into slices along the line, few enough
// that w hardly changes within one, and each slice into bands across, so that
// the backend's plain linear interpolation of one term gives the product of
// the two terms at every corner.
class SmoothLine {
public:
    // Those renderers count window rows downwards: their left is the
    // layer's right, which decides the diagonal the rectangle is split on.
    static constexpr double mirror = -1;
    SmoothLine(const ClipVertex& a, const ClipVertex& b, float width, const Viewport& viewport)
        : a_(a), b_(b) {
        perX_ = 0.5 * viewport.width;
        perY_ = 0.5 * viewport.height;
        x0_ = (double(a.position.x) / a.position.w + 1) * perX_;
        y0_ = (double(a.position.y) / a.position.w + 1) * perY_;
        const double x1 = (double(b.position.x) / b.position.w + 1) * perX_;
        const double y1 = (double(b.position.y) / b.position.w + 1) * perY_;
        length_ = std::hypot(x1 - x0_, y1 - y0_);
        dx_ = (x1 - x0_) / length_;
        dy_ = (y1 - y0_) / length_;
        halfWidth_ = smoothLineHalfWidth(width);
        halfLength_ = 0.5 * length_ + 0.5;
        qa_ = 1.0 / a.position.w;
        qb_ = 1.0 / b.position.w;
    }

    void emit(std::vector<DrawVertex>& out) const {
        const double t = halfWidth_;
        // Cuts across: the flat top of a line wider than one pixel apart from
        // its two ramps (the centre of a narrower one), where the along term
        // must scale the ramp; and the diagonal between the two triangles,
        // where the perspective interpolation of the distance across bends.
        // At most four band edges and the diagonal, in order.
        struct Cuts {
            double u[5];
            int n = 0;
            void add(double v) {
                int i = n++;
                for (; i > 0 && u[i - 1] > v; --i) u[i] = u[i - 1];
                u[i] = v;
            }
        };
        Cuts bands;
        for (double band : {-t, t}) bands.add(band);
        if (t > 1) {
            bands.add(-(t - 1));
            bands.add(t - 1);
        } else {
            bands.add(0);
        }
        std::vector<double> along = alongCuts();
        // The perspective moves the ramp by up to about h |qa - qb| / (qa +
        // qb) pixels; below a 64th of a pixel (a flake's outline, both ends
        // at about one depth) the distance across is taken as linear over the
        // whole rectangle, with no diagonal to follow.
        const bool bends = t * std::fabs(qa_ - qb_) > (qa_ + qb_) / 64;
        if (bends) {
            for (int j = 0; j < bands.n; ++j) {
                // Where the diagonal crosses a band's edge, for slices in
                // which the cuts across keep their order.
                const double f = 0.5 * (mirror * bands.u[j] / t + 1);
                if (f > 0 && f < 1) along.push_back(f);
            }
            std::sort(along.begin(), along.end());
        }
        for (std::size_t i = 0; i + 1 < along.size(); ++i) {
            const double f0 = along[i], f1 = along[i + 1];
            if (f1 - f0 < 1e-9) continue;
            // Away from the ends the along term is 1 and the bands are one.
            const bool whole = alongCoverage(f0) >= 1 && alongCoverage(f1) >= 1;
            Cuts u0;
            if (whole) {
                u0.add(-t);
                u0.add(t);
            } else {
                u0 = bands;
            }
            Cuts u1 = u0;
            if (bends) {
                u0.add(diagonal(f0));
                u1.add(diagonal(f1));
            }
            const double fm = 0.5 * (f0 + f1);
            for (int j = 0; j + 1 < u0.n; ++j) {
                if (u0.u[j + 1] - u0.u[j] < 1e-9 && u1.u[j + 1] - u1.u[j] < 1e-9) continue;
                const double um = 0.25 * (u0.u[j] + u0.u[j + 1] + u1.u[j] + u1.u[j + 1]);
                const bool flat = !whole && t > 1 && std::fabs(um) < t - 1;
                const bool first = mirror * um >= mirror * diagonal(fm);
                const DrawVertex c00 = corner(f0, u0.u[j], flat, first);
                const DrawVertex c10 = corner(f1, u1.u[j], flat, first);
                const DrawVertex c01 = corner(f0, u0.u[j + 1], flat, first);
                const DrawVertex c11 = corner(f1, u1.u[j + 1], flat, first);
                out.insert(out.end(), {c00, c10, c11, c00, c11, c01});
            }
        }
    }

private:
    // The depth term of perspective interpolation at a fraction f of the
    // rectangle's length (0 at the start's outer edge, 1 at the end's).
    double depth(double f) const { return qa_ * (1 - f) + qb_ * f; }

    // The distance along, from the middle, at fraction f.
    double along(double f) const { return halfLength_ * (-qa_ * (1 - f) + qb_ * f) / depth(f); }

    // The along term: a ramp over the pixel either side of each end, never
    // more than the length itself for lines shorter than a pixel.
    double alongCoverage(double f) const {
        const double ramp = std::min(1.0, std::max(0.0, halfLength_ - std::fabs(along(f))));
        return std::min(ramp, 2 * halfLength_ - 1);
    }

    // The distance across, at fraction f along and `left` pixels to the left
    // of the centre line. The rectangle is two triangles, split on the
    // diagonal from the start's left corner to the end's right one (in the
    // layer's rows, counted upwards); each interpolates its own corners.
    double acrossAt(double f, double left, bool first) const {
        const double t = halfWidth_, h = halfWidth_;
        const double u = mirror * left;
        const double n =
            first ? -qa_ * u / t + f * (qa_ - qb_) : (1 - f) * (qa_ - qb_) - qb_ * u / t;
        return h * n / depth(f);
    }

    // Where the along term changes slope, and more cuts where w changes much.
    std::vector<double> alongCuts() const {
        std::vector<double> cuts = {0, 1};
        const double c = halfLength_ - 1;
        if (c > 0) {
            // along(f) = -c and along(f) = c, solved for f.
            const double start = qa_ / (halfLength_ * (qa_ + qb_) + c * (qb_ - qa_));
            const double end =
                qa_ * (2 * halfLength_ - 1) / (halfLength_ * (qa_ + qb_) - c * (qb_ - qa_));
            cuts.insert(cuts.end(), {start, end});
        } else {
            cuts.push_back(qa_ * halfLength_ / (halfLength_ * (qa_ + qb_)));
        }
        const double ratio = std::max(qa_, qb_) / std::min(qa_, qb_);
        const int slices = std::min(
            maxSlices, static_cast<int>(std::ceil(std::log(ratio) / std::log(sliceRatio))));
        for (int k = 1; k < slices; ++k) {
            // Equal steps of w's ratio, mapped back to fractions of the length.
            const double q = qa_ * std::pow(qb_ / qa_, double(k) / slices);
            cuts.push_back((q - qa_) / (qb_ - qa_));
        }
        std::sort(cuts.begin(), cuts.end());
        std::vector<double> kept;
        for (double f : cuts)
            if (f >= 0 && f <= 1 && (kept.empty() || f - kept.back() > 1e-9)) kept.push_back(f);
        return kept;
    }

    // The diagonal's distance to the left of the centre line at fraction f.
    double diagonal(double f) const { return mirror * halfWidth_ * (2 * f - 1); }

    DrawVertex corner(double f, double u, bool flat, bool first) const {
        const double s = f * (length_ + 1) - 0.5; // pixels from the start
        const double px = x0_ + s * dx_ - u * dy_, py = y0_ + s * dy_ + u * dx_;
        const double k = std::min(1.0, std::max(0.0, s / length_));
        std::array<float, 4> colour;
        for (int i = 0; i < 4; ++i)
            colour[i] = static_cast<float>(a_.colour[i] + k * (b_.colour[i] - a_.colour[i]));
        const double coverage = alongCoverage(f);
        // flat: coverage alone; otherwise the across ramp scaled by it.
        const double across = flat ? 0 : coverage * acrossAt(f, u, first);
        const double halfWidth = flat ? coverage : coverage * halfWidth_;
        ClipVertex c{{}, colour};
        return toDraw(c, static_cast<float>(px / perX_ - 1), static_cast<float>(py / perY_ - 1),
                      static_cast<float>(across), static_cast<float>(halfWidth));
    }

    ClipVertex a_, b_;
    double perX_, perY_, x0_, y0_, length_, dx_, dy_, halfWidth_, halfLength_, qa_, qb_;
};
} // namespace

float smoothLineHalfWidth(float width) { return width <= 1 ? 1.0f : 0.5f * width + 0.5f; }

float smoothLineCoverage(float across, float halfWidth) {
    return clampUnit(halfWidth - std::fabs(across));
}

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
        SmoothLine(a, b, width, viewport).emit(out);
        return;
    }
    const float whole = std::max(1.0f, std::round(width));
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float offsetX = xMajor ? 0 : 0.5f * whole / perX;
    const float offsetY = xMajor ? 0.5f * whole / perY : 0;
    const DrawVertex a0 = toDraw(a, ax + offsetX, ay + offsetY, 0, solidHalfWidth);
    const DrawVertex a1 = toDraw(a, ax - offsetX, ay - offsetY, 0, solidHalfWidth);
    const DrawVertex b0 = toDraw(b, bx + offsetX, by + offsetY, 0, solidHalfWidth);
    const DrawVertex b1 = toDraw(b, bx - offsetX, by - offsetY, 0, solidHalfWidth);
    out.insert(out.end(), {a0, a1, b0, a1, b1, b0});
}

} // namespace gl

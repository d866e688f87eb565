/*
 * Vector arithmetic for points, directions and colours, widened to double and rounded to float
 * only on storing. length underlies normalise and angleBetween, and planeNormal combines cross
 * with normalise. Degenerate input takes a fixed fallback instead of a division by zero.
 */
#include "math/Vector3.h"

#include <cmath>

namespace {
constexpr double tinyMagnitude = 0.00001;
}

double Vector3::length() const {
    // Widening first keeps the squares of large floats from overflowing.
    const double dx = x, dy = y, dz = z;
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

Vector3 Vector3::normalise() {
    const double l = length();
    // A NaN length fails this test, so NaN components stay NaN instead of turning into the x axis.
    if (l < tinyMagnitude) {
        *this = xAxis;
    } else {
        x = static_cast<float>(x / l);
        y = static_cast<float>(y / l);
        z = static_cast<float>(z / l);
    }
    return *this;
}

Vector3 Vector3::operator/=(float s) {
    // Only a magnitude known to be small is skipped: NaN still divides.
    if (std::fabs(static_cast<double>(s)) < tinyMagnitude) return *this;
    const double d = s;
    x = static_cast<float>(x / d);
    y = static_cast<float>(y / d);
    z = static_cast<float>(z / d);
    return *this;
}

Vector3 operator+(const Vector3& a, const Vector3& b) {
    return {static_cast<float>(double(a.x) + b.x), static_cast<float>(double(a.y) + b.y),
            static_cast<float>(double(a.z) + b.z)};
}

Vector3 operator-(const Vector3& a, const Vector3& b) {
    return {static_cast<float>(double(a.x) - b.x), static_cast<float>(double(a.y) - b.y),
            static_cast<float>(double(a.z) - b.z)};
}

Vector3 operator*(float s, const Vector3& v) {
    const double d = s;
    return {static_cast<float>(d * v.x), static_cast<float>(d * v.y), static_cast<float>(d * v.z)};
}

double dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {static_cast<float>(double(a.y) * b.z - double(a.z) * b.y),
            static_cast<float>(double(a.z) * b.x - double(a.x) * b.z),
            static_cast<float>(double(a.x) * b.y - double(a.y) * b.x)};
}

double angleBetween(const Vector3& a, const Vector3& b) {
    const float la = static_cast<float>(a.length());
    const float lb = static_cast<float>(b.length());
    // Tested after rounding to float, so the divisor below cannot be zero.
    if (la == 0 || lb == 0) return 0;
    double c = dot(a, b) / (double(la) * lb);
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
    if (c < -1) {
        c = -1;
    } else if (c > 1) {
        c = 1;
    }
    return std::acos(c);
}

Vector3 planeNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    Vector3 n = cross(p1 - p0, p2 - p0);
    // Must precede normalise, which would turn a zero vector into the x axis. The points (0,0,0),
    // (1,0,0), (0,1,0) give (0,0,1); swapping the last two gives (0,0,-1).
    if (n.x == 0 && n.y == 0 && n.z == 0) n = zAxis;
    n.normalise();
    return n;
}

/*
 * Converts an angle and axis into a rotation matrix with the axis-angle formula; the shorter
 * overload only supplies the cosine and sine.
 */
#include "math/Spin.h"

#include <cmath>

Spin::Spin(float angle_, const Vector3& axis_) : angle(angle_), axis(axis_) { axis.normalise(); }

Spin Spin::turnAxis(const Matrix4& m) {
    // Column 3 of m is added too, so the axis stays a pure direction only if m has no translation.
    axis = transformPoint(m, axis);
    return *this;
}

Matrix4 rotationMatrix(const Spin& spin) {
    if (spin.angle == 0) return Matrix4();
    return rotationMatrix(spin, std::cos(double(spin.angle)), std::sin(double(spin.angle)));
}

Matrix4 rotationMatrix(const Spin& spin, double c, double s) {
    Matrix4 r;
    if (spin.angle == 0) return r;
    const double t = 1 - c;
    const double x = spin.axis.x, y = spin.axis.y, z = spin.axis.z;
    // Products are kept in double and rounded once, per element.
    auto f = [](double v) { return static_cast<float>(v); };
    // With axis (0, 0, 1), c = 0 and s = 1, m[4] is 1 and m[1] is -1: x turns to y.
    r.m[0] = f(c + t * x * x);
    r.m[1] = f(t * x * y - s * z);
    r.m[2] = f(t * x * z + s * y);
    r.m[4] = f(t * x * y + s * z);
    r.m[5] = f(c + t * y * y);
    r.m[6] = f(t * y * z - s * x);
    r.m[8] = f(t * x * z - s * y);
    r.m[9] = f(t * y * z + s * x);
    r.m[10] = f(c + t * z * z);
    return r;
}

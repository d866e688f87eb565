#pragma once

// Three single-precision components for points, directions and colours
// (red, green, blue in x, y, z). z is up in the scene.
//
// Precision: every operation computes in double precision from the stored
// floats and rounds once, when a result is stored into a component. length,
// dot and angleBetween return their double value unrounded.
struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    double length() const;
    // Scales to unit length; a vector shorter than 0.00001 becomes (1, 0, 0).
    // Returns the new value.
    Vector3 normalise();
    // Divides every component by s; a no-op when |s| < 0.00001.
    // Returns the value afterwards.
    Vector3 operator/=(float s);
};

// Exact: equal when each component compares equal as a float, so 0 equals
// -0 and a NaN component makes a vector unequal even to itself.
constexpr bool operator==(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
constexpr bool operator!=(const Vector3& a, const Vector3& b) { return !(a == b); }

inline constexpr Vector3 zeroVector{0, 0, 0};
inline constexpr Vector3 xAxis{1, 0, 0};
inline constexpr Vector3 yAxis{0, 1, 0};
inline constexpr Vector3 zAxis{0, 0, 1}; // up; flakes fall along its negative

Vector3 operator+(const Vector3& a, const Vector3& b);
Vector3 operator-(const Vector3& a, const Vector3& b);
Vector3 operator*(float s, const Vector3& v);
double dot(const Vector3& a, const Vector3& b);
Vector3 cross(const Vector3& a, const Vector3& b); // a is the left factor
// Radians in [0, pi]; 0 when either vector has zero length. The lengths are
// rounded to single precision and the cosine clamped into [-1, 1], so parallel
// and opposite vectors give exactly 0 and pi.
double angleBetween(const Vector3& a, const Vector3& b);
// The unit normal of the plane through three points, by the right-hand rule
// (counter-clockwise seen from its tip); (0, 0, 1) when the points are on one
// line or coincide.
Vector3 planeNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2);

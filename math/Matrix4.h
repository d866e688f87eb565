#pragma once

#include "math/Vector3.h"

// A 4x4 transform.
// - Storage is row-major: element (row r, column c) is m[4r + c].
// - Matrices apply to column vectors, p' = M * (p, 1); column 3 holds the
//   translation, the upper-left 3x3 rotation and scale.
// - Stored in single precision; every sum of products is accumulated in double
//   precision and rounded once when stored.
// - Default-made matrices are the identity.
struct Matrix4 {
    float m[16];

    Matrix4() { setIdentity(); }
    // The 16 values column by column: a1..a4 are column 0 (rows 0..3), and so on.
    Matrix4(float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
            float a9, float a10, float a11, float a12, float a13, float a14, float a15, float a16);

    void set(float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
             float a9, float a10, float a11, float a12, float a13, float a14, float a15, float a16);
    void setIdentity();
    Vector3 column(int c) const;             // rows 0..2 of column c (0..3, unchecked)
    void setColumn(int c, const Vector3& v); // rows 0..2; row 3 is left alone
    double scaleFactor() const;              // length of column 0
    void translate(const Vector3& v);        // adds v to column 3
    Matrix4& operator*=(const Matrix4& b);   // this = this * b; b acts first, in the local frame
    // The transpose: read as an array it is the column-major layout OpenGL expects.
    Matrix4 transposed() const;
};

// The affine product: rows 0..2 are computed, row 3 is always (0, 0, 0, 1).
Matrix4 operator*(const Matrix4& a, const Matrix4& b);
// Rows 0..2 of m applied to (v, 1); row 3 is ignored, there is no divide by w.
Vector3 transformPoint(const Matrix4& m, const Vector3& v);

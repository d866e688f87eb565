/*
 * Builds, edits and multiplies affine transforms stored as sixteen row-major floats. Input values
 * arrive column by column and are rearranged once, in set(), so the rest of the code can index by
 * row and column. A product and a transformed point use only the top three rows of their left
 * matrix, which is why its bottom row has no effect on either.
 */
#include "math/Matrix4.h"

#include <utility>

Matrix4::Matrix4(float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
                 float a9, float a10, float a11, float a12, float a13, float a14, float a15,
                 float a16) {
    set(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16);
}

void Matrix4::set(float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
                  float a9, float a10, float a11, float a12, float a13, float a14, float a15,
                  float a16) {
    const float columns[16] = {a1, a2,  a3,  a4,  a5,  a6,  a7,  a8,
                               a9, a10, a11, a12, a13, a14, a15, a16};
    // For example a13, the first value of column 3, is columns[12] and lands in m[3], the x
    // translation.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) m[4 * r + c] = columns[4 * c + r];
    }
}

void Matrix4::setIdentity() {
    // The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Vector3 Matrix4::column(int c) const { return {m[c], m[4 + c], m[8 + c]}; }

void Matrix4::setColumn(int c, const Vector3& v) {
    m[c] = v.x;
    m[4 + c] = v.y;
    m[8 + c] = v.z;
}

// Equals the overall scale only while the three axes are scaled alike.
double Matrix4::scaleFactor() const { return column(0).length(); }

// The offset is added unrotated, as if a translation were multiplied on from the left.
void Matrix4::translate(const Vector3& v) { setColumn(3, column(3) + v); }

Matrix4& Matrix4::operator*=(const Matrix4& b) {
    *this = *this * b; // through a fresh matrix, so a *= a is right
    return *this;
}

Matrix4 Matrix4::transposed() const {
    Matrix4 t(*this);
    for (int r = 1; r < 4; ++r) {
        // Stops short of the diagonal: visiting both halves would swap each pair twice and undo
        // the transpose.
        for (int c = 0; c < r; ++c) std::swap(t.m[4 * r + c], t.m[4 * c + r]);
    }
    return t;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    // Starts as the identity, which supplies row 3, since the loop below ends at row 2.
    Matrix4 p;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += double(a.m[4 * i + k]) * b.m[4 * k + j];
            p.m[4 * i + j] = static_cast<float>(sum);
        }
    }
    return p;
}

Vector3 transformPoint(const Matrix4& m, const Vector3& v) {
    const float* e = m.m;
    return {
        static_cast<float>(double(e[0]) * v.x + double(e[1]) * v.y + double(e[2]) * v.z + e[3]),
        static_cast<float>(double(e[4]) * v.x + double(e[5]) * v.y + double(e[6]) * v.z + e[7]),
        static_cast<float>(double(e[8]) * v.x + double(e[9]) * v.y + double(e[10]) * v.z + e[11])};
}

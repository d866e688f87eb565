/*
 * Checks Vector3 and Matrix4 values in tests element by element. Each macro opens a scoped trace
 * holding the source text of both arguments, then calls an inline function that runs the EXPECT
 * checks, so a failure shows the caller's expressions as well as the element. The checks are
 * non-fatal: one mismatch does not hide the next, and the test carries on.
 */
#pragma once

// Printers and comparisons for the math types, shared by every test.

#include <gtest/gtest.h>

#include <ostream>

#include "NamedCases.h"
#include "math/Matrix4.h"
#include "math/Vector3.h"

constexpr double pi = 3.14159265358979323846;

// Failure messages show the components instead of raw bytes.
inline void PrintTo(const Vector3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

// Compares with ==, so 0.0 equals -0.0, and a NaN fails even against itself.
inline void expectVec3Eq(const Vector3& actual, const Vector3& expected) {
    EXPECT_EQ(actual.x, expected.x) << "x";
    EXPECT_EQ(actual.y, expected.y) << "y";
    EXPECT_EQ(actual.z, expected.z) << "z";
}

// The tolerance is absolute and applies to each axis alone: with 0.1, a vector off by 0.09 on all
// three passes, though it lies about 0.156 away.
inline void expectVec3Near(const Vector3& actual, const Vector3& expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

inline void expectMatrixEq(const Matrix4& actual, const Matrix4& expected) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(actual.m[i], expected.m[i])
            << "element " << i << " (row " << i / 4 << ", column " << i % 4 << ")";
    }
}

// Bit-exact, component by component, naming the component that differs.
#define EXPECT_VEC3_EQ(actual, expected)                                                           \
    do {                                                                                           \
        SCOPED_TRACE(#actual " == " #expected);                                                    \
        expectVec3Eq((actual), (expected));                                                        \
    } while (0)

// The do/while (0) makes the macro a single statement, usable in an unbraced if/else, and its
// block ends the trace, so later failures do not carry it.
#define EXPECT_VEC3_NEAR(actual, expected, tolerance)                                              \
    do {                                                                                           \
        SCOPED_TRACE(#actual " ~ " #expected);                                                     \
        expectVec3Near((actual), (expected), (tolerance));                                         \
    } while (0)

#define EXPECT_MATRIX_EQ(actual, expected)                                                         \
    do {                                                                                           \
        SCOPED_TRACE(#actual " == " #expected);                                                    \
        expectMatrixEq((actual), (expected));                                                      \
    } while (0)

// The matrices of glOrtho, gluPerspective, gluLookAt, glRotatef and products
// of them, against values worked out by hand from the reference pages'
// formulas.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include "gl/Layer.h"

namespace {
using gl::Matrix;

// Row-major literal, as matrices are written on paper.
struct Rows {
    float r[4][4];
};

void expectMatrix(const Rows& expected, const Matrix& actual, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected.r[r][c], actual.at(r, c), tolerance)
                << "row " << r << ", column " << c;
}

class MatrixEntryPoints : public ::testing::Test {
protected:
    void SetUp() override { gl::currentContext() = gl::Context(); }
    const Matrix& modelview() { return gl::currentContext().modelview(); }
    const Matrix& projection() { return gl::currentContext().projection(); }
};

TEST_F(MatrixEntryPoints, OrthoScalesTheBoxOntoTheCube) {
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 4, 0, 2, 1, 3); // every entry is exact in binary
    expectMatrix({{{0.5f, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, -1, -2}, {0, 0, 0, 1}}}, projection(),
                 0);
    glLoadIdentity();
    // The program's view from above: x and y over the box, z its whole height.
    glOrtho(-20, 20, -15, 15, -100, 100);
    expectMatrix({{{0.05f, 0, 0, 0}, {0, 1.0f / 15, 0, 0}, {0, 0, -0.01f, 0}, {0, 0, 0, 1}}},
                 projection(), 1e-8f);
}

TEST_F(MatrixEntryPoints, PerspectiveFromFieldOfViewAspectAndPlanes) {
    glMatrixMode(GL_PROJECTION);
    // 90 degrees: cot(45) = 1; (f + n) / (n - f) = -2, 2fn / (n - f) = -3.
    gluPerspective(90, 2, 1, 3);
    expectMatrix({{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -3}, {0, 0, -1, 0}}}, projection(),
                 1e-6f);
    glLoadIdentity();
    // 60 degrees: cot(30) = sqrt(3) = 1.7320508; 100.1 / 99.9; 20 / 99.9.
    gluPerspective(60, 4.0 / 3.0, 0.1, 100);
    expectMatrix({{{1.2990381f, 0, 0, 0},
                   {0, 1.7320508f, 0, 0},
                   {0, 0, -1.0020020f, -0.2002002f},
                   {0, 0, -1, 0}}},
                 projection(), 1e-6f);
}

TEST_F(MatrixEntryPoints, DegeneratePerspectiveLeavesTheMatrixAlone) {
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 4, 0, 2, 1, 3);
    const Matrix before = projection();
    gluPerspective(45, 1, 5, 5); // near == far
    gluPerspective(45, 0, 1, 5); // aspect 0
    gluPerspective(0, 1, 1, 5);  // no field of view
    for (int i = 0; i < 16; ++i) EXPECT_EQ(before.m[i], projection().m[i]) << i;
}

TEST_F(MatrixEntryPoints, LookAtRotatesTheViewOntoMinusZAndMovesTheEyeToTheOrigin) {
    // Along -z already: only the translation by -eye remains.
    gluLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    expectMatrix({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -5}, {0, 0, 0, 1}}}, modelview(), 0);
    glLoadIdentity();
    // Looking along +y with z up: side = y x z = x, up' = x x y = z, rows
    // (side, up', -forward), then the eye at (0, -10, 0) moves to the origin.
    gluLookAt(0, -10, 0, 0, 0, 0, 0, 0, 1);
    expectMatrix({{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, -10}, {0, 0, 0, 1}}}, modelview(), 0);
}

TEST_F(MatrixEntryPoints, RotationsTurnCounterClockwiseAboutTheNormalisedAxis) {
    glRotatef(90, 0, 0, 2); // a quarter turn about z: x -> y, y -> -x
    expectMatrix({{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, modelview(), 1e-7f);
    glLoadIdentity();
    glRotatef(120, 1, 1, 1); // a third of a turn about the diagonal: x -> y -> z -> x
    expectMatrix({{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}}, modelview(), 1e-6f);
    glLoadIdentity();
    glRotatef(30, 0, 0, 0); // no axis: nothing turns
    expectMatrix({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, modelview(), 0);
}

TEST_F(MatrixEntryPoints, EachCallMultipliesOnTheRightSoTheLastIsAppliedFirst) {
    // T(1, 2, 3) S(2): (1, 1, 1) -> (2, 2, 2) -> (3, 4, 5).
    glTranslatef(1, 2, 3);
    glScalef(2, 2, 2);
    expectMatrix({{{2, 0, 0, 1}, {0, 2, 0, 2}, {0, 0, 2, 3}, {0, 0, 0, 1}}}, modelview(), 0);
    glLoadIdentity();
    // S(2) T(1, 2, 3): (1, 1, 1) -> (2, 3, 4) -> (4, 6, 8).
    glScalef(2, 2, 2);
    glTranslatef(1, 2, 3);
    expectMatrix({{{2, 0, 0, 2}, {0, 2, 0, 4}, {0, 0, 2, 6}, {0, 0, 0, 1}}}, modelview(), 0);
    glLoadIdentity();
    // T(5, 0, 0) R(90 about z): x -> y, then moved: (1, 0, 0) -> (5, 1, 0).
    glTranslatef(5, 0, 0);
    glRotatef(90, 0, 0, 1);
    const gl::Vec4 p = gl::transform(modelview(), {1, 0, 0, 1});
    EXPECT_NEAR(5, p.x, 1e-6);
    EXPECT_NEAR(1, p.y, 1e-6);
    EXPECT_EQ(0, p.z);
    EXPECT_EQ(1, p.w);
}

TEST_F(MatrixEntryPoints, MultMatrixTakesColumnMajorOrder) {
    // Columns: the fourth holds the translation (7, 8, 9).
    const GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    glMultMatrixf(m);
    expectMatrix({{{1, 0, 0, 7}, {0, 1, 0, 8}, {0, 0, 1, 9}, {0, 0, 0, 1}}}, modelview(), 0);
}

TEST_F(MatrixEntryPoints, StacksArePerModeAndBounded) {
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 0, 0);
    glPushMatrix();
    glTranslatef(0, 1, 0);
    glMatrixMode(GL_PROJECTION);
    glScalef(3, 3, 3);
    glPopMatrix(); // the projection stack has one matrix: refused
    EXPECT_EQ(3, projection().at(0, 0));
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(1, modelview().at(1, 3));
    glPopMatrix();
    EXPECT_EQ(1, modelview().at(0, 3));
    EXPECT_EQ(0, modelview().at(1, 3));

    for (int i = 0; i < 40; ++i) glPushMatrix();
    EXPECT_EQ(gl::Context::stackDepth, gl::currentContext().depth(GL_MODELVIEW));
    EXPECT_EQ(1u, gl::currentContext().depth(GL_PROJECTION));
    glMatrixMode(GL_TEXTURE); // not kept by the layer: the mode stays
    glTranslatef(0, 0, 4);
    EXPECT_EQ(4, modelview().at(2, 3));
}
} // namespace

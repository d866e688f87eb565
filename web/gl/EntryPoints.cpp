// The OpenGL and GLU entry points the program calls, on the layer's context.
// Signatures come from the system's own headers, so a mismatch fails to build.
#include <GL/gl.h>
#include <GL/glu.h>

#include "gl/Layer.h"

namespace gl {
// Constructed on the first call, with no backend, and shared by all the entry points from then on.
Context& currentContext() {
    static Context context;
    return context;
}
} // namespace gl

namespace {
gl::Context& context() { return gl::currentContext(); }
} // namespace

void glMatrixMode(GLenum mode) { context().matrixMode(mode); }
void glLoadIdentity() { context().loadIdentity(); }
// Both sides hold columns one after another, so the 16 floats are copied without transposing.
void glMultMatrixf(const GLfloat* m) {
    gl::Matrix matrix;
    for (int i = 0; i < 16; ++i) matrix.m[i] = m[i];
    context().multiplyMatrix(matrix);
}
void glPushMatrix() { context().pushMatrix(); }
void glPopMatrix() { context().popMatrix(); }
// The new matrix goes on the right, so the last call acts on a vertex first: translating by 1 and
// then scaling by 2 takes x = 3 to 6, then to 7.
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    context().multiplyMatrix(gl::translationMatrix(x, y, z));
}
// The angle is in degrees; an axis of length zero yields the identity and leaves the top as it
// was.
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    context().multiplyMatrix(gl::rotationMatrix(angle, x, y, z));
}
void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    context().multiplyMatrix(gl::scalingMatrix(x, y, z));
}
// Left 0 and right 4 give x a scale of 0.5 and an offset of -1, so x = 4 lands on 1.
void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
             GLdouble zFar) {
    context().multiplyMatrix(gl::orthoMatrix(left, right, bottom, top, zNear, zFar));
}
// fovy is the full vertical angle, halved inside perspectiveMatrix.
void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    context().multiplyMatrix(gl::perspectiveMatrix(fovy, aspect, zNear, zFar));
}
// The up vector need not be perpendicular to the view: lookAtMatrix rebuilds it from the side
// vector.
void gluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centreX, GLdouble centreY,
               GLdouble centreZ, GLdouble upX, GLdouble upY, GLdouble upZ) {
    context().multiplyMatrix(
        gl::lookAtMatrix(eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ));
}

void glBegin(GLenum mode) { context().begin(mode); }
void glEnd() { context().end(); }
// Vertices are stored in float, as the desktop pipeline stores them.
void glVertex3d(GLdouble x, GLdouble y, GLdouble z) {
    context().vertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { context().vertex(x, y, z); }
// Alpha goes back to 1, whatever an earlier glColor4f set.
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { context().colour(r, g, b, 1); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { context().colour(r, g, b, a); }
// Nothing is lit (the program never enables lighting), so normals and
// materials have no effect.
void glNormal3f(GLfloat, GLfloat, GLfloat) {}
void glMaterialfv(GLenum, GLenum, const GLfloat*) {}

void glEnable(GLenum capability) { context().enable(capability, true); }
void glDisable(GLenum capability) { context().enable(capability, false); }
void glBlendFunc(GLenum source, GLenum destination) {
    context().blendFunction(source, destination);
}
// The width is in the program's pixels; the context applies the line scale.
void glLineWidth(GLfloat width) { context().lineWidth(width); }
void glShadeModel(GLenum model) { context().shadeModel(model); }
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    context().viewport(x, y, width, height);
}
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    context().clearColour(r, g, b, a);
}
// Without the colour bit the call does nothing, and the pending batch carries on.
void glClear(GLbitfield mask) { context().clear(mask); }
void glFlush() { context().flush(); }

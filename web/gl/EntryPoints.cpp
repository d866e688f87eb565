// The OpenGL and GLU entry points the program calls, on the layer's context.
// Signatures come from the system's own headers, so a mismatch fails to build.
#include <GL/gl.h>
#include <GL/glu.h>

#include "gl/Layer.h"

namespace webgl {
Context& currentContext() {
    static Context context;
    return context;
}
} // namespace webgl

namespace {
webgl::Context& gl() { return webgl::currentContext(); }
} // namespace

void glMatrixMode(GLenum mode) { gl().matrixMode(mode); }
void glLoadIdentity() { gl().loadIdentity(); }
void glMultMatrixf(const GLfloat* m) {
    webgl::Matrix matrix;
    for (int i = 0; i < 16; ++i) matrix.m[i] = m[i];
    gl().multiplyMatrix(matrix);
}
void glPushMatrix() { gl().pushMatrix(); }
void glPopMatrix() { gl().popMatrix(); }
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    gl().multiplyMatrix(webgl::translationMatrix(x, y, z));
}
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    gl().multiplyMatrix(webgl::rotationMatrix(angle, x, y, z));
}
void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    gl().multiplyMatrix(webgl::scalingMatrix(x, y, z));
}
void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
             GLdouble zFar) {
    gl().multiplyMatrix(webgl::orthoMatrix(left, right, bottom, top, zNear, zFar));
}
void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    gl().multiplyMatrix(webgl::perspectiveMatrix(fovy, aspect, zNear, zFar));
}
void gluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centreX, GLdouble centreY,
               GLdouble centreZ, GLdouble upX, GLdouble upY, GLdouble upZ) {
    gl().multiplyMatrix(
        webgl::lookAtMatrix(eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ));
}

void glBegin(GLenum mode) { gl().begin(mode); }
void glEnd() { gl().end(); }
// Vertices are stored in float, as the desktop pipeline stores them.
void glVertex3d(GLdouble x, GLdouble y, GLdouble z) {
    gl().vertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { gl().vertex(x, y, z); }
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { gl().colour(r, g, b, 1); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { gl().colour(r, g, b, a); }
// Nothing is lit (the program never enables lighting), so normals and
// materials have no effect.
void glNormal3f(GLfloat, GLfloat, GLfloat) {}
void glMaterialfv(GLenum, GLenum, const GLfloat*) {}

void glEnable(GLenum capability) { gl().enable(capability, true); }
void glDisable(GLenum capability) { gl().enable(capability, false); }
void glBlendFunc(GLenum source, GLenum destination) { gl().blendFunction(source, destination); }
void glLineWidth(GLfloat width) { gl().lineWidth(width); }
void glShadeModel(GLenum model) { gl().shadeModel(model); }
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    gl().viewport(x, y, width, height);
}
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) { gl().clearColour(r, g, b, a); }
void glClear(GLbitfield mask) { gl().clear(mask); }
void glFlush() { gl().flush(); }

#include <GL/gl.h>

#include "flake/Flake.h"
#include "flake/GLColour.h"

namespace {
float clampUnit(float c) { return c < 0 ? 0.0f : (c > 1 ? 1.0f : c); }

void sendVertex(const Vector3& v) { glVertex3d(v.x, v.y, v.z); }

// The face normal in the flake's frame, from its first three vertices.
Vector3 faceNormal(const Flake& flake) {
    Vector3 n = zeroVector;
    if (flake.vertexCount() >= 3) {
        const Vector3 p0 = flake.vertex(0);
        n = cross(flake.vertex(1) - p0, flake.vertex(2) - p0);
    }
    if (n.x == 0 && n.y == 0 && n.z == 0) n = zAxis;
    n.normalise();
    return n;
}
} // namespace

void setGLColour(Vector3 colour, float alpha) {
    glColor4f(clampUnit(colour.x), clampUnit(colour.y), clampUnit(colour.z), alpha);
}

void setGLMaterial(Vector3 colour) {
    const GLfloat material[4] = {clampUnit(colour.x), clampUnit(colour.y), clampUnit(colour.z),
                                 1.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
}

void Flake::draw() const {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixf(transform.transposed().m);
    const Vector3 normal = faceNormal(*this);

    if (paint->filled) {
        setGLColour(fillColour(), 0.9f);
        setGLMaterial(fillColour());
        glNormal3f(normal.x, normal.y, normal.z);
        glBegin(GL_TRIANGLE_FAN);
        glVertex3d(0, 0, 0); // the fan's centre is the local origin the outline is centred on
        for (const Vector3& v : vertices) sendVertex(v);
        // An empty outline has no first vertex to close on: the fan stays empty.
        if (!vertices.empty()) sendVertex(vertices.front());
        glEnd();
    }
    if (paint->edged) {
        setGLColour(edgeColour(), 1.0f);
        setGLMaterial(edgeColour());
        glEnable(GL_LINE_SMOOTH);
        // OpenGL refuses widths <= 0 and would keep whatever width came before,
        // so an unrandomised paint (width 0) is drawn at the default 1 pixel.
        glLineWidth(paint->edgeWidth > 0 ? paint->edgeWidth : 1.0f);
        glBegin(GL_LINE_LOOP);
        for (const Vector3& v : vertices) sendVertex(v);
        glEnd();
    }
    glPopMatrix();
}

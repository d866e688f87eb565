#include <GL/gl.h>

#include "flake/Flake.h"
#include "flake/GLColour.h"

namespace {
float clampUnit(float c) { return c < 0 ? 0.0f : (c > 1 ? 1.0f : c); }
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

    if (paint.filled) {
        setGLColour(fillColour(), 0.9f);
        setGLMaterial(fillColour());
        const Vector3 normal = faceNormal(); // only the fill issues it
        glNormal3f(normal.x, normal.y, normal.z);
        glBegin(GL_TRIANGLE_FAN);
        glVertex3d(0, 0, 0); // the fan's centre is the local origin the outline is centred on
        for (const Vector3& v : vertices) glVertex3d(v.x, v.y, v.z);
        // An empty outline has no first vertex to close on: the fan stays empty.
        if (!vertices.empty())
            glVertex3d(vertices.front().x, vertices.front().y, vertices.front().z);
        glEnd();
    }
    if (paint.edged) {
        setGLColour(edgeColour(), 1.0f);
        setGLMaterial(edgeColour());
        glEnable(GL_LINE_SMOOTH);
        // OpenGL refuses widths <= 0 and would keep whatever width came before,
        // so an unrandomised paint (width 0) is drawn at the default 1 pixel.
        glLineWidth(paint.edgeWidth > 0 ? paint.edgeWidth : 1.0f);
        glBegin(GL_LINE_LOOP);
        for (const Vector3& v : vertices) glVertex3d(v.x, v.y, v.z);
        glEnd();
    }
    glPopMatrix();
}

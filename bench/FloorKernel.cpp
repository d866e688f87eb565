/*
 * Runs a flake step on a ring of flat records: retire the oldest, top up with new flakes, then
 * move, draw and filter the records. Index 0 is the oldest, because new records go in at the end
 * and the filter keeps their order. Flake objects serve only to make records.
 */
#include "FloorKernel.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "field/FieldSettings.h"
#include "field/FlakeField.h"
#include "flake/Flake.h"
#include "flake/GLColour.h"

namespace {

FloorKernel::Record recordOf(const Flake& f) {
    // The vertex array has a fixed size, so a longer outline ends the program instead of
    // overrunning it.
    if (f.vertexCount() > static_cast<int>(FloorKernel::maxVertices)) {
        std::fprintf(stderr, "FloorKernel: a flake of %d vertices\n", f.vertexCount());
        std::abort();
    }
    FloorKernel::Record r{};
    r.transform = f.transform;
    r.spin = f.spin;
    r.c = std::cos(double(f.spin.angle));
    r.s = std::sin(double(f.spin.angle));
    r.spinMatrix = f.spinMatrix;
    r.precessionMatrix = f.precessionMatrix;
    r.radius = f.radius;
    r.filled = f.paint.filled;
    r.edged = f.paint.edged;
    r.fillColour = f.paint.fillColour;
    r.edgeColour = f.paint.edgeColour;
    r.edgeWidth = f.paint.edgeWidth > 0 ? f.paint.edgeWidth : 1.0f;
    r.normal = f.faceNormal();
    r.vertexCount = f.vertexCount();
    for (int i = 0; i < r.vertexCount; ++i) r.vertices[i] = f.vertices[static_cast<std::size_t>(i)];
    return r;
}

void draw(const FloorKernel::Record& f) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The translation sits in m[11], so the matrix is stored by rows; GL reads columns, hence the
    // transpose.
    glMultMatrixf(f.transform.transposed().m);
    const Vector3* v = f.vertices;
    const int n = f.vertexCount;
    if (f.filled) {
        setGLColour(f.fillColour, 0.9f);
        setGLMaterial(f.fillColour);
        glNormal3f(f.normal.x, f.normal.y, f.normal.z);
        glBegin(GL_TRIANGLE_FAN);
        glVertex3d(0, 0, 0);
        for (int i = 0; i < n; ++i) glVertex3d(v[i].x, v[i].y, v[i].z);
        // Repeating the first vertex closes the fan: a six-vertex outline sends eight vertices,
        // centre included.
        if (n > 0) glVertex3d(v[0].x, v[0].y, v[0].z);
        glEnd();
    }
    if (f.edged) {
        setGLColour(f.edgeColour, 1.0f);
        setGLMaterial(f.edgeColour);
        glEnable(GL_LINE_SMOOTH);
        glLineWidth(f.edgeWidth);
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i < n; ++i) glVertex3d(v[i].x, v[i].y, v[i].z);
        glEnd();
    }
    glPopMatrix();
}

} // namespace

void FloorKernel::advance() {
    Flake model;
    if (count > 0) {
        head = head + 1 < ring.size() ? head + 1 : 0;
        --count;
    }
    while (static_cast<int>(count) < fieldSettings.flakeCount) {
        FlakeField::remakeTemplate(model);
        const Flake copy(model); // the copy's own draws, as the field's
        if (count == ring.size()) {
            std::vector<Record> bigger(ring.empty() ? 16 : 2 * ring.size());
            // at() unwraps through the old head here, so the swap and the reset of head must come
            // afterwards.
            for (std::size_t i = 0; i < count; ++i) bigger[i] = at(i);
            ring.swap(bigger);
            head = 0;
        }
        at(count) = recordOf(copy);
        ++count;
    }
    stepAll();
}

void FloorKernel::stepAll() {
    std::size_t kept = 0;
    constexpr std::size_t lookAhead = 3; // as the field's step
    for (std::size_t i = 0; i < count; ++i) {
        if (i + lookAhead < count) {
            const char* later = reinterpret_cast<const char*>(&at(i + lookAhead));
            for (std::size_t line = 0; line < 8; ++line) __builtin_prefetch(later + 64 * line);
        }
        Record& f = at(i);
        // The turned axis is stored back, so precession builds up from step to step; the spin
        // matrix below needs the new axis.
        f.spin.axis = transformPoint(f.precessionMatrix, f.spin.axis);
        f.spinMatrix = rotationMatrix(f.spin, f.c, f.s);
        f.transform *= f.spinMatrix;
        const float worldSize = static_cast<float>(f.transform.scaleFactor() * f.radius);
        const float distance = static_cast<float>(double(worldSize) * fieldSettings.fallFactor);
        f.transform.translate(-distance * zAxis);
        draw(f);
        // Tested after drawing, so a flake is still drawn in the step that takes it below the box.
        if (f.transform.m[11] < -fieldSettings.boxHalfZ) continue;
        // Closes gaps in place: if records 1 and 3 of five drop out, 2 moves to 1 and 4 to 2. kept
        // never passes i, so no unread record is overwritten.
        if (kept != i) at(kept) = f;
        ++kept;
    }
    count = kept;
}

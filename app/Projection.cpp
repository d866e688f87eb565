/*
 * Rebuilds the projection matrix from scratch on each call, so repeated zooms never pile up in it.
 */
#include "app/Projection.h"

#include <GL/glu.h>
#include <cmath>

#include "app/SceneSettings.h"

// Worked out once at start-up; changing the box later does not move the eye.
const Vector3 cameraEye(0, static_cast<float>(-0.05 * fieldSettings.boxHalfY),
                        static_cast<float>(-fieldSettings.boxHalfZ));

void applyProjection(double zoom) {
    const SceneSettings& s = settings;
    const FieldSettings& f = fieldSettings;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (s.perspective) {
        // Eye to the centre of the box plus the box's half diagonal: the far
        // plane never cuts the box.
        const double halfDiagonal = std::sqrt((f.boxHalfX * f.boxHalfX + f.boxHalfY * f.boxHalfY) +
                                              f.boxHalfZ * f.boxHalfZ);
        const double far = cameraEye.length() + halfDiagonal;
        gluPerspective(45 * zoom, s.aspectRatio, 0.1, far);
        // Multiplied in after the perspective, so vertices reach eye space before they are
        // projected.
        gluLookAt(cameraEye.x, cameraEye.y, cameraEye.z, 0, 0, 0, 0, 0, 1);
    } else {
        // Zoom leaves the depth range alone.
        glOrtho(-f.boxHalfX * zoom, f.boxHalfX * zoom, -f.boxHalfY * zoom, f.boxHalfY * zoom,
                -f.boxHalfZ, f.boxHalfZ);
    }
}

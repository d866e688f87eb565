#include "app/Projection.h"

#include <GL/glu.h>
#include <cmath>

#include "app/SceneSettings.h"

const Vector3 cameraEye(0, static_cast<float>(-0.05 * settings.boxHalfY),
                        static_cast<float>(-settings.boxHalfZ));

void applyProjection(double zoom) {
    const SceneSettings& s = settings;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (s.perspective) {
        // Eye to the centre of the box plus the box's half diagonal: the far
        // plane never cuts the box.
        const double halfDiagonal = std::sqrt((s.boxHalfX * s.boxHalfX + s.boxHalfY * s.boxHalfY) +
                                              s.boxHalfZ * s.boxHalfZ);
        const double far = cameraEye.length() + halfDiagonal;
        gluPerspective(45 * zoom, s.aspectRatio, 0.1, far);
        gluLookAt(cameraEye.x, cameraEye.y, cameraEye.z, 0, 0, 0, 0, 0, 1);
    } else {
        glOrtho(-s.boxHalfX * zoom, s.boxHalfX * zoom, -s.boxHalfY * zoom, s.boxHalfY * zoom,
                -s.boxHalfZ, s.boxHalfZ);
    }
}

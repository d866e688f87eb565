#pragma once

#include "math/Vector3.h"

// The eye of the perspective view: on the floor of the box, 0.05 of the box's
// half depth off the vertical axis towards -y, (0, -0.75, -100) by default.
extern const Vector3 cameraEye;

// Replaces the projection matrix from the settings and the given zoom, and
// leaves the matrix mode at GL_PROJECTION.
// - perspective: 45 * zoom degrees of field of view, looking from cameraEye at
//   the centre of the box with z up; the look-at goes onto the projection.
// - orthographic: straight down -z over the box's x and y extent times zoom,
//   the near and far planes holding the whole height of the box.
void applyProjection(double zoom);

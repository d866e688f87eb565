#pragma once

#include "math/Matrix4.h"
#include "math/Vector3.h"

// A rotation of angle radians about a unit axis; for a flake, its turn per frame.
//
// Precision: angle and axis are stored in single precision. rotationMatrix
// works in double precision from the stored floats and rounds each element
// once; turnAxis and the constructor round as transformPoint and normalise do.
struct Spin {
    float angle = 0;
    Vector3 axis = xAxis;

    Spin() = default;
    // Normalises the axis, so a zero or near-zero axis becomes (1, 0, 0).
    Spin(float angle_, const Vector3& axis_);

    // axis := transformPoint(m, axis), not normalised again. Returns the spin afterwards.
    Spin turnAxis(const Matrix4& m);
};

// Turns column vectors by angle about axis by the right-hand rule; exactly the
// identity for an angle of 0. The axis is used as stored.
Matrix4 rotationMatrix(const Spin& spin);
// The same, from c = cos(angle) and s = sin(angle) worked out by the caller:
// a spin that keeps its angle needs them only once.
Matrix4 rotationMatrix(const Spin& spin, double c, double s);

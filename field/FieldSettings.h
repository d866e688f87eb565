#pragma once

// The flake field's tunables: the box the flakes fall through and their
// population, one global record with compiled-in defaults. The box is
// [-boxHalfX, boxHalfX] x [-boxHalfY, boxHalfY] x [-boxHalfZ, boxHalfZ], in
// double precision, with z up and the floor at -boxHalfZ. The viewer reads the
// box too (app/SceneSettings.h holds the rest of the program's settings).
struct FieldSettings {
    double boxHalfX = 20.0;
    double boxHalfY = 15.0;
    double boxHalfZ = 100.0;
    int flakeCount = 300;    // target population
    float fallFactor = 0.3f; // fall per frame, times the flake's world size
};

// Constant-initialised, so it is ready before any code runs (the camera eye
// is made from it in static initialisation).
inline FieldSettings fieldSettings;
static_assert(FieldSettings{}.boxHalfZ == 100.0, "the defaults are constants");

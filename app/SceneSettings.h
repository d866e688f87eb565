#pragma once

// The program's tunables and their compiled-in defaults: one global record.
// Window, box and view are double precision; the box is
// [-boxHalfX, boxHalfX] x [-boxHalfY, boxHalfY] x [-boxHalfZ, boxHalfZ] with
// z up and the floor at -boxHalfZ. Only the keyboard (zoom, animate,
// perspective) and the reshape callback (aspectRatio) change anything.
//
// The record is plain data, constant-initialised and defined here in full,
// so that the flake field can read the box and the population without
// linking the viewer shell.
struct SceneSettings {
    double zoomStep;    // "z" multiplies zoom by it, "Z" divides
    double windowWidth; // pixels, at start-up
    double aspectRatio; // width / height
    double boxHalfX;
    double boxHalfY;
    double boxHalfZ;
    double zoom;        // scales the field of view, or the orthographic x and y bounds
    double framePeriod; // seconds: the shortest animated frame
    bool animate;       // the idle callback draws frames
    bool perspective;   // false: orthographic view from above
    int flakeCount;     // target population
    float fallFactor;   // fall per frame, times the flake's world size
    char windowTitle[64];
};

inline SceneSettings settings = {
    0.8,       // zoomStep
    640.0,     // windowWidth
    4.0 / 3.0, // aspectRatio
    20.0,      // boxHalfX
    15.0,      // boxHalfY
    100.0,     // boxHalfZ
    1.0,       // zoom
    0.015,     // framePeriod
    true,      // animate
    true,      // perspective
    300,       // flakeCount
    0.3f,      // fallFactor
    "Pallorin 4, Sept 29, 2003, Vardolin",
};

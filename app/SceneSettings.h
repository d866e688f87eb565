#pragma once

#include "field/FieldSettings.h"

// The viewer's tunables and their compiled-in defaults: one global record.
// The box and the population are the flake field's (fieldSettings, in
// field/FieldSettings.h), which sits below the viewer. Only the keyboard
// (zoom, animate, perspective) and the reshape callback (aspectRatio) change
// anything.
struct SceneSettings {
    double zoomStep = 0.8;          // "z" multiplies zoom by it, "Z" divides
    double windowWidth = 640.0;     // pixels, at start-up
    double aspectRatio = 4.0 / 3.0; // width / height
    double zoom = 1.0;              // scales the field of view, or the orthographic x and y bounds
    double framePeriod = 0.015;     // seconds: the shortest animated frame
    bool animate = true;            // the idle callback draws frames
    bool perspective = true;        // false: orthographic view from above
    char windowTitle[64] = "Pallorin 4, Sept 29, 2003, Vardolin";
};

// Constant-initialised: the settings exist before main runs.
inline SceneSettings settings;
static_assert(SceneSettings{}.zoomStep == 0.8, "the defaults are constants");

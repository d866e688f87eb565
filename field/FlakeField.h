#pragma once

#include "field/FlakeQueue.h"

// The population of falling flakes. One step a frame: retire the oldest, top
// up to fieldSettings.flakeCount with random flakes, then turn, drop, draw and cull
// every flake in queue order. No clock: one call is one step.
class FlakeField {
public:
    FlakeQueue flakes; // by value; oldest at the front

    // One step of the process-wide field, made (and its teardown registered
    // with atexit) on the first call. Issues only the flakes' own GL calls.
    static void step();
    // The process-wide field, or nullptr before the first step.
    static FlakeField* current();

    // One step of this field.
    void advance();
    // Makes the template the next new flake: a regular outline, every aspect
    // randomised, and a position from globalRandom.
    static void remakeTemplate(Flake& model);

private:
    void stepAll();
};

#pragma once

#include "math/RandomSource.h"

// Both generators seed themselves from the clock; fixed seeds make every run
// of a benchmark step, draw and time the same flakes.
inline void seedForRepeatableRuns() {
    RandomSource::shared().state = 20250101u;
    globalRandom.state = 19700101u;
}

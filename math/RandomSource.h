#pragma once

#include <cstdint>

#include "math/Vector3.h"

// The system's generator: two steps of a 32-bit linear congruential rule per
// value, the output built from the high halves of both steps. Callers rely on
// the exact sequence, so each draw below states how many next() values it
// consumes. Ranges of the form [a, b) are half-open.
//
// Precision: unitFloat, signedUnitFloat and floatInRange compute and return
// double precision, unrounded; the draws that fill floats (pointInUnitBall,
// unitVector, colour) compute in double and round once per store into a float.
class RandomSource {
public:
    std::uint32_t state; // public, like the fields of the other value types

    RandomSource(); // seeded with time(), truncated to 32 bits

    // The instance that serves everything a flake makes at random; allocated
    // and seeded on first use, never destroyed.
    static RandomSource& shared();

    std::uint32_t next(); // 1 value

    // Between a and b inclusive, in either order; plain remainder, no
    // rejection. 0 values when a == b, else 1.
    std::int32_t intInRange(std::int32_t a, std::int32_t b);
    // p == 0.5 takes the lowest bit; otherwise unitFloat() < p. 1 value.
    bool chance(float p);
    double unitFloat();       // [0, 1): next() / 2^32. 1 value
    double signedUnitFloat(); // [-1, 1). 1 value
    // lo + unitFloat() * (hi - lo): from lo towards hi, the bounds in either
    // order. 1 value, also when lo == hi.
    double floatInRange(float lo, float hi);
    // A point of the closed unit ball by rejection; 3 values per attempt.
    void pointInUnitBall(float& x, float& y, float& z);
    // A unit vector from pointInUnitBall, again rejecting points of length
    // <= 0.001; 3 values per attempt.
    void unitVector(float& x, float& y, float& z);
    // Each channel in [lo, 1), drawn blue first, then green, then red. 3 values.
    Vector3 colour(float lo);
};

// Places new flakes; seeded before main.
extern RandomSource globalRandom;

// unitVector() of the shared instance.
Vector3 randomUnitVector();

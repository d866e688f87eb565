#pragma once

// What the page's fragment shader multiplies a fragment's alpha by, written
// once, in the part of C++ that is also GLSL ES 3.00: the macro below makes
// it a C++ function, for the layer's tests, and hands its text to the shader,
// so the two cannot drift apart. Its terms are a DrawVertex's, interpolated
// to the fragment: the ramp across, clamp(halfWidth - |across|, 0, 1), times
// the ramp along, clamp(halfLength - |along|, 0, 1), which is never more
// than the line's length (2 halfLength - 1), so a line shorter than a pixel
// is as faint as it is short. Polygons and aliased lines carry terms whose
// coverage is 1.

namespace gl {
namespace shading {
// GLSL's built-ins, in float, as the shader computes.
inline float clamp(float x, float low, float high) { return x < low ? low : (x > high ? high : x); }
inline float abs(float x) { return x < 0 ? -x : x; }
inline float min(float a, float b) { return b < a ? b : a; }

#define FLAKEFALL_SHADER_FUNCTION(...)                                                             \
    __VA_ARGS__                                                                                    \
    inline constexpr char smoothLineCoverageSource[] = #__VA_ARGS__;

FLAKEFALL_SHADER_FUNCTION(float smoothLineCoverage(float across, float along, float halfWidth,
                                                   float halfLength) {
    float acrossRamp = clamp(halfWidth - abs(across), 0.0, 1.0);
    float alongRamp = min(clamp(halfLength - abs(along), 0.0, 1.0), 2.0 * halfLength - 1.0);
    return acrossRamp * alongRamp;
})

#undef FLAKEFALL_SHADER_FUNCTION
} // namespace shading

using shading::smoothLineCoverage;
using shading::smoothLineCoverageSource;
} // namespace gl

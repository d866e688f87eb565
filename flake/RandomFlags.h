#pragma once

// The aspects that Flake::randomise may draw anew, as single bits of an int;
// other bits are ignored. The four from randomColours to randomEdgeWidth are
// carried out by the paint.
inline constexpr int randomSize = 8;
inline constexpr int randomOrientation = 16;
inline constexpr int randomColours = 32;
inline constexpr int randomFill = 64;
inline constexpr int randomEdge = 128;
inline constexpr int randomEdgeWidth = 256;
inline constexpr int randomOutline = 512;
inline constexpr int allRandomFlags = randomSize | randomOrientation | randomColours | randomFill |
                                      randomEdge | randomEdgeWidth | randomOutline; // 1016

// Bounds of the world size that randomSize draws.
extern float minRandomSize; // 0.3
extern float maxRandomSize; // 1.0

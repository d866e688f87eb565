#pragma once

#include "math/Vector3.h"

// How a flake looks. Colours are red, green, blue in x, y, z; drawing clamps
// each channel into [0, 1], so the 0..255 defaults show as full red and black.
class FlakePaint final {
public:
    bool filled;        // draw the interior (a translucent fan)
    bool edged;         // draw the outline (a smoothed loop)
    Vector3 fillColour; // randomised channels lie in [0.3, 1)
    Vector3 edgeColour; // randomised channels lie in [0.6, 1)
    float edgeWidth;    // pixels

    FlakePaint(bool filled_, bool edged_, Vector3 fillColour_, Vector3 edgeColour_,
               float edgeWidth_);
    FlakePaint(const FlakePaint&) = default;
    FlakePaint& operator=(const FlakePaint&) = default;

    virtual void setFillColour(Vector3 colour);
    virtual void setEdgeColour(Vector3 colour);

    // Draws, from the shared generator and in this order, what the flags
    // select: colours (fill then edge, 6 values), filled (85 %), edged (90 %,
    // filled paints only), edge width (2 with 80 %, else in [3, 20)). Whatever
    // the flags, an unfilled paint leaves here edged, so it never vanishes.
    void randomise(int flags);
};

// The colours of the default paint, in 0..255 units.
inline constexpr Vector3 red{255, 0, 0};
inline constexpr Vector3 black{0, 0, 0};

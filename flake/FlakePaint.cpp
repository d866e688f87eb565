/*
 * Holds the paint's values and redraws the aspects that the flags select, leaving the others as
 * they were. The draws share one generator, so their order and number affect what later callers
 * get.
 */
#include "flake/FlakePaint.h"

#include "flake/RandomFlags.h"
#include "math/RandomSource.h"

FlakePaint::FlakePaint(bool filled_, bool edged_, Vector3 fillColour_, Vector3 edgeColour_,
                       float edgeWidth_)
    : filled(filled_), edged(edged_), fillColour(fillColour_), edgeColour(edgeColour_),
      edgeWidth(edgeWidth_) {}

void FlakePaint::setFillColour(Vector3 colour) { fillColour = colour; }

void FlakePaint::setEdgeColour(Vector3 colour) { edgeColour = colour; }

void FlakePaint::randomise(int flags) {
    RandomSource& random = RandomSource::shared();
    if (flags & randomColours) {
        fillColour = random.colour(0.3f);
        edgeColour = random.colour(0.6f);
    }
    if (flags & randomFill) filled = random.chance(0.85f);
    // Tests the current value, whether just drawn or kept, so the edge is forced on even when no
    // flag selects it.
    if (!filled) {
        edged = true; // no draw: an unfilled paint must show its edge
    } else if (flags & randomEdge) {
        edged = random.chance(0.9f);
    }
    if (flags & randomEdgeWidth) {
        edgeWidth =
            random.chance(0.8f) ? 2.0f : static_cast<float>(random.floatInRange(3.0f, 20.0f));
    }
}

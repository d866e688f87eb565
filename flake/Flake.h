#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "flake/FlakePaint.h"
#include "flake/VertexList.h"
#include "math/Matrix4.h"
#include "math/Spin.h"
#include "math/Vector3.h"

// One falling polygon: an outline in its local frame (plane z = 0, centred on
// the local origin), a transform placing that frame in the world (position in
// column 3), a spin applied every frame, a precession that turns the spin axis,
// and a paint it owns. Copies are deep. Every random draw comes from
// RandomSource::shared().
//
// The paint and the outline (up to 24 vertices) are held inside the flake, so
// a flake is one block of memory and a field of them one contiguous array.
// The outline comes last: a step then reads each flake from its start to its
// last vertex, and the unused room after that is never fetched.
class Flake {
public:
    FlakePaint paint{true, true, red, black, 0.0f}; // filled, edged, red on black, width 0
    float radius = 1;         // greatest vertex distance from the local origin
    Matrix4 transform;        // local frame to world
    Spin spin;                // the turn per frame
    Matrix4 spinMatrix;       // rotationMatrix(spin), rebuilt every frame
    Matrix4 precessionMatrix; // turns the spin axis every frame
    float spareFactor;        // kept and copied, read by nothing
    bool outlineMade = false;

private:
    // What is worked out once and kept with the inputs it was worked out
    // from, compared bit for bit, so that a result is always the one the
    // inputs of the moment give.
    struct SpinTrig {
        bool known = false;
        std::uint32_t angleBits = 0;
        double c = 0, s = 0;
    };
    struct KnownNormal {
        bool known = false;
        Vector3 from[3]; // the first three vertices
        Vector3 normal;
    };
    SpinTrig spinTrig;
    mutable KnownNormal knownNormal; // drawing reads the outline and keeps its normal

public:
    VertexList vertices; // drawn as a closed loop

    // The default paint, no outline, radius 1, identity transform, and a
    // random spin (5..15 degrees a frame) and precession (0.5..0.15 degree a
    // frame): at least 8 draws.
    Flake();
    // Runs the whole default construction, its draws included, then assign().
    Flake(const Flake& other);
    Flake& operator=(const Flake& other); // assign(); draws nothing
    // Take the other flake's state without its default construction's draws;
    // used when a field's storage grows and to close the gaps that removed
    // flakes leave in it. Draw nothing.
    Flake(Flake&& other) noexcept;
    Flake& operator=(Flake&& other) noexcept;
    virtual ~Flake();

    // Takes the given paint's values and releases it; a null paint changes nothing.
    void replacePaint(std::unique_ptr<FlakePaint> newPaint);
    void assign(const Flake& other); // deep copy of every field; nothing for itself

    void recentre(); // centroid to the local origin, radius recomputed; no-op when empty
    // Recentres, then scales the outline so that worldSize() == target. A
    // target of 0, or a zero radius or scale, leaves the outline unscaled.
    void setWorldSize(float target);
    float worldSize() const; // scaleFactor of transform times radius
    Vector3 position() const { return transform.column(3); }
    void translate(Vector3 offset) { transform.translate(offset); }

    int vertexCount() const { return static_cast<int>(vertices.size()); }
    // Throws std::out_of_range outside 0..vertexCount()-1. Inline: drawing reads every vertex.
    Vector3 vertex(int index) const {
        if (index < 0 || index >= vertexCount()) throwVertexOutOfRange();
        return vertices[static_cast<std::size_t>(index)];
    }
    void setVertex(int index, Vector3 value); // grows the outline to hold index
    void resizeVertices(int count);           // new vertices are (0, 0, 0)
    // Angle in [0, pi] between (vertex 0 - position) and the x axis; 0 when empty.
    float phaseAngle() const;

    Vector3 fillColour() const { return paint.fillColour; }
    Vector3 edgeColour() const { return paint.edgeColour; }

    // Outlines: vertices around centre, first at angle phase, in the plane
    // z = 0; then the position becomes centre and the world size radius.
    void makeRegularPolygon(int sides, Vector3 centre, float radius, float phase);
    // Joins every step-th of points (a step below 1 counts as 1); the outline
    // has points / gcd(points, step) vertices.
    void makeStarPolygon(int points, int step, Vector3 centre, float radius, float phase);
    // Remake the outline with a random count, keeping phase, radius and position.
    void regenerateRegular(int minSides, int maxSides); // 0 or 1 draw
    void regenerateStar(int minPoints, int maxPoints);  // step, then points

    // Draws anew what the flags (RandomFlags.h) select, in a fixed order:
    // size, orientation, paint, outline.
    void randomise(int flags);

    // spinMatrix := rotationMatrix(spin), with the cosine and sine of the
    // angle worked out only when the angle is not the one they were taken of:
    // the field step turns the axis every frame, but never the angle.
    void rebuildSpinMatrix() {
        if (!spinTrig.known || spinTrig.angleBits != bitsOf(spin.angle)) workOutSpinTrig();
        spinMatrix = rotationMatrix(spin, spinTrig.c, spinTrig.s);
    }

    // Immediate-mode drawing in the flake's own frame: a fan at alpha 0.9 if
    // filled, a smoothed loop at alpha 1 if edged.
    void draw() const;
    // The normal a fill pass issues: from the first three vertices, (0, 0, 1)
    // when they give none, unit length. Worked out again only when those
    // vertices are not the ones it was worked out from.
    Vector3 faceNormal() const {
        if (vertexCount() >= 3 && knownNormal.known &&
            std::memcmp(knownNormal.from, vertices.data(), sizeof knownNormal.from) == 0) {
            return knownNormal.normal;
        }
        return workOutNormal();
    }

private:
    void setDefaults();
    void copyValuesFrom(const Flake& other); // every field but the outline and the paint
    [[noreturn]] static void throwVertexOutOfRange();
    void workOutSpinTrig();
    Vector3 workOutNormal() const;
    static std::uint32_t bitsOf(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
};

extern float defaultSpareFactor; // 0.2

// Euclid's algorithm; gcd(a, 0) == a.
int gcd(int a, int b);
// The next (points, step) after the given one whose gcd is 1; always moves.
std::pair<int, int> nextCoprimePair(std::pair<int, int> pointsAndStep);

#pragma once

// Shared by the flake, field and app tests: comparisons, hand-made flakes and
// replays of the documented draws on generators of their own.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>

#include "GLFake.h"
#include "MathExpect.h"
#include "flake/Flake.h"
#include "flake/FlakePaint.h"
#include "flake/RandomFlags.h"
#include "math/RandomSource.h"

inline void expectSamePaint(const FlakePaint& actual, const FlakePaint& expected) {
    EXPECT_EQ(actual.filled, expected.filled);
    EXPECT_EQ(actual.edged, expected.edged);
    EXPECT_EQ(actual.fillColour, expected.fillColour);
    EXPECT_EQ(actual.edgeColour, expected.edgeColour);
    EXPECT_EQ(actual.edgeWidth, expected.edgeWidth);
}

// Every field, bit for bit; the paints compared by content.
inline void expectSameFlake(const Flake& actual, const Flake& expected) {
    expectSamePaint(actual.paint, expected.paint);
    EXPECT_EQ(actual.radius, expected.radius);
    EXPECT_MATRIX_EQ(actual.transform, expected.transform);
    EXPECT_EQ(actual.spin.angle, expected.spin.angle);
    EXPECT_EQ(actual.spin.axis, expected.spin.axis);
    EXPECT_MATRIX_EQ(actual.spinMatrix, expected.spinMatrix);
    EXPECT_MATRIX_EQ(actual.precessionMatrix, expected.precessionMatrix);
    EXPECT_EQ(actual.spareFactor, expected.spareFactor);
    EXPECT_EQ(actual.outlineMade, expected.outlineMade);
    ASSERT_EQ(actual.vertices.size(), expected.vertices.size());
    for (std::size_t i = 0; i < actual.vertices.size(); ++i) {
        EXPECT_EQ(actual.vertices[i], expected.vertices[i]) << "vertex " << i;
    }
}

// A flake whose every step is exact: no spin, no precession, an identity
// frame placed at (x, y, z), and a triangle of world size `size`.
inline Flake handMade(float x, float y, float z, float size = 0.5f) {
    Flake f;
    f.spin = Spin();
    f.spinMatrix = Matrix4();
    f.precessionMatrix = Matrix4();
    f.transform = Matrix4();
    f.transform.setColumn(3, Vector3(x, y, z));
    f.resizeVertices(3);
    f.setVertex(0, Vector3(size, 0, 0));
    f.setVertex(1, Vector3(-size / 2, size / 2, 0));
    f.setVertex(2, Vector3(-size / 2, -size / 2, 0));
    f.radius = size;
    return f;
}

// How many next() values lead from one generator state to another; -1 when
// the second is not reached within `limit` values.
inline int valuesTaken(std::uint32_t from, std::uint32_t to, int limit = 100000) {
    RandomSource r;
    r.state = from;
    for (int n = 0; n <= limit; ++n) {
        if (r.state == to) return n;
        r.next();
    }
    return -1;
}

inline int valuesTakenSince(std::uint32_t from) {
    return valuesTaken(from, RandomSource::shared().state);
}

// Makes the draws that a flake operation is documented to make, in the
// documented order, on a generator of its own, and counts the values taken.
// It never touches the shared instance, so what the flake code does cannot
// leak into the expectation.
class Replay {
public:
    explicit Replay(std::uint32_t state) { source.state = state; }

    std::uint32_t state() const { return source.state; }
    int values() const { return taken; }

    double range(float lo, float hi) {
        ++taken;
        return source.floatInRange(lo, hi);
    }
    bool chance(float p) {
        ++taken;
        return source.chance(p);
    }
    int between(int a, int b) {
        if (a != b) ++taken;
        return source.intInRange(a, b);
    }
    Vector3 colour(float lo) {
        taken += 3;
        return source.colour(lo);
    }
    // Rejection sampling: three values for every ball point tried.
    Vector3 unitVector() {
        const std::uint32_t before = source.state;
        Vector3 v;
        source.unitVector(v.x, v.y, v.z);
        const int used = valuesTaken(before, source.state);
        EXPECT_TRUE(used >= 3 && used % 3 == 0) << used;
        taken += used;
        return v;
    }

private:
    RandomSource source;
    int taken = 0;
};

// The spin and precession a default construction draws, as drawn: the flake
// tests build the flake's own Spin and matrix from them, the field tests a
// rotation of their own.
struct DefaultDraws {
    Vector3 spinAxis;
    float spinAngle = 0;
    Vector3 precessionAxis;
    float precessionAngle = 0;

    Spin spin() const { return Spin(spinAngle, spinAxis); }
    Matrix4 precession() const { return rotationMatrix(Spin(precessionAngle, precessionAxis)); }
};

inline DefaultDraws replayDefaults(Replay& r) {
    DefaultDraws d;
    d.spinAxis = r.unitVector();
    d.spinAngle = static_cast<float>(r.range(0.08726646f, 0.2617994f));
    d.precessionAxis = r.unitVector();
    d.precessionAngle = static_cast<float>(r.range(0.008726646f, 0.0026179939f));
    return d;
}

// The paint's draws for the given flags, applied to `p`.
inline void replayPaint(Replay& r, FlakePaint& p, int flags) {
    if (flags & randomColours) {
        p.fillColour = r.colour(0.3f);
        p.edgeColour = r.colour(0.6f);
    }
    if (flags & randomFill) p.filled = r.chance(0.85f);
    if (!p.filled) p.edged = true;
    if (p.filled && (flags & randomEdge)) p.edged = r.chance(0.9f);
    if (flags & randomEdgeWidth) {
        p.edgeWidth = r.chance(0.8f) ? 2.0f : static_cast<float>(r.range(3.0f, 20.0f));
    }
}

// What randomise(flags) is documented to draw, in its order. The turn is kept
// as drawn, axis and angle, for the same reason as the default draws.
struct Outcome {
    float size = 0;
    int axisValues = 0;
    Vector3 turnAxis;
    float turnAngle = 0;
    FlakePaint paint{true, true, red, black, 0};
    bool regular = false;
    int starN = 0;
    int vertexCount = 0;

    Matrix4 turn() const { return rotationMatrix(Spin(turnAngle, turnAxis)); }
};

inline Outcome replayRandomise(Replay& r, int flags, const FlakePaint& paint) {
    Outcome o;
    o.paint = paint;
    if (flags & randomSize) o.size = static_cast<float>(r.range(0.3f, 1.0f));
    if (flags & randomOrientation) {
        const int before = r.values();
        o.turnAxis = r.unitVector();
        o.axisValues = r.values() - before;
        o.turnAngle = static_cast<float>(r.range(-3.14159274f, 3.14159274f));
    }
    replayPaint(r, o.paint, flags);
    if (flags & randomOutline) {
        o.regular = r.chance(0.5f);
        if (o.regular) {
            o.vertexCount = r.between(3, 10);
        } else {
            o.starN = r.between(5, 22);
            int step = r.between(2, o.starN / 2);
            int points = o.starN;
            if (gcd(points, step) != 1) std::tie(points, step) = nextCoprimePair({points, step});
            o.vertexCount = points;
        }
    }
    return o;
}

// A regular polygon's neighbouring vertices are one n-th of a turn apart, a
// star's at least two.
inline void expectOutlineKind(const Flake& f, bool regular) {
    const int n = f.vertexCount();
    ASSERT_GE(n, 2);
    const double apart = angleBetween(f.vertex(0), f.vertex(1));
    if (regular) {
        EXPECT_NEAR(apart, 2 * pi / n, 1e-4) << "regular";
    } else {
        EXPECT_GT(apart, 1.5 * 2 * pi / n) << "star";
    }
}

// The first generator state from `from` upward whose replay satisfies `wanted`.
inline std::uint32_t findState(const std::function<bool(Replay&)>& wanted, std::uint32_t from = 1) {
    for (std::uint32_t s = from; s < from + 1000000; ++s) {
        Replay r(s);
        if (wanted(r)) return s;
    }
    ADD_FAILURE() << "no generator state found";
    return from;
}

// The generator state from which next() returns `value`, worked backwards from
// the rule (s1 = 214013 state + 2531011, s2 = 214013 s1 + 2531011, the value
// being the high half of s1 over the high half of s2): the value fixes the
// high half of s1, and of the 65536 low halves the one whose s2 has the
// value's low half as its high half fixes s1; 214013 is odd, so the state is
// (s1 - 2531011) times its inverse modulo 2^32. Not every value has a state.
inline bool stateGiving(std::uint32_t value, std::uint32_t& state) {
    constexpr std::uint32_t a = 214013u, c = 2531011u;
    std::uint32_t inverse = a; // Newton's iteration doubles the correct low bits
    for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
    for (std::uint32_t low = 0; low < 0x10000u; ++low) {
        const std::uint32_t s1 = (value & 0xFFFF0000u) | low;
        const std::uint32_t s2 = a * s1 + c;
        if ((s2 >> 16) == (value & 0xFFFFu)) {
            state = (s1 - c) * inverse;
            return true;
        }
    }
    return false;
}

// The state whose first value is the largest one below `bound`, or the
// smallest one at or above it: the two sides of a threshold, as close as the
// generator can get.
inline std::uint32_t stateJustBelow(std::uint32_t bound, std::uint32_t* value = nullptr) {
    std::uint32_t state = 0;
    std::uint32_t v = bound - 1;
    while (!stateGiving(v, state)) --v;
    if (value) *value = v;
    return state;
}
inline std::uint32_t stateAtOrJustAbove(std::uint32_t bound, std::uint32_t* value = nullptr) {
    std::uint32_t state = 0;
    std::uint32_t v = bound;
    while (!stateGiving(v, state)) ++v;
    if (value) *value = v;
    return state;
}

// A fixed generator state and a clean GL record for every test.
class FlakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        glfake::reset();
        RandomSource::shared().state = 29092003;
    }
};

// The outline makers and regenerators of Flake, and the coprime search that
// keeps star polygons whole.
#include <cmath>
#include <tuple>

#include "flake/Flake.h"
#include "math/RandomSource.h"

namespace {
// 2 pi cut to 15 significant digits, as the outlines have always been made.
constexpr double fullTurn = 6.28318530717958;

Vector3 pointOnCircle(Vector3 centre, float radius, double angle) {
    return centre + radius * Vector3(static_cast<float>(std::cos(angle)),
                                     static_cast<float>(std::sin(angle)), 0);
}
} // namespace

void Flake::makeRegularPolygon(int sides, Vector3 centre, float radius_, float phase) {
    resizeVertices(sides);
    if (sides > 0) {
        const double step = fullTurn / sides;
        float angle = phase; // accumulated in single precision
        for (int i = 0; i < sides; ++i) {
            vertices[static_cast<std::size_t>(i)] = pointOnCircle(centre, radius_, angle);
            angle = static_cast<float>(angle + step);
        }
    }
    outlineMade = true;
    // The vertices were made around centre, which the transform now holds too; setWorldSize below
    // recentres them on the local origin, so the offset is not applied twice.
    transform.setColumn(3, centre);
    radius = radius_;
    setWorldSize(radius_);
}

// Steps round the circle until it is back at point 0. Points 5 and step 2 visit 0, 2, 4, 1, 3;
// points 6 and step 2 visit only 0, 2, 4, and the outline is cut to 3 vertices. Points must be at
// least 1, as the loop stores a vertex before its test and divides by points.
void Flake::makeStarPolygon(int points, int step, Vector3 centre, float radius_, float phase) {
    if (step < 1) step = 1;
    resizeVertices(points);
    int count = 0;
    int sum = 0;
    int j = 0;
    do {
        vertices[static_cast<std::size_t>(count)] =
            pointOnCircle(centre, radius_, phase + j * fullTurn / points);
        ++count;
        sum += step;
        j = sum % points;
    } while (j != 0);
    resizeVertices(count);
    outlineMade = true;
    transform.setColumn(3, centre);
    radius = radius_;
    setWorldSize(radius_);
}

void Flake::regenerateRegular(int minSides, int maxSides) {
    // Read before the outline is remade, since the phase comes from the old first vertex.
    const float phase = phaseAngle();
    const float oldRadius = radius;
    const Vector3 centre = position();
    const int sides = RandomSource::shared().intInRange(minSides, maxSides);
    makeRegularPolygon(sides, centre, oldRadius, phase);
}

void Flake::regenerateStar(int minPoints, int maxPoints) {
    RandomSource& random = RandomSource::shared();
    int step = random.intInRange(2, maxPoints / 2); // drawn before the point count
    int points = random.intInRange(minPoints, maxPoints);
    // A common factor would close the star early. The replacement may have more than maxPoints
    // points: 6 with step 2 becomes 7 with step 2.
    if (gcd(points, step) != 1) std::tie(points, step) = nextCoprimePair({points, step});
    makeStarPolygon(points, step, position(), radius, phaseAngle());
}

int gcd(int a, int b) {
    for (;;) {
        if (a < b) std::swap(a, b);
        if (b == 0) return a;
        const int r = a % b;
        a = b;
        b = r;
    }
}

std::pair<int, int> nextCoprimePair(std::pair<int, int> pointsAndStep) {
    auto [points, step] = pointsAndStep;
    // A step above half traces the same star backwards, so it is folded first: (9, 6) becomes (9,
    // 3), then step 4 reaches the limit, (10, 2) shares a factor, and (10, 3) is returned.
    if (step > points / 2) step = points - step;
    do {
        ++step;
        if (step >= points / 2) {
            ++points;
            step = 2;
        }
    } while (gcd(points, step) != 1);
    return {points, step};
}

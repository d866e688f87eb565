#include "flake/Flake.h"
#include "flake/RandomFlags.h"
#include "math/RandomSource.h"

float minRandomSize = 0.3f;
float maxRandomSize = 1.0f;

void Flake::randomise(int flags) {
    RandomSource& random = RandomSource::shared();
    if (flags & randomSize) {
        setWorldSize(static_cast<float>(random.floatInRange(minRandomSize, maxRandomSize)));
    }
    if (flags & randomOrientation) {
        const Vector3 axis = randomUnitVector(); // the axis is drawn before the angle
        const float pi = 3.14159274f;
        const float angle = static_cast<float>(random.floatInRange(-pi, pi));
        transform *= rotationMatrix(Spin(angle, axis)); // on the right: turns about its centre
    }
    paint.randomise(flags);
    if (flags & randomOutline) {
        // An empty outline gets a fresh one too: the makers need only the
        // position, radius and phase, which an empty flake has.
        if (random.chance(0.5f)) {
            regenerateRegular(3, 10);
        } else {
            const int n = random.intInRange(5, 22);
            regenerateStar(n, n);
        }
    }
    setWorldSize(radius);
}

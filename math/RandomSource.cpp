/*
 * Derives integers, yes/no choices, reals, directions and colours from a single 32-bit state. The
 * random draws all reach that state through next(), so adding, dropping or reordering one shifts
 * the values that follow. The rejection loops use a varying number of values, which makes their
 * length part of the sequence too.
 */
#include "math/RandomSource.h"

#include <cmath>
#include <ctime>

// Keeps its own state, so draws from it do not advance shared().
RandomSource globalRandom;

RandomSource::RandomSource() : state(static_cast<std::uint32_t>(std::time(nullptr))) {}

RandomSource& RandomSource::shared() {
    static RandomSource* const instance = new RandomSource;
    return *instance;
}

std::uint32_t RandomSource::next() {
    // Unsigned arithmetic wraps modulo 2^32. From state 0, s1 is 0x00269EC3 and s2 is 0x1E278E7A,
    // giving 0x00261E27.
    const std::uint32_t s1 = 214013u * state + 2531011u;
    const std::uint32_t s2 = 214013u * s1 + 2531011u;
    state = s2;
    return (s1 & 0xFFFF0000u) | (s2 >> 16);
}

std::int32_t RandomSource::intInRange(std::int32_t a, std::int32_t b) {
    if (a == b) return a;
    const std::int32_t lo = a < b ? a : b;
    const std::int32_t hi = a < b ? b : a;
    // Taken unsigned because hi - lo can exceed the signed range. For -2 and 3 the count is 6, and
    // a remainder of 5 wraps round to 3.
    const std::uint32_t count =
        static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo) + 1u;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) + next() % count);
}

bool RandomSource::chance(float p) {
    // Not interchangeable with the comparison below: a draw of 2 is false here, yet 2 / 2^32 is
    // less than 0.5.
    if (p == 0.5f) return (next() & 1u) != 0;
    return unitFloat() < p;
}

double RandomSource::unitFloat() { return next() * 2.3283064365386963e-10; }

double RandomSource::signedUnitFloat() { return 2 * unitFloat() - 1; }

double RandomSource::floatInRange(float lo, float hi) {
    return lo + unitFloat() * (double(hi) - lo);
}

void RandomSource::pointInUnitBall(float& x, float& y, float& z) {
    do {
        x = static_cast<float>(signedUnitFloat());
        y = static_cast<float>(signedUnitFloat());
        z = static_cast<float>(signedUnitFloat());
    } while (double(x) * x + double(y) * y + double(z) * z > 1);
}

void RandomSource::unitVector(float& x, float& y, float& z) {
    double l;
    do {
        pointInUnitBall(x, y, z);
        l = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    } while (l <= 0.001);
    x = static_cast<float>(x / l);
    y = static_cast<float>(y / l);
    z = static_cast<float>(z / l);
}

Vector3 RandomSource::colour(float lo) {
    Vector3 c;
    // Separate statements pin the draw order.
    c.z = static_cast<float>(floatInRange(lo, 1));
    c.y = static_cast<float>(floatInRange(lo, 1));
    c.x = static_cast<float>(floatInRange(lo, 1));
    return c;
}

Vector3 randomUnitVector() {
    float x, y, z;
    RandomSource::shared().unitVector(x, y, z);
    return {x, y, z};
}

#include "field/FlakeField.h"

#include <cstdlib>
#include <utility>

#include "field/FieldSettings.h"
#include "flake/RandomFlags.h"
#include "math/RandomSource.h"

namespace {
FlakeField* instance = nullptr;

void destroyInstance() {
    delete instance; // the queue destroys its flakes oldest first
    instance = nullptr;
}

float boundOf(double value) { return static_cast<float>(value); }
} // namespace

void FlakeField::step() {
    if (!instance) {
        instance = new FlakeField;
        std::atexit(destroyInstance);
    }
    instance->advance();
}

FlakeField* FlakeField::current() { return instance; }

void FlakeField::advance() {
    // A new template every step, so its random spin advances the shared
    // sequence even when no flake is made.
    Flake model;
    if (!flakes.empty()) flakes.pop_front();
    while (static_cast<int>(flakes.size()) < fieldSettings.flakeCount) {
        remakeTemplate(model);
        flakes.push_back(model); // a true copy: it draws a spin of its own before assigning
    }
    stepAll();
}

void FlakeField::remakeTemplate(Flake& model) {
    model.regenerateRegular(3, 10);
    model.randomise(allRandomFlags);
    // Anywhere over the full height, within the central half of width and depth.
    const float z = static_cast<float>(globalRandom.floatInRange(boundOf(-fieldSettings.boxHalfZ),
                                                                 boundOf(fieldSettings.boxHalfZ)));
    const float y = static_cast<float>(globalRandom.floatInRange(
        boundOf(-0.5 * fieldSettings.boxHalfY), boundOf(0.5 * fieldSettings.boxHalfY)));
    const float x = static_cast<float>(globalRandom.floatInRange(
        boundOf(-0.5 * fieldSettings.boxHalfX), boundOf(0.5 * fieldSettings.boxHalfX)));
    model.transform.setColumn(3, Vector3(x, y, z));
}

void FlakeField::stepAll() {
    // Survivors are moved down over the flakes that fell through the floor, so
    // one pass costs linear time however many are removed; the order of
    // stepping, drawing and removal is that of the queue.
    std::size_t kept = 0;
    constexpr std::size_t lookAhead = 3;
    for (std::size_t i = 0; i < flakes.size(); ++i) {
        // A large field does not fit in the caches: ask for the part of a
        // later flake that a step reads (its first 512 bytes: everything up to
        // the eleventh vertex) while this one is worked on.
        if (i + lookAhead < flakes.size()) {
            const char* later = reinterpret_cast<const char*>(&flakes[i + lookAhead]);
            for (std::size_t line = 0; line < 8; ++line) __builtin_prefetch(later + 64 * line);
        }
        Flake& flake = flakes[i];
        flake.spin.turnAxis(flake.precessionMatrix);
        flake.rebuildSpinMatrix();
        flake.transform *= flake.spinMatrix;
        // Larger flakes fall faster.
        const float distance =
            static_cast<float>(double(flake.worldSize()) * fieldSettings.fallFactor);
        flake.translate(-distance * zAxis);
        flake.draw();
        if (flake.position().z < -fieldSettings.boxHalfZ) continue; // drawn once below the floor
        if (kept != i) flakes[kept] = std::move(flake);
        ++kept;
    }
    flakes.truncate(kept);
}

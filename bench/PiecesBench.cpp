// The pieces a field step is made of, one by one, with GL going to the no-op
// fake. Inputs come from flakes made the way the field makes them, so that
// outlines, spins and paints have their usual sizes.

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

#include "flake/Flake.h"
#include "flake/RandomFlags.h"
#include "math/Matrix4.h"
#include "math/RandomSource.h"
#include "math/Spin.h"

namespace {

// Flakes as the field's top-up leaves its template: a regular outline, then
// every aspect randomised. Made once, in the same order every run (the seeds
// are fixed), so every run times the same mix of outlines and paints.
const std::vector<Flake>& typicalFlakes() {
    static const std::vector<Flake> flakes = [] {
        std::vector<Flake> made;
        Flake model;
        for (int i = 0; i < 256; ++i) {
            model.regenerateRegular(3, 10);
            model.randomise(allRandomFlags);
            made.push_back(model);
        }
        return made;
    }();
    return flakes;
}

double meanVertexCount() {
    double sum = 0;
    for (const Flake& f : typicalFlakes()) sum += f.vertexCount();
    return sum / static_cast<double>(typicalFlakes().size());
}

// The next flake of the mix, round and round.
const Flake& nextFlake(std::size_t& index) {
    const std::vector<Flake>& flakes = typicalFlakes();
    index = index + 1 == flakes.size() ? 0 : index + 1;
    return flakes[index];
}

// Repeated products of rotations drift in scale by rounding; starting again
// every so often keeps the numbers (and so their cost) those of a live flake.
bool timeToRestart(std::uint32_t& counter) { return (++counter & 4095u) == 0; }

void PieceRandomNext(benchmark::State& state) {
    RandomSource random;
    for (auto _ : state) benchmark::DoNotOptimize(random.next());
}

void PieceRotationMatrix(benchmark::State& state) {
    Spin spin = typicalFlakes().front().spin;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spin);
        Matrix4 rotation = rotationMatrix(spin);
        benchmark::DoNotOptimize(rotation);
    }
}

void PieceMatrixMultiplyInPlace(benchmark::State& state) {
    const Flake& flake = typicalFlakes().front();
    Matrix4 transform = flake.transform;
    std::uint32_t counter = 0;
    for (auto _ : state) {
        if (timeToRestart(counter)) transform = flake.transform;
        transform *= flake.spinMatrix;
        benchmark::DoNotOptimize(transform);
    }
}

// Copy construction, as the top-up appends the template: a whole default
// construction with its random draws, then a deep copy; and the copy's
// destruction.
void PieceFlakeCopy(benchmark::State& state) {
    std::size_t index = 0;
    for (auto _ : state) {
        Flake copy(nextFlake(index));
        benchmark::DoNotOptimize(copy);
    }
    state.counters["vertices"] = meanVertexCount();
}

void PieceFlakeRandomise(benchmark::State& state) {
    Flake flake = typicalFlakes().front();
    std::uint32_t counter = 0;
    for (auto _ : state) {
        if (timeToRestart(counter)) flake.transform.setIdentity();
        flake.randomise(allRandomFlags);
        benchmark::DoNotOptimize(flake);
    }
}

void PieceFlakeDraw(benchmark::State& state) {
    std::size_t index = 0;
    for (auto _ : state) nextFlake(index).draw();
    state.counters["vertices"] = meanVertexCount();
}

} // namespace

BENCHMARK(PieceRandomNext);
BENCHMARK(PieceRotationMatrix);
BENCHMARK(PieceMatrixMultiplyInPlace);
BENCHMARK(PieceFlakeCopy);
BENCHMARK(PieceFlakeRandomise);
BENCHMARK(PieceFlakeDraw);

// The field step at three populations, with GL going to the no-op fake.
// Reports the time of one step and, as the counter per_flake, that time
// divided by the flakes stepped and drawn in it: every step tops the queue up
// to flakeCount before it steps the queue, so that is flakeCount.

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

#include "app/SceneSettings.h"
#include "field/FlakeField.h"

namespace {

// Sets the population for one scope; the setting is a global.
class PopulationOf {
public:
    explicit PopulationOf(int count) : saved(settings.flakeCount) { settings.flakeCount = count; }
    ~PopulationOf() { settings.flakeCount = saved; }
    PopulationOf(const PopulationOf&) = delete;
    PopulationOf& operator=(const PopulationOf&) = delete;

private:
    int saved;
};

// One field per population, warmed once and kept: the benchmark library calls
// a benchmark several times (to size it, and once per repetition).
FlakeField& warmedField(int count) {
    static std::map<int, std::unique_ptr<FlakeField>> fields;
    std::unique_ptr<FlakeField>& field = fields[count];
    if (!field) {
        field = std::make_unique<FlakeField>();
        PopulationOf population(count);
        // A flake is retired at the latest flakeCount steps after it was made,
        // so after that many steps none of the first step's flakes is left and
        // the mix of ages and heights is the one the animation runs with.
        for (int i = 0; i < count; ++i) field->advance();
    }
    return *field;
}

void FieldStep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    FlakeField& field = warmedField(count);
    PopulationOf population(count);
    for (auto _ : state) field.advance();
    state.counters["flakes"] = count;
    state.counters["per_flake"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(FieldStep)->Arg(300)->Arg(3000)->Arg(30000)->Unit(benchmark::kMicrosecond);

// The field step at three populations, with GL going to the no-op fake, and
// the floor kernel (FloorKernel.h) beside it. Reports the time of one step
// and, as the counter per_flake, that time divided by the flakes stepped and
// drawn in it: every step tops the queue up to flakeCount before it steps the
// queue, so that is flakeCount.

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

#include "FloorKernel.h"
#include "WarmedField.h"

namespace {

// One field per population, warmed once and kept: the benchmark library calls
// a benchmark several times (to size it, and once per repetition).
template <class Field> Field& warmedField(int count) {
    static std::map<int, std::unique_ptr<Field>> fields;
    std::unique_ptr<Field>& field = fields[count];
    if (!field) {
        field = std::make_unique<Field>();
        warmUp(*field, count);
    }
    return *field;
}

template <class Field> void stepOf(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Field& field = warmedField<Field>(count);
    PopulationOf population(count);
    for (auto _ : state) field.advance();
    state.counters["flakes"] = count;
    state.counters["per_flake"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void FieldStep(benchmark::State& state) { stepOf<FlakeField>(state); }
void FloorStep(benchmark::State& state) { stepOf<FloorKernel>(state); }

} // namespace

BENCHMARK(FieldStep)->Arg(300)->Arg(3000)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorStep)->Arg(300)->Arg(3000)->Arg(30000)->Unit(benchmark::kMicrosecond);

// Resident memory over a long run of the field at the default population, GL
// going to the no-op fake: the resident size after 1 000 steps and after
// 100 000, and the growth between them. Allocator caches make the first
// thousand steps noisy; after that a healthy field reuses what it frees.

#include <benchmark/benchmark.h>
#include <cstdio>

#include <unistd.h>

#include "field/FlakeField.h"

namespace {

double residentKiB() {
    long size = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

void ResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        FlakeField field;
        for (int step = 0; step < 1000; ++step) field.advance();
        const double early = residentKiB();
        for (int step = 1000; step < 100000; ++step) field.advance();
        const double late = residentKiB();
        state.counters["rss_1000_KiB"] = early;
        state.counters["rss_100000_KiB"] = late;
        state.counters["growth_KiB"] = late - early;
    }
}

} // namespace

// One pass of 100 000 steps is the measurement; repeating it would start from
// memory the first pass already grew.
BENCHMARK(ResidentMemory)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

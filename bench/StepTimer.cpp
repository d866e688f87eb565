// Times the field step with nothing but the standard library's clock, so that
// the same code builds natively and for WebAssembly (Google Benchmark is not
// packaged for the latter) and the two figures compare like for like.
//
//   flakefall_step_timer [repetitions [steps [flakes]]]
//
// For 300 and 3 000 flakes, or the one population given: warms a field up,
// then times the given number of repetitions of that many steps each, and
// prints the time of one step (the median over the repetitions, and the
// fastest and slowest repetition).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "GLFake.h"
#include "Seeds.h"
#include "WarmedField.h"

namespace {

// A whole positive number, or 0 when the text is not one.
long positive(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*text != '\0' && *end == '\0' && value > 0 && value <= 1000000) ? value : 0;
}

void timeSteps(int count, long repetitions, long steps) {
    FlakeField field;
    warmUp(field, count);
    PopulationOf population(count);
    std::vector<double> perStep; // microseconds
    for (long r = 0; r < repetitions; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (long s = 0; s < steps; ++s) field.advance();
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        perStep.push_back(took.count() / static_cast<double>(steps));
    }
    std::sort(perStep.begin(), perStep.end());
    std::printf("step flakes=%d median_us=%.3f min_us=%.3f max_us=%.3f repetitions=%ld steps=%ld\n",
                count, perStep[perStep.size() / 2], perStep.front(), perStep.back(), repetitions,
                steps);
}

} // namespace

int main(int argc, char** argv) {
    const long repetitions = argc > 1 ? positive(argv[1]) : 15;
    const long steps = argc > 2 ? positive(argv[2]) : 2000;
    const long flakes = argc > 3 ? positive(argv[3]) : -1;
    if (argc > 4 || repetitions == 0 || steps == 0 || flakes == 0) {
        std::fprintf(stderr, "usage: flakefall_step_timer [repetitions [steps [flakes]]] (whole "
                             "numbers, 1 to 1000000)\n");
        return 2;
    }
    glfake::setRecording(false);
    seedForRepeatableRuns();
    if (flakes > 0) {
        timeSteps(static_cast<int>(flakes), repetitions, steps);
        return 0;
    }
    for (int count : {300, 3000}) timeSteps(count, repetitions, steps);
    return 0;
}

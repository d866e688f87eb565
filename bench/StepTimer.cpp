// Times the field step with nothing but the standard library's clock, so that
// the same code builds natively and for WebAssembly (Google Benchmark is not
// packaged for the latter) and the two figures compare like for like. It
// writes Google Benchmark's JSON on standard output, one iteration row a
// repetition named as flakefall_bench names the step (FieldStep/N), so that
// the benchmark library's own compare tool reads both alike.
//
//   flakefall_step_timer [repetitions [steps [flakes]]]
//
// For 300 and 3 000 flakes, or the one population given: warms a field up,
// then times the given number of repetitions of that many steps each.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// One row a repetition; the caller separates the rows with commas.
void timeSteps(int count, long repetitions, long steps, bool first) {
    FlakeField field;
    warmUp(field, count);
    PopulationOf population(count);
    const std::string name = "FieldStep/" + std::to_string(count);
    for (long r = 0; r < repetitions; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (long s = 0; s < steps; ++s) field.advance();
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        const double perStep = took.count() / static_cast<double>(steps);
        // The wall clock only: the CPU time is given as the same figure.
        std::printf("%s\n    {\"name\": \"%s\", \"run_name\": \"%s\", \"run_type\": \"iteration\", "
                    "\"repetitions\": %ld, \"repetition_index\": %ld, \"threads\": 1, "
                    "\"iterations\": %ld, \"real_time\": %.6f, \"cpu_time\": %.6f, "
                    "\"time_unit\": \"us\"}",
                    first && r == 0 ? "" : ",", name.c_str(), name.c_str(), repetitions, r, steps,
                    perStep, perStep);
    }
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
    std::printf("{\n  \"context\": {\"executable\": \"flakefall_step_timer\", "
                "\"timer\": \"std::chrono::steady_clock\"},\n  \"benchmarks\": [");
    if (flakes > 0) {
        timeSteps(static_cast<int>(flakes), repetitions, steps, true);
    } else {
        bool first = true;
        for (int count : {300, 3000}) {
            timeSteps(count, repetitions, steps, first);
            first = false;
        }
    }
    std::printf("\n  ]\n}\n");
    return 0;
}

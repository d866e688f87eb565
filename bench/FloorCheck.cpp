// Checks that the floor kernel (FloorKernel.h) is the field step's work: from
// the same seeds, both issue the same GL calls, argument for argument, step
// by step, and leave both generators in the same states.
//
//   flakefall_floor_check [steps]
//
// Each runs on its own copy of the two generator states, so the steps can
// alternate and only one step's calls are held at a time.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FloorKernel.h"
#include "GLFake.h"
#include "Seeds.h"
#include "WarmedField.h"

namespace {

struct States {
    std::uint32_t shared, global;
};

template <class Field> std::vector<glfake::Call> stepOnce(Field& field, States& states) {
    RandomSource::shared().state = states.shared;
    globalRandom.state = states.global;
    glfake::reset();
    field.advance();
    states = {RandomSource::shared().state, globalRandom.state};
    return glfake::calls();
}

} // namespace

int main(int argc, char** argv) {
    const long steps = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
    if (argc > 2 || steps <= 0) {
        std::fprintf(stderr, "usage: flakefall_floor_check [steps]\n");
        return 2;
    }
    glfake::setRecording(true);
    seedForRepeatableRuns();
    States fieldStates{RandomSource::shared().state, globalRandom.state};
    States kernelStates = fieldStates;
    PopulationOf population(300);
    FlakeField field;
    FloorKernel kernel;
    long calls = 0;
    for (long step = 0; step < steps; ++step) {
        const std::vector<glfake::Call> expected = stepOnce(field, fieldStates);
        const std::vector<glfake::Call> actual = stepOnce(kernel, kernelStates);
        for (std::size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
            if (i < expected.size() && i < actual.size() && expected[i] == actual[i]) continue;
            std::fprintf(stderr, "step %ld, call %zu: the field and the kernel differ\n", step, i);
            return 1;
        }
        if (fieldStates.shared != kernelStates.shared ||
            fieldStates.global != kernelStates.global || field.flakes.size() != kernel.size()) {
            std::fprintf(stderr, "step %ld: the generators or the populations differ\n", step);
            return 1;
        }
        calls += static_cast<long>(expected.size());
    }
    std::printf("identical: %ld steps, %ld calls\n", steps, calls);
    return 0;
}

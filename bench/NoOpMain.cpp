// Entry point of the no-op GL benchmarks: the recording fake stands in for
// GL, GLU and GLUT, switched off so that every call costs only its jump.

#include <benchmark/benchmark.h>

#include "GLFake.h"
#include "Seeds.h"

int main(int argc, char** argv) {
    glfake::setRecording(false);
    seedForRepeatableRuns();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("gl", "no-op fake");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Whole frames through the real GL: displayFrame into the program's own
// 640 x 480 double-buffered window, back to back with no pacing, so each
// iteration is one frame's work: clear, box, axes, field step, flush, swap.
// Needs a display (bench/measure.py runs it under Xvfb). Besides the library's
// own mean it reports the median, p95 and p99 of single frames, in ms.

#include <GL/freeglut.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Seeds.h"
#include "app/Callbacks.h"
#include "app/SceneSettings.h"
#include "app/Startup.h"

namespace {

using Clock = std::chrono::steady_clock;

bool shown = false;

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(fraction * double(values.size() - 1) + 0.5);
    return values[index];
}

void Frame(benchmark::State& state) {
    // Once, before the first measured frame: as many frames as a flake lives,
    // so the field holds the animation's usual mix of flakes.
    static const bool warmed = [] {
        for (int i = 0; i < fieldSettings.flakeCount; ++i) {
            displayFrame();
            glutMainLoopEvent();
        }
        return true;
    }();
    (void)warmed; // reaching it is what runs the warm-up

    std::vector<double> milliseconds;
    milliseconds.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        displayFrame();
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // What the GLUT loop does between two frames.
        glutMainLoopEvent();
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.50);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
}

BENCHMARK(Frame)->Iterations(1000)->Unit(benchmark::kMillisecond);

} // namespace

// startViewer opens the window exactly as the program does, registers its
// callbacks, sets the fixed GL state and hands over to glutMainLoop. This
// executable defines glutMainLoop itself (a definition in the executable wins
// over the shared library's), so that control comes back here instead.
extern "C" void glutMainLoop() {
    // From now on only the benchmark decides when a frame, and so a field
    // step, happens; a repaint just shows that the window is on the screen.
    glutDisplayFunc([] { shown = true; });
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
    while (!shown && Clock::now() < giveUp) glutMainLoopEvent();
    if (!shown) {
        std::fprintf(stderr, "flakefall_frame_bench: the window was never shown\n");
        std::exit(1);
    }
    const auto text = [](GLenum name) {
        const GLubyte* value = glGetString(name);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string("unknown");
    };
    benchmark::AddCustomContext("gl_renderer", text(GL_RENDERER));
    benchmark::AddCustomContext("gl_version", text(GL_VERSION));
    benchmark::RunSpecifiedBenchmarks();
}

int main(int argc, char** argv) {
    seedForRepeatableRuns();
    benchmark::Initialize(&argc, argv); // takes its own options; GLUT gets the rest
    startViewer(&argc, argv);
    benchmark::Shutdown();
    return 0;
}

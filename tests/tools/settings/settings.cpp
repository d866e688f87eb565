// Prints the settings the docs and the measurements repeat, one a line as
// name, a tab and the value, so that they read the program's own figures
// rather than copies: the population, the window's size at start-up and
// the shortest animated frame.
#include <cstdio>

#include "app/SceneSettings.h"

int main() {
    std::printf("flake_count\t%d\n", fieldSettings.flakeCount);
    std::printf("window_width\t%d\n", static_cast<int>(settings.windowWidth));
    std::printf("window_height\t%d\n",
                static_cast<int>(settings.windowWidth / settings.aspectRatio));
    std::printf("frame_period_ms\t%.17g\n", 1000.0 * settings.framePeriod);
}

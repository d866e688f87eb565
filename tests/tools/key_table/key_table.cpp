// Prints the program's key table (app/KeyTable.h), one key a line, for the
// Python tests that check the docs and the page against it and that drive
// the keys: the byte, the name the docs use, the action and the effect,
// separated by tabs.
#include <cstdio>

#include "app/KeyTable.h"

namespace {
const char* actionName(KeyAction action) {
    switch (action) {
    case KeyAction::drawFrame: return "draw_frame";
    case KeyAction::orthographic: return "orthographic";
    case KeyAction::perspective: return "perspective";
    case KeyAction::pauseOrResume: return "pause_or_resume";
    case KeyAction::quit: return "quit";
    case KeyAction::zoomIn: return "zoom_in";
    case KeyAction::zoomOut: return "zoom_out";
    }
    return "unknown";
}
} // namespace

int main() {
    for (std::size_t i = 0; i < keyCount; ++i) {
        const KeyBinding& k = keyTable[i];
        std::printf("%d\t%s\t%s\t%s\n", k.key, k.name, actionName(k.action), k.effect);
    }
}

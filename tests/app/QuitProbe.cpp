// Stands in for the death tests of "q" where there is no fork to run them
// (WebAssembly under Node.js): each case is a process of its own, and CTest
// checks how it ends.
//
//   flakefall_quit_probe status      draws a frame and presses q
//   flakefall_quit_probe teardown    the same, with an exit handler registered
//                                    first, so that it runs after the field's
//                                    teardown: status 0 if the field is gone
//
// Either ends with status 1 if q returns.

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "app/Callbacks.h"
#include "field/FlakeField.h"

namespace {
void reportTeardown() { _exit(FlakeField::current() == nullptr ? 0 : 3); }
} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "status") != 0 && std::strcmp(argv[1], "teardown") != 0))
        return 2;
    if (std::strcmp(argv[1], "teardown") == 0) std::atexit(reportTeardown);
    displayFrame();
    onKeyboard('q', 0, 0);
    return 1;
}

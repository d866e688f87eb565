// Preloaded into the real program by the hostile-input test to see which keys
// reach it, without changing what it does: with FLAKEFALL_KEY_LOG naming a
// file, that file gets one byte for every key the keyboard callback is given,
// in order.

#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using KeyboardCallback = void (*)(unsigned char, int, int);
using KeyboardFunction = void (*)(KeyboardCallback);

KeyboardCallback programKeyboard = nullptr;

void loggedKeyboard(unsigned char key, int x, int y) {
    static const int fd = [] {
        const char* name = std::getenv("FLAKEFALL_KEY_LOG");
        return name ? open(name, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    // Written before the program sees the key, so that the quit key is logged too.
    if (fd >= 0 && write(fd, &key, 1) < 0) {
        // Nothing to do: the reader counts what arrived.
    }
    if (programKeyboard) programKeyboard(key, x, y);
}

} // namespace

extern "C" void glutKeyboardFunc(KeyboardCallback callback) {
    static const auto real =
        reinterpret_cast<KeyboardFunction>(dlsym(RTLD_NEXT, "glutKeyboardFunc"));
    programKeyboard = callback;
    if (real) real(callback ? loggedKeyboard : nullptr);
}

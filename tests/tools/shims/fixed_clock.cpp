// Preloaded into the unmodified program so that a run can be repeated
// picture for picture, and compared with the page started the same way:
//
//   FLAKEFALL_CLOCK=S          time() answers S (seconds since 1970), so the
//                              generators get the same seed in every run
//   FLAKEFALL_HOLD_AT_FRAME=N  after the Nth glutSwapBuffers the program's
//                              thread sleeps with that picture in the window
//                              and writes nothing more; with
//   FLAKEFALL_HELD_FILE=PATH   PATH is created once the picture is on the
//                              X server, for the test to read the window
//
// Everything else is forwarded unchanged; without the variables the program
// runs as it does alone.

#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

long setting(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// The frame is on the server only once the X connection has been flushed and
// answered: the swap of a software renderer is a put-image request.
void waitForServer() {
    using Finish = void (*)();
    using GetDisplay = void* (*)();
    using Sync = int (*)(void*, int);
    if (auto finish = reinterpret_cast<Finish>(dlsym(RTLD_DEFAULT, "glFinish"))) finish();
    auto getDisplay = reinterpret_cast<GetDisplay>(dlsym(RTLD_DEFAULT, "glXGetCurrentDisplay"));
    auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "XSync"));
    if (getDisplay && sync)
        if (void* display = getDisplay()) sync(display, 0);
}

} // namespace

extern "C" time_t time(time_t* out) {
    static const long fixed = setting("FLAKEFALL_CLOCK", -1);
    time_t now;
    if (fixed >= 0) {
        now = static_cast<time_t>(fixed);
    } else {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        now = t.tv_sec;
    }
    if (out) *out = now;
    return now;
}

extern "C" void glutSwapBuffers() {
    using Swap = void (*)();
    static const auto real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    static const long hold = setting("FLAKEFALL_HOLD_AT_FRAME", 0);
    static long swaps = 0;
    if (real) real();
    if (hold <= 0 || ++swaps < hold) return;
    waitForServer();
    if (const char* held = std::getenv("FLAKEFALL_HELD_FILE")) {
        const int fd = open(held, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    for (;;) pause();
}

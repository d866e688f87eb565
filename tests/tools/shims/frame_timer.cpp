// Preloaded into the unmodified program to time its frames. It wraps glClear,
// the first call of every frame, and glXSwapBuffers, the last, forwarding
// both to the real functions, and keeps two monotonic timestamps a frame: the
// entry of glClear (the frame's start) and the return of glXSwapBuffers.
//
// Environment:
//   FLAKEFALL_PACING_LOG     file to write (nothing is recorded without it)
//   FLAKEFALL_PACING_SKIP    frames to leave out at the start (default 60)
//   FLAKEFALL_PACING_FRAMES  frames to record after those (default 1200)
// Once the last frame's successor has started, so that its period is known,
// the file gets one line a frame, "<start ns> <swap return ns>", written under
// a temporary name and renamed into place, so a reader sees it whole or not at
// all. Nothing is written in the frames themselves.

#include <GL/gl.h>
#include <GL/glx.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long setting(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text ? std::strtol(text, nullptr, 10) : fallback;
}

struct Frame {
    long long start = 0;
    long long swapped = 0;
};

struct Recorder {
    const char* path = std::getenv("FLAKEFALL_PACING_LOG");
    long skip = setting("FLAKEFALL_PACING_SKIP", 60);
    long wanted = setting("FLAKEFALL_PACING_FRAMES", 1200);
    long seen = 0; // glClear calls so far
    bool done = path == nullptr || wanted <= 0;
    std::vector<Frame> frames;

    Recorder() { frames.reserve(static_cast<std::size_t>(wanted > 0 ? wanted + 1 : 0)); }

    void started(long long t) {
        if (done) return;
        ++seen;
        if (seen <= skip) return;
        frames.push_back({t, 0});
        if (static_cast<long>(frames.size()) > wanted) finish();
    }

    void swapped(long long t) {
        if (!done && !frames.empty() && frames.back().swapped == 0) frames.back().swapped = t;
    }

    void finish() {
        done = true;
        const std::string partial = std::string(path) + ".part";
        std::FILE* out = std::fopen(partial.c_str(), "w");
        if (!out) return;
        for (long i = 0; i < wanted; ++i) {
            const Frame& f = frames[static_cast<std::size_t>(i)];
            std::fprintf(out, "%lld %lld\n", f.start, f.swapped);
        }
        // The start of the frame after the last, which closes its period.
        std::fprintf(out, "%lld 0\n", frames.back().start);
        if (std::fclose(out) == 0) std::rename(partial.c_str(), path);
    }
};

Recorder& recorder() {
    static Recorder r;
    return r;
}

template <typename Function> Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" void glClear(GLbitfield mask) {
    static const auto real = realFunction<void (*)(GLbitfield)>("glClear");
    recorder().started(nowNs());
    if (real) real(mask);
}

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static const auto real = realFunction<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
    if (real) real(display, drawable);
    recorder().swapped(nowNs());
}

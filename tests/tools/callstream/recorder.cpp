// Records the program's call stream against the GL fake, and compares the
// streams of different builds: tests/cmake/SameAsNative.cmake runs it in every
// build against the native one.
//
//   flakefall_callstream about
//       the compiler and whether the build is optimised, one line
//   flakefall_callstream record [--frames N] [--seeds SHARED GLOBAL] FILE
//       start-up, then N frames (default 400) through the idle callback, the
//       space key and the display callback, with the views, zoom and window
//       size changed on the way; FILE "-" is standard output
//   flakefall_callstream compare NAME=FILE NAME=FILE...
//       status 0 when all streams are identical, 1 at the first difference
//
// The seeds are inputs, the same in every build: the streams are not checked
// against a recorded output, only against each other.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "CallStream.h"
#include "GLFake.h"
#include "app/Startup.h"
#include "bench/Seeds.h"
#include "math/RandomSource.h"

namespace {

const char* compiler() {
#define CALLSTREAM_TEXT(x) #x
#define CALLSTREAM_VERSION(a, b, c) CALLSTREAM_TEXT(a) "." CALLSTREAM_TEXT(b) "." CALLSTREAM_TEXT(c)
#if defined(__clang__)
    return "Clang " CALLSTREAM_VERSION(__clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "an unknown compiler";
#endif
}

bool optimised() {
#ifdef __OPTIMIZE__
    return true;
#else
    return false;
#endif
}

// What happens before the frame of that number is drawn; the table repeats
// every 400 frames. Zoom and view change the projection, a reshape the aspect
// ratio (the one of height 0 keeps the last).
struct Input {
    int frame;
    unsigned char key; // 0: a reshape
    int width, height;
};
const Input inputs[] = {
    {60, 'z', 0, 0},    {90, 'z', 0, 0},  {120, '2', 0, 0}, {150, 'Z', 0, 0},
    {180, 0, 800, 500}, {240, '3', 0, 0}, {270, 'Z', 0, 0}, {300, 0, 300, 0},
    {330, 0, 640, 480}, {360, '2', 0, 0}, {390, '3', 0, 0},
};

class Recorder {
public:
    explicit Recorder(std::ostream& out) : out(out) {}

    // Writes the calls made since the last section under the heading of this
    // one, and starts the next with a clean record.
    void section(long frame, const std::string& event) {
        flush();
        out << "frame " << frame << " " << event << "\n";
    }
    void flush() {
        for (const glfake::Call& c : glfake::calls()) out << callstream::formatCall(c) << "\n";
        calls += static_cast<long>(glfake::calls().size());
        glfake::reset();
    }
    long calls = 0;

private:
    std::ostream& out;
};

int record(long frames, std::uint32_t sharedSeed, std::uint32_t globalSeed, std::ostream& out) {
    RandomSource::shared().state = sharedSeed;
    globalRandom.state = globalSeed;
    out << "# built with " << compiler() << ", " << (optimised() ? "optimised" : "unoptimised")
        << "\n# seeds: shared " << sharedSeed << ", global " << globalSeed << "\n";

    Recorder recorder(out);
    recorder.section(0, "start-up");
    char name[] = "flakefall";
    char* argv[] = {name, nullptr};
    int argc = 1;
    startViewer(&argc, argv); // the fake's main loop returns at once
    const glfake::Callbacks callbacks = glfake::callbacks();
    callbacks.reshape(640, 480); // as GLUT does when the window first shows

    for (long frame = 1; frame <= frames; ++frame) {
        for (const Input& in : inputs) {
            if (in.frame != frame % 400) continue;
            if (in.key) {
                recorder.section(frame, std::string("key ") + char(in.key));
                callbacks.keyboard(in.key, 0, 0);
            } else {
                recorder.section(frame, "reshape " + std::to_string(in.width) + "x" +
                                            std::to_string(in.height));
                callbacks.reshape(in.width, in.height);
            }
        }
        // Most frames come from the idle callback, whose clock is scripted so
        // that its pacing wait ends at once; some from the space key and some
        // from a repaint.
        if (frame % 7 == 0) {
            recorder.section(frame, "key space");
            callbacks.keyboard(' ', 0, 0);
        } else if (frame % 11 == 0) {
            recorder.section(frame, "display");
            callbacks.display();
        } else {
            recorder.section(frame, "idle");
            const int start = static_cast<int>(frame * 20);
            glfake::scriptElapsedTime({start, start + 20});
            callbacks.idle();
        }
    }
    recorder.flush();
    out << "end " << frames << " frames " << recorder.calls << " calls\n";
    out.flush();
    return out ? 0 : 1;
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s about\n"
                 "       %s record [--frames N] [--seeds SHARED GLOBAL] FILE\n"
                 "       %s compare NAME=FILE NAME=FILE...\n",
                 program, program, program);
    return 2;
}

bool number(const char* text, unsigned long long max, unsigned long long& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == '\0' && value <= max;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "about" && argc == 2) {
        std::printf("%s, %s\n", compiler(), optimised() ? "optimised" : "unoptimised");
        return 0;
    }
    if (mode == "record") {
        RandomSource& shared = RandomSource::shared();
        seedForRepeatableRuns();
        unsigned long long frames = 400, sharedSeed = shared.state, globalSeed = globalRandom.state;
        int i = 2;
        for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
            if (std::strcmp(argv[i], "--frames") == 0 && number(argv[i + 1], 100000000, frames) &&
                frames > 0) {
                ++i;
            } else if (std::strcmp(argv[i], "--seeds") == 0 && i + 2 < argc &&
                       number(argv[i + 1], UINT32_MAX, sharedSeed) &&
                       number(argv[i + 2], UINT32_MAX, globalSeed)) {
                i += 2;
            } else {
                return usage(argv[0]);
            }
        }
        if (i + 1 != argc) return usage(argv[0]);
        if (std::strcmp(argv[i], "-") == 0)
            return record(static_cast<long>(frames), static_cast<std::uint32_t>(sharedSeed),
                          static_cast<std::uint32_t>(globalSeed), std::cout);
        std::ofstream file(argv[i]);
        if (!file) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[i]);
            return 1;
        }
        return record(static_cast<long>(frames), static_cast<std::uint32_t>(sharedSeed),
                      static_cast<std::uint32_t>(globalSeed), file);
    }
    if (mode == "compare" && argc >= 4) {
        std::vector<std::ifstream> files;
        files.reserve(static_cast<std::size_t>(argc));
        std::vector<callstream::Stream> streams;
        for (int i = 2; i < argc; ++i) {
            const char* equals = std::strchr(argv[i], '=');
            if (!equals || equals == argv[i]) return usage(argv[0]);
            files.emplace_back(equals + 1);
            if (!files.back()) {
                std::fprintf(stderr, "%s: cannot read %s\n", argv[0], equals + 1);
                return 1;
            }
            streams.push_back(
                {std::string(argv[i], static_cast<std::size_t>(equals - argv[i])), &files.back()});
        }
        return callstream::compareStreams(streams, std::cout) ? 0 : 1;
    }
    return usage(argv[0]);
}

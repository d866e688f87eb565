// Prints a digest of the program's GL call stream, so that two builds can be
// compared call by call without keeping the calls: from the benchmarks' fixed
// seeds, frames in both views and at three zooms, every call's name, text and
// the bit pattern of every numeric argument hashed (64-bit FNV-1a), and the
// generators' states at the end.
//
//   flakefall_call_stream [frames per view]     (default 200)
//
// The web build runs it natively and as WebAssembly and wants the same output
// (test app.same_calls_as_native).

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GLFake.h"
#include "app/Callbacks.h"
#include "bench/Seeds.h"

namespace {

struct Digest {
    std::uint64_t hash = 14695981039346656037u;
    std::uint64_t calls = 0;

    void bytes(const void* data, std::size_t size) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211u;
    }

    void add(const glfake::Call& call) {
        ++calls;
        bytes(call.name.data(), call.name.size() + 1);
        bytes(call.text.data(), call.text.size() + 1);
        for (double a : call.args) {
            std::uint64_t bits;
            std::memcpy(&bits, &a, sizeof bits);
            bytes(&bits, sizeof bits);
        }
    }

    // Hashes and forgets what the fake recorded, so that the record stays small.
    void take() {
        for (const glfake::Call& call : glfake::calls()) add(call);
        glfake::reset();
    }
};

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    if (argc > 2 || frames <= 0) {
        std::fprintf(stderr, "usage: flakefall_call_stream [frames per view]\n");
        return 2;
    }
    seedForRepeatableRuns();
    Digest digest;
    onReshape(640, 480);
    digest.take();
    for (const char* keys : {"", "2z", "3ZZ"}) {
        for (const char* k = keys; *k != '\0'; ++k)
            onKeyboard(static_cast<unsigned char>(*k), 0, 0);
        for (int i = 0; i < frames; ++i) {
            displayFrame();
            digest.take();
        }
    }
    std::printf("calls=%" PRIu64 " hash=%016" PRIx64 " random=%08" PRIx32 " global=%08" PRIx32 "\n",
                digest.calls, digest.hash, RandomSource::shared().state, globalRandom.state);
    return 0;
}

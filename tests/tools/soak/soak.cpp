// Long soak of the real per-frame path (displayFrame, and with it the field
// step) against the no-op GL fake. Usage:
//   flakefall_soak [--shared-seed S] [--global-seed G] [--under-emulator] [frames]
// The default is 1000000 frames. Both generators are seeded from the clock
// unless a seed is given; the seeds in use are printed first and again with
// any failure, and passing them back replays the run frame for frame; the
// digest of the final field printed at the end shows that it did.
//
// Every frame it checks that
// - no flake carries a NaN or an infinity in its transform, spin, spin matrix,
//   precession matrix or vertices;
// - the population is never above fieldSettings.flakeCount;
// - every flake keeps the x and y it was placed at and lives no longer than
//   fieldSettings.flakeCount frames;
// and at the end that neither the heap in use (the C library's own count of
// the blocks the program holds) nor resident memory grew by more than 1 MiB
// between frame 1000 and the last frame. It stops at the first fault with
// status 1. Under AddressSanitizer the growth is printed but not judged: its
// allocator keeps freed blocks in quarantine (256 MiB by default), and its
// leak check at exit stands in. --under-emulator says that an emulator
// (qemu-user) runs the program: the process's resident memory is then the
// emulator's as well, which grows as it translates code the program reaches
// for the first time, so only the heap is judged.
//
// Identity: flakes carry no tag, so the driver follows them with a model of
// the queue. Between two frames the oldest flake is retired, the survivors keep
// their order at the front, and the flakes made in the frame follow at the
// back. So the new queue must start with the old one minus its front, except
// for flakes that fell through the floor, and each survivor has the same x and
// y and a z lower by one frame's fall.

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include "GLFake.h"
#include "app/Callbacks.h"
#include "field/FieldSettings.h"
#include "field/FlakeField.h"
#include "math/RandomSource.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

struct Tracked {
    float x, y, z;
    long born; // frame in which it was made
};

long frame = 0;
std::string seeds; // the options that replay this run

[[noreturn]] void fail(const std::string& what) {
    std::printf("soak: FAILED at frame %ld: %s\n", frame, what.c_str());
    std::printf("soak: replay with %s\n", seeds.c_str());
    std::fflush(stdout);
    std::exit(1);
}

long residentKiB() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) fail("cannot read /proc/self/statm");
    long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    if (read != 2) fail("cannot parse /proc/self/statm");
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long heapInUseKiB() {
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
}

bool finite(const Matrix4& m) {
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}
bool finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void checkFinite(const Flake& flake, std::size_t index) {
    std::string bad;
    if (!finite(flake.transform)) bad += " transform";
    if (!std::isfinite(flake.spin.angle) || !finite(flake.spin.axis)) bad += " spin";
    if (!finite(flake.spinMatrix)) bad += " spin-matrix";
    if (!finite(flake.precessionMatrix)) bad += " precession-matrix";
    for (const Vector3& v : flake.vertices)
        if (!finite(v)) {
            bad += " vertices";
            break;
        }
    if (!bad.empty()) fail("flake " + std::to_string(index) + " has non-finite values in:" + bad);
}

std::string describe(const Tracked& t) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.9g, %.9g, %.9g) made in frame %ld", t.x, t.y, t.z, t.born);
    return text;
}

// FNV-1a over the bits of every flake's transform and vertices, in queue
// order: equal for two runs that went the same way.
std::uint64_t digest(const FlakeQueue& flakes) {
    std::uint64_t h = 14695981039346656037ull;
    auto add = [&h](float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            h ^= (bits >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (const Flake& f : flakes) {
        for (float v : f.transform.m) add(v);
        for (const Vector3& v : f.vertices) {
            add(v.x);
            add(v.y);
            add(v.z);
        }
    }
    return h;
}

// A whole decimal number that fits 32 bits, or false.
bool parseSeed(const char* text, std::uint32_t& seed) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
    seed = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long frames = 1000000;
    // Seeded from the clock like the program's; the options replace that.
    std::uint32_t sharedSeed = RandomSource::shared().state;
    std::uint32_t globalSeed = globalRandom.state;
    bool usage = false, framesGiven = false, underEmulator = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string arg = argv[i];
        if (arg == "--shared-seed" || arg == "--global-seed") {
            usage = i + 1 == argc ||
                    !parseSeed(argv[++i], arg == "--shared-seed" ? sharedSeed : globalSeed);
        } else if (arg == "--under-emulator") {
            underEmulator = true;
        } else if (!framesGiven) {
            char* end = nullptr;
            frames = std::strtol(argv[i], &end, 10);
            usage = *end != '\0';
            framesGiven = true;
        } else {
            usage = true;
        }
    }
    if (usage || frames <= 1000) {
        std::fprintf(stderr,
                     "usage: %s [--shared-seed S] [--global-seed G] [--under-emulator] "
                     "[frames, more than 1000]\n",
                     argv[0]);
        return 2;
    }
    RandomSource::shared().state = sharedSeed;
    globalRandom.state = globalSeed;
    seeds = "--shared-seed " + std::to_string(sharedSeed) + " --global-seed " +
            std::to_string(globalSeed) + " " + std::to_string(frames);
    std::printf("soak: seeds %s\n", seeds.c_str());
    std::fflush(stdout);

    glfake::setRecording(false);

    const FieldSettings& s = fieldSettings;
    // A world size lies in [0.3, 1); allow for the rounding of the scale the
    // spin accumulates over a flake's life.
    const double minFall = 0.3 * s.fallFactor * 0.999;
    const double maxFall = 1.0 * s.fallFactor * 1.001;
    const double floorZ = -s.boxHalfZ;
    const float halfX = static_cast<float>(0.5 * s.boxHalfX);
    const float halfY = static_cast<float>(0.5 * s.boxHalfY);

    std::deque<Tracked> model;
    long made = 0, fellThrough = 0, oldest = 0;
    long rssAt1000 = 0, rssHalfway = 0, rssPeak = 0, heapAt1000 = 0;
    const auto started = std::chrono::steady_clock::now();

    for (frame = 1; frame <= frames; ++frame) {
        // The front flake is retired before anything else happens.
        const std::size_t before = model.size();
        if (!model.empty()) model.pop_front();

        displayFrame();

        const FlakeField* field = FlakeField::current();
        if (!field) fail("no field after a frame");
        const FlakeQueue& flakes = field->flakes;
        if (static_cast<long>(flakes.size()) > s.flakeCount)
            fail("population " + std::to_string(flakes.size()) + " above " +
                 std::to_string(s.flakeCount));

        for (std::size_t k = 0; k < flakes.size(); ++k) checkFinite(flakes[k], k);

        // Survivors of the last frame, in order; the ones that are missing must
        // have been within one fall of the floor.
        std::size_t i = 0;
        std::deque<Tracked> next;
        for (const Tracked& old : model) {
            if (i < flakes.size()) {
                const Vector3 p = flakes[i].position();
                const double fall = double(old.z) - double(p.z);
                if (p.x == old.x && p.y == old.y && fall >= minFall && fall <= maxFall) {
                    next.push_back({p.x, p.y, p.z, old.born});
                    ++i;
                    continue;
                }
            }
            if (double(old.z) - maxFall >= floorZ)
                fail("flake " + describe(old) + " moved sideways or vanished above the floor" +
                     (i < flakes.size()
                          ? "; in its place is one at " +
                                describe({flakes[i].position().x, flakes[i].position().y,
                                          flakes[i].position().z, -1})
                          : std::string()));
            ++fellThrough;
        }

        // Everything behind the survivors was made in this frame.
        const std::size_t madeNow = flakes.size() - i;
        const std::size_t mayMake =
            static_cast<std::size_t>(s.flakeCount) - (before > 0 ? before - 1 : 0);
        if (madeNow > mayMake)
            fail(std::to_string(madeNow) + " new flakes where at most " + std::to_string(mayMake) +
                 " could be made");
        fellThrough += static_cast<long>(mayMake - madeNow); // made, and gone in the same frame
        made += static_cast<long>(mayMake);
        for (; i < flakes.size(); ++i) {
            const Vector3 p = flakes[i].position();
            const Tracked t{p.x, p.y, p.z, frame};
            if (!(p.x >= -halfX && p.x <= halfX && p.y >= -halfY && p.y <= halfY && p.z >= floorZ &&
                  p.z <= s.boxHalfZ))
                fail("new flake placed outside the central column: " + describe(t));
            next.push_back(t);
        }
        model.swap(next);

        for (const Tracked& t : model) {
            const long age = frame - t.born + 1;
            if (age > s.flakeCount) fail("flake " + describe(t) + " outlived its turn");
            if (age > oldest) oldest = age;
        }

        if (frame == 1000) {
            heapAt1000 = heapInUseKiB();
            rssAt1000 = residentKiB();
        }
        if (frame == frames / 2) rssHalfway = residentKiB();
        if (frame > 1000 && frame % 10000 == 0) {
            const long rss = residentKiB();
            if (rss > rssPeak) rssPeak = rss;
        }
    }
    frame = frames;

    const long heapEnd = heapInUseKiB();
    const long heapGrowth = heapEnd - heapAt1000;
    const long rssEnd = residentKiB();
    if (rssEnd > rssPeak) rssPeak = rssEnd;
    const long growth = rssEnd - rssAt1000;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf("soak: %ld frames in %.1f s (%.1f us a frame)\n", frames, seconds,
                1e6 * seconds / static_cast<double>(frames));
    std::printf("soak: %ld flakes made, %ld fell through the floor, oldest lived %ld frames\n",
                made, fellThrough, oldest);
    std::printf("soak: resident %ld KiB at frame 1000, %ld KiB at frame %ld, %ld KiB at frame "
                "%ld, peak %ld KiB\n",
                rssAt1000, rssHalfway, frames / 2, rssEnd, frames, rssPeak);
    std::printf("soak: heap in use %ld KiB at frame 1000, %ld KiB at frame %ld\n", heapAt1000,
                heapEnd, frames);
    std::printf("soak: heap growth %ld KiB (limit 1024 KiB)\n", heapGrowth);
    if (underEmulator)
        std::printf("soak: resident growth %ld KiB, not judged: an emulator's memory is in it\n",
                    growth);
    else
        std::printf("soak: resident growth %ld KiB (limit 1024 KiB)\n", growth);
    std::printf("soak: field digest %016llx after %s\n",
                static_cast<unsigned long long>(digest(FlakeField::current()->flakes)),
                seeds.c_str());
#ifdef SOAK_UNDER_ASAN
    std::printf("soak: growth not judged under AddressSanitizer (quarantine)\n");
#else
    if (heapGrowth > 1024) {
        std::printf("soak: FAILED: the heap in use grew by more than 1 MiB\n");
        return 1;
    }
    if (!underEmulator && growth > 1024) {
        std::printf("soak: FAILED: resident memory grew by more than 1 MiB\n");
        return 1;
    }
#endif
    std::printf("soak: passed\n");
    return 0;
}

// Long soak of the real per-frame path (displayFrame, and with it the field
// step) against the no-op GL fake. Usage: flakefall_soak [frames]; the default
// is 1000000 frames.
//
// Every frame it checks that
// - no flake carries a NaN or an infinity in its transform, spin, spin matrix,
//   precession matrix or vertices;
// - the population is never above settings.flakeCount;
// - every flake keeps the x and y it was placed at and lives no longer than
//   settings.flakeCount frames;
// and at the end that resident memory grew by no more than 1 MiB between frame
// 1000 and the last frame. It stops at the first fault with status 1. Under
// AddressSanitizer the growth is printed but not judged: its allocator keeps
// freed blocks in quarantine (256 MiB by default), and its leak check at exit
// stands in.
//
// Identity: flakes carry no tag, so the driver follows them with a model of
// the queue. Between two frames the oldest flake is retired, the survivors keep
// their order at the front, and the flakes made in the frame follow at the
// back. So the new queue must start with the old one minus its front, except
// for flakes that fell through the floor, and each survivor has the same x and
// y and a z lower by one frame's fall.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include <unistd.h>

#include "GLFake.h"
#include "app/Callbacks.h"
#include "app/SceneSettings.h"
#include "field/FlakeField.h"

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

[[noreturn]] void fail(const std::string& what) {
    std::printf("soak: FAILED at frame %ld: %s\n", frame, what.c_str());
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

} // namespace

int main(int argc, char** argv) {
    long frames = 1000000;
    if (argc > 1) frames = std::strtol(argv[1], nullptr, 10);
    if (argc > 2 || frames <= 1000) {
        std::fprintf(stderr, "usage: %s [frames, more than 1000]\n", argv[0]);
        return 2;
    }

    glfake::setRecording(false);

    const SceneSettings& s = settings;
    // A world size lies in [0.3, 1); allow for the rounding of the scale the
    // spin accumulates over a flake's life.
    const double minFall = 0.3 * s.fallFactor * 0.999;
    const double maxFall = 1.0 * s.fallFactor * 1.001;
    const double floorZ = -s.boxHalfZ;
    const float halfX = static_cast<float>(0.5 * s.boxHalfX);
    const float halfY = static_cast<float>(0.5 * s.boxHalfY);

    std::deque<Tracked> model;
    long made = 0, fellThrough = 0, oldest = 0;
    long rssAt1000 = 0, rssHalfway = 0, rssPeak = 0;
    const auto started = std::chrono::steady_clock::now();

    for (frame = 1; frame <= frames; ++frame) {
        // The front flake is retired before anything else happens.
        const std::size_t before = model.size();
        if (!model.empty()) model.pop_front();

        displayFrame();

        const FlakeField* field = FlakeField::current();
        if (!field) fail("no field after a frame");
        const std::deque<Flake>& flakes = field->flakes;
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

        if (frame == 1000) rssAt1000 = residentKiB();
        if (frame == frames / 2) rssHalfway = residentKiB();
        if (frame > 1000 && frame % 10000 == 0) {
            const long rss = residentKiB();
            if (rss > rssPeak) rssPeak = rss;
        }
    }
    frame = frames;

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
    std::printf("soak: resident growth %ld KiB (limit 1024 KiB)\n", growth);
#ifdef SOAK_UNDER_ASAN
    std::printf("soak: resident growth not judged under AddressSanitizer (quarantine)\n");
#else
    if (growth > 1024) {
        std::printf("soak: FAILED: resident memory grew by more than 1 MiB\n");
        return 1;
    }
#endif
    std::printf("soak: passed\n");
    return 0;
}

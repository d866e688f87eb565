#include <gtest/gtest.h>

#include <GL/gl.h>
#include <array>
#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "FlakeTestSupport.h"
#include "GLFake.h"
#include "field/FieldSettings.h"
#include "field/FlakeField.h"
#include "math/RandomSource.h"

namespace {

// Where a flake was drawn: the translation of the matrix handed to
// glMultMatrixf (column-major, so elements 12..14).
struct Drawn {
    std::vector<double> matrix;
    double x() const { return matrix[12]; }
    double y() const { return matrix[13]; }
    double z() const { return matrix[14]; }
};

std::vector<Drawn> drawnFlakes() {
    std::vector<Drawn> drawn;
    for (const glfake::Call& c : glfake::calls()) {
        if (c.name == "glMultMatrixf") drawn.push_back({c.args});
    }
    return drawn;
}

std::size_t pushCount() { return glfake::callsNamed("glPushMatrix").size(); }

// The record cut after every glPopMatrix, the end of one flake's drawing; a
// call after the last one makes a block of its own.
std::vector<std::vector<glfake::Call>> drawBlocks(const std::vector<glfake::Call>& calls) {
    std::vector<std::vector<glfake::Call>> blocks(1);
    for (const glfake::Call& c : calls) {
        blocks.back().push_back(c);
        if (c.name == "glPopMatrix") blocks.emplace_back();
    }
    if (blocks.back().empty()) blocks.pop_back();
    return blocks;
}

std::vector<glfake::Call> callsOfDraw(const Flake& flake) {
    glfake::reset();
    flake.draw();
    return glfake::calls();
}

bool sameSpin(const Flake& a, const Flake& b) {
    return a.spin.angle == b.spin.angle && a.spin.axis.x == b.spin.axis.x &&
           a.spin.axis.y == b.spin.axis.y && a.spin.axis.z == b.spin.axis.z &&
           std::equal(a.precessionMatrix.m, a.precessionMatrix.m + 16, b.precessionMatrix.m);
}

class FlakeFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        glfake::reset();
        // Fixed seeds, so a failure can be reproduced.
        globalRandom.state = 20031;
        RandomSource::shared().state = 92903;
    }
    void TearDown() override { fieldSettings = saved; }

    FieldSettings saved = fieldSettings;
};

TEST_F(FlakeFieldTest, FirstStepMakesAndDrawsTheWholePopulation) {
    FlakeField field;
    field.advance();

    const std::vector<Drawn> drawn = drawnFlakes();
    ASSERT_EQ(pushCount(), 300u);
    ASSERT_EQ(drawn.size(), 300u);
    std::size_t belowFloor = 0;
    for (const Drawn& d : drawn) belowFloor += d.z() < -100 ? 1 : 0;
    EXPECT_EQ(field.flakes.size(), 300u - belowFloor);
    for (const Flake& f : field.flakes) EXPECT_GE(f.position().z, -100.0f);
}

TEST_F(FlakeFieldTest, NewFlakesArePlacedFromTheGlobalGeneratorZThenYThenX) {
    RandomSource expected = globalRandom;
    FlakeField field;
    field.advance();

    const std::vector<Drawn> drawn = drawnFlakes();
    ASSERT_EQ(drawn.size(), 300u);
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        const float z = static_cast<float>(expected.floatInRange(-100.0f, 100.0f));
        const float y = static_cast<float>(expected.floatInRange(-7.5f, 7.5f));
        const float x = static_cast<float>(expected.floatInRange(-10.0f, 10.0f));
        EXPECT_EQ(drawn[i].x(), x);
        EXPECT_EQ(drawn[i].y(), y);
        // Drawn after this step's fall of 0.3 times a world size below 1.
        EXPECT_LT(drawn[i].z(), z);
        EXPECT_GT(drawn[i].z(), z - 0.3);
    }
    // Positions are the only draws from the global generator.
    EXPECT_EQ(globalRandom.state, expected.state);
}

TEST_F(FlakeFieldTest, FlakesMadeInOneStepShareOneSpinAndPrecession) {
    FlakeField field;
    field.advance();
    ASSERT_GT(field.flakes.size(), 1u);
    for (const Flake& f : field.flakes) EXPECT_TRUE(sameSpin(f, field.flakes.front()));

    // Make room for eleven new flakes in the next step: they share a spin of
    // their own, drawn anew by that step's template, while the older flakes
    // keep turning alike.
    ASSERT_GT(field.flakes.size(), 290u);
    while (field.flakes.size() > 290) field.flakes.pop_back();
    glfake::reset();
    field.advance();
    ASSERT_EQ(pushCount(), 300u);

    const Flake& oldest = field.flakes.front();
    const Flake& newest = field.flakes.back();
    EXPECT_FALSE(sameSpin(oldest, newest));
    std::size_t older = 0;
    while (older < field.flakes.size() && sameSpin(field.flakes[older], oldest)) ++older;
    EXPECT_GE(older, 280u); // 289 kept, less any that fell through the floor
    EXPECT_GE(field.flakes.size() - older, 1u);
    EXPECT_LE(field.flakes.size() - older, 11u);
    for (std::size_t i = older; i < field.flakes.size(); ++i) {
        EXPECT_TRUE(sameSpin(field.flakes[i], newest)) << i;
    }
}

// ---- the top-up, flake by flake -------------------------------------------

// A rotation matrix in double, from the right-hand rule, for comparing
// orientations without the code under test.
using Rotation = std::array<std::array<double, 3>, 3>;

Rotation rotationAbout(double angle, Vector3 axis) {
    const double x = axis.x, y = axis.y, z = axis.z;
    const double n = std::sqrt(x * x + y * y + z * z);
    const double u[3] = {x / n, y / n, z / n};
    const double c = std::cos(angle), s = std::sin(angle);
    const double cross[3][3] = {{0, -u[2], u[1]}, {u[2], 0, -u[0]}, {-u[1], u[0], 0}};
    Rotation r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = (i == j ? c : 0) + s * cross[i][j] + (1 - c) * u[i] * u[j];
        }
    }
    return r;
}

Rotation operator*(const Rotation& a, const Rotation& b) {
    Rotation p{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) p[i][j] += a[i][k] * b[k][j];
        }
    }
    return p;
}

Vector3 turned(const Rotation& r, Vector3 v) {
    return {static_cast<float>(r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z),
            static_cast<float>(r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z),
            static_cast<float>(r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z)};
}

// What one new flake is to be, from the documented order of draws.
struct NewFlake {
    FlakePaint paint{true, true, red, black, 0};
    bool regular = false;
    int vertexCount = 0;
    float size = 0;
    Rotation orientation{}; // before this step's spin
    float x = 0, y = 0, z = 0;
};

// One step's draws, replayed on generators of their own: the template's spin
// and precession, then for every new flake its regular outline, its
// randomisation with all seven flags (size, orientation, paint, outline), its
// position from the global generator and the spin and precession its copy
// draws before it takes the template's. The template is not reset between
// flakes, so each orientation is the last one turned once more.
struct StepReplay {
    Spin spin; // the template's, turned by the precession once in the step
    std::vector<NewFlake> made;
};

StepReplay replayStep(Replay& shared, Replay& global, int newFlakes) {
    StepReplay step;
    const DefaultDraws drawn = replayDefaults(shared);
    step.spin =
        Spin(drawn.spinAngle,
             turned(rotationAbout(drawn.precessionAngle, drawn.precessionAxis), drawn.spinAxis));

    NewFlake model;
    model.orientation = rotationAbout(0, zAxis);
    for (int k = 0; k < newFlakes; ++k) {
        shared.between(3, 10); // the field's regular outline, remade by the randomisation
        const Outcome o = replayRandomise(shared, allRandomFlags, model.paint);
        model.size = o.size;
        model.orientation = model.orientation * rotationAbout(o.turnAngle, o.turnAxis);
        model.paint = o.paint;
        model.regular = o.regular;
        model.vertexCount = o.vertexCount;
        model.z = static_cast<float>(global.range(-100.0f, 100.0f));
        model.y = static_cast<float>(global.range(-7.5f, 7.5f));
        model.x = static_cast<float>(global.range(-10.0f, 10.0f));
        replayDefaults(shared); // the copy's own draws, overwritten by the template's
        step.made.push_back(model);
    }
    return step;
}

// A step that makes five flakes, from shared generator states chosen (by
// replay) so that among them are regular polygons and stars, filled and
// unfilled paints, and none falls through the floor in the step. Every flake
// is checked on its own: a field that skipped the colour or the outline draws,
// or randomised one template for all the flakes of a step, differs from the
// second flake on if not from the first.
TEST_F(FlakeFieldTest, EveryNewFlakeIsRandomisedOnItsOwnInTheDocumentedOrder) {
    constexpr int newFlakes = 5;
    const std::uint32_t global = globalRandom.state;
    const std::uint32_t shared = findState([&](Replay& r) {
        Replay g(global);
        const StepReplay step = replayStep(r, g, newFlakes);
        bool regular = false, star = false, filled = false, unfilled = false, low = false;
        for (const NewFlake& f : step.made) {
            (f.regular ? regular : star) = true;
            (f.paint.filled ? filled : unfilled) = true;
            low = low || f.z < -99;
        }
        return regular && star && filled && unfilled && !low;
    });
    Replay r(shared), g(global);
    const StepReplay expected = replayStep(r, g, newFlakes);

    fieldSettings.flakeCount = 1 + newFlakes;
    FlakeField field;
    field.flakes.push_back(handMade(0, 0, 0)); // retired
    field.flakes.push_back(handMade(1, 2, 3)); // kept: the new flakes follow it
    RandomSource::shared().state = shared;
    field.advance();

    EXPECT_EQ(RandomSource::shared().state, r.state());
    EXPECT_EQ(globalRandom.state, g.state());
    ASSERT_EQ(field.flakes.size(), 1u + newFlakes);
    EXPECT_EQ(field.flakes[0].position().x, 1);
    const Rotation spin = rotationAbout(expected.spin.angle, expected.spin.axis);
    for (int k = 0; k < newFlakes; ++k) {
        SCOPED_TRACE(::testing::Message() << "new flake " << k);
        const NewFlake& e = expected.made[static_cast<std::size_t>(k)];
        const Flake& f = field.flakes[static_cast<std::size_t>(1 + k)];

        expectSamePaint(f.paint, e.paint);

        ASSERT_EQ(f.vertexCount(), e.vertexCount);
        expectOutlineKind(f, e.regular);

        EXPECT_NEAR(f.worldSize(), e.size, 1e-5);

        // Turned by its randomisation on the template's orientation, then by
        // the spin once.
        const Rotation o = e.orientation * spin;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(f.transform.m[4 * i + j], o[i][j], 1e-5) << i << ", " << j;
            }
        }

        EXPECT_EQ(f.position().x, e.x);
        EXPECT_EQ(f.position().y, e.y);
        EXPECT_NEAR(f.position().z, e.z - 0.3 * e.size, 1e-5);
        EXPECT_EQ(f.spin.angle, expected.spin.angle);
    }
}

// Over several steps the queue is followed flake by flake: the oldest is
// retired, the rest keep their order and their x and y, fall by 0.3 times
// their world size, are drawn where they end up, and new flakes fill the
// back up to 300.
TEST_F(FlakeFieldTest, LaterStepsRetireTheOldestTopUpAndKeepXAndY) {
    FlakeField field;
    field.advance();
    for (int step = 0; step < 10; ++step) {
        SCOPED_TRACE(step);
        const FlakeQueue before = field.flakes;
        glfake::reset();
        field.advance();

        const std::vector<Drawn> drawn = drawnFlakes();
        ASSERT_EQ(pushCount(), 300u);
        ASSERT_EQ(drawn.size(), 300u);
        // The first before.size() - 1 drawn are the survivors of the last step,
        // in their order, the oldest of them gone.
        for (std::size_t k = 0; k + 1 < before.size(); ++k) {
            const Flake& was = before[k + 1];
            EXPECT_EQ(drawn[k].x(), was.position().x);
            EXPECT_EQ(drawn[k].y(), was.position().y);
            EXPECT_NEAR(was.position().z - drawn[k].z(), was.worldSize() * 0.3, 1e-5);
        }
        // The step sends nothing but the flakes' drawing, and what is left is
        // what was drawn at or above the floor, drawn as it now stands.
        const std::vector<std::vector<glfake::Call>> blocks = drawBlocks(glfake::calls());
        ASSERT_EQ(blocks.size(), 300u);
        std::size_t j = 0;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            if (drawn[k].z() < -100) continue;
            ASSERT_LT(j, field.flakes.size());
            EXPECT_TRUE(callsOfDraw(field.flakes[j]) == blocks[k]) << "flake " << j;
            ++j;
        }
        EXPECT_EQ(j, field.flakes.size());
    }
}

TEST_F(FlakeFieldTest, FloorKeepsAFlakeExactlyOnItAndRemovesOneJustBelowAfterDrawingIt) {
    fieldSettings.fallFactor = 0.5f; // falls of exactly 0.25 for a world size of 0.5
    fieldSettings.flakeCount = 2;
    FlakeField field;
    field.flakes.push_back(handMade(0, 0, 50));                               // retired
    field.flakes.push_back(handMade(1, 0, -99.75f));                          // lands on -100
    field.flakes.push_back(handMade(2, 0, std::nextafter(-99.75f, -200.0f))); // just below
    field.advance();

    const std::vector<Drawn> drawn = drawnFlakes();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].x(), 1);
    EXPECT_EQ(drawn[0].z(), -100.0);
    EXPECT_EQ(drawn[1].x(), 2);
    EXPECT_EQ(drawn[1].z(), std::nextafter(-100.0f, -200.0f));
    ASSERT_EQ(field.flakes.size(), 1u);
    EXPECT_EQ(field.flakes[0].position().x, 1);
    EXPECT_EQ(field.flakes[0].position().z, -100.0f);
}

TEST_F(FlakeFieldTest, TwoNeighboursBelowTheFloorAreBothDrawnAndRemovedAndTheNextIsStepped) {
    fieldSettings.fallFactor = 0.5f;
    fieldSettings.flakeCount = 4; // full after the retirement: nothing new is made
    FlakeField field;
    field.flakes.push_back(handMade(0, 0, 0));
    field.flakes.push_back(handMade(1, 1, 10));
    field.flakes.push_back(handMade(2, 2, -99.9f));
    field.flakes.push_back(handMade(3, 3, -99.8f));
    Flake last = handMade(4, 4, 5);
    last.spin = Spin(0.5f, zAxis); // so that being stepped shows in its frame too
    field.flakes.push_back(last);
    field.advance();

    const std::vector<Drawn> drawn = drawnFlakes();
    ASSERT_EQ(drawn.size(), 4u);
    const double expectedX[] = {1, 2, 3, 4};
    const float expectedZ[] = {10 - 0.25f, -99.9f - 0.25f, -99.8f - 0.25f, 5 - 0.25f};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i].x(), expectedX[i]);
        EXPECT_EQ(drawn[i].z(), expectedZ[i]);
    }
    ASSERT_EQ(field.flakes.size(), 2u);
    EXPECT_EQ(field.flakes[0].position().x, 1);
    EXPECT_EQ(field.flakes[1].position().x, 4);
    EXPECT_EQ(field.flakes[1].position().z, 4.75f);
    // Turned by its half-radian spin about z once.
    EXPECT_NEAR(field.flakes[1].transform.m[0], std::cos(0.5), 1e-6);
    EXPECT_NEAR(field.flakes[1].transform.m[4], std::sin(0.5), 1e-6);
    // The survivors are whole flakes, not the husks of moved ones.
    for (const Flake& f : field.flakes) {
        expectSamePaint(f.paint, FlakePaint(true, true, red, black, 0));
        EXPECT_EQ(f.vertexCount(), 3);
    }
}

// The spin axis is turned by the precession before the spin matrix is rebuilt
// from it, and the transform is turned by that matrix in the flake's own frame.
TEST_F(FlakeFieldTest, PrecessionTurnsTheAxisBeforeTheFlakeSpins) {
    fieldSettings.flakeCount = 1;
    FlakeField field;
    field.flakes.push_back(handMade(0, 0, 0)); // retired
    Flake f = handMade(3, 4, 50);
    f.spin = Spin(0.5f, xAxis);
    // A quarter turn about z, exact: x goes to y.
    f.precessionMatrix = Matrix4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    field.flakes.push_back(f);
    field.advance();

    ASSERT_EQ(field.flakes.size(), 1u);
    const Flake& stepped = field.flakes[0];
    EXPECT_EQ(stepped.spin.axis.x, 0.0f);
    EXPECT_EQ(stepped.spin.axis.y, 1.0f);
    EXPECT_EQ(stepped.spin.axis.z, 0.0f);
    // Half a radian about y: column 0 is (cos, 0, -sin).
    const Matrix4& t = stepped.transform;
    EXPECT_NEAR(t.m[0], std::cos(0.5), 1e-6);
    EXPECT_NEAR(t.m[4], 0, 1e-6);
    EXPECT_NEAR(t.m[8], -std::sin(0.5), 1e-6);
    EXPECT_NEAR(stepped.spinMatrix.m[8], -std::sin(0.5), 1e-6);
    EXPECT_EQ(stepped.position().x, 3.0f);
    EXPECT_EQ(stepped.position().y, 4.0f);
}

TEST_F(FlakeFieldTest, AStepThatMakesNothingStillDrawsItsTemplateFromTheSharedGenerator) {
    fieldSettings.flakeCount = 0;
    FlakeField field;
    field.flakes.push_back(handMade(0, 0, 0));
    field.flakes.push_back(handMade(1, 0, 0));
    const std::uint32_t sharedBefore = RandomSource::shared().state;
    const std::uint32_t globalBefore = globalRandom.state;
    field.advance();

    EXPECT_NE(RandomSource::shared().state, sharedBefore);
    EXPECT_EQ(globalRandom.state, globalBefore);
    // The oldest is retired whatever the target; the other is stepped.
    ASSERT_EQ(field.flakes.size(), 1u);
    EXPECT_EQ(field.flakes[0].position().x, 1);
    EXPECT_EQ(pushCount(), 1u);

    glfake::reset();
    field.flakes.clear();
    field.advance();
    EXPECT_TRUE(glfake::calls().empty());
}

#if GTEST_HAS_DEATH_TEST
// The process-wide field: the first step makes it, and it is torn down at
// exit. Run in a fresh process, so that no earlier test has stepped it.
namespace process {
void checkTornDown() {
    // Registered before the first step, so it runs after the field's teardown.
    _exit(FlakeField::current() == nullptr ? 0 : 5);
}

void firstStepThenExit() {
    if (FlakeField::current() != nullptr) _exit(2);
    std::atexit(checkTornDown);
    glfake::reset();
    FlakeField::step();
    if (FlakeField::current() == nullptr) _exit(3);
    if (pushCount() != 300 || FlakeField::current()->flakes.empty()) _exit(4);
    glfake::reset();
    FlakeField::step(); // the same field, one step on
    if (pushCount() != 300) _exit(6);
    std::exit(1);
}
} // namespace process

TEST(FlakeFieldProcessDeathTest, FirstStepMakesTheFieldAndExitTearsItDown) {
    GTEST_FLAG_SET(death_test_style, FLAKEFALL_DEATH_TEST_STYLE);
    EXPECT_EXIT(process::firstStepThenExit(), ::testing::ExitedWithCode(0), "");
}
#else
// Death tests run the case in a child process, which this platform cannot
// make (WebAssembly under Node.js has no fork).
TEST(FlakeFieldProcessDeathTest, FirstStepMakesTheFieldAndExitTearsItDown) {
    GTEST_SKIP() << "no death tests here (no fork)";
}
#endif

} // namespace

#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "GLFake.h"
#include "NamedCases.h"
#include "app/SceneSettings.h"

// The settings are two global records: every test starts from the defaults
// and leaves them as it found them, with a clean call record.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { glfake::reset(); }
    void TearDown() override {
        settings = saved;
        fieldSettings = savedField;
    }

    SceneSettings saved = settings;
    FieldSettings savedField = fieldSettings;
};

// Every member, compared one by one (padding makes a byte comparison unsound).
inline void expectSameSettings(const SceneSettings& a, const SceneSettings& b) {
    EXPECT_EQ(a.zoomStep, b.zoomStep);
    EXPECT_EQ(a.windowWidth, b.windowWidth);
    EXPECT_EQ(a.aspectRatio, b.aspectRatio);
    EXPECT_EQ(a.zoom, b.zoom);
    EXPECT_EQ(a.framePeriod, b.framePeriod);
    EXPECT_EQ(a.animate, b.animate);
    EXPECT_EQ(a.perspective, b.perspective);
    EXPECT_EQ(std::string(a.windowTitle), std::string(b.windowTitle));
}

inline void expectSameSettings(const FieldSettings& a, const FieldSettings& b) {
    EXPECT_EQ(a.boxHalfX, b.boxHalfX);
    EXPECT_EQ(a.boxHalfY, b.boxHalfY);
    EXPECT_EQ(a.boxHalfZ, b.boxHalfZ);
    EXPECT_EQ(a.flakeCount, b.flakeCount);
    EXPECT_EQ(a.fallFactor, b.fallFactor);
}

// The far plane at the default box: the eye's distance from the centre,
// |(0, -0.75, -100)|, plus the half diagonal |(20, 15, 100)|: about 203.08.
inline double defaultFar() { return std::sqrt(10000.5625) + std::sqrt(10625.0); }

inline glfake::Call call(std::string name, std::vector<double> args = {}, std::string text = {}) {
    return {std::move(name), std::move(args), std::move(text)};
}

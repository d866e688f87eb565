#pragma once

// Case tables whose rows carry a `name`: each case is named after it, and
// prints as it, so that neither the test's name nor a failure shows the row's
// raw bytes (which include padding and pointers, different on every run).

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The name generator of INSTANTIATE_TEST_SUITE_P.
struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

namespace {
template <class Case> auto operator<<(std::ostream& os, const Case& c) -> decltype(c.name, os) {
    return os << c.name;
}
} // namespace

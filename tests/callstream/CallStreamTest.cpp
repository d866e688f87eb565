/*
 * Checks the text form of recorded GL calls and the comparison of whole call streams. The first
 * part builds doubles from bit patterns and expects exact hexadecimal text that reads back to the
 * same bits. The second part edits one reference stream, feeds the variants to compareStreams
 * through string streams and checks both the verdict and the wording of the report, which must
 * name the frame, the call and the differing values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "CallStream.h"
#include "NamedCases.h"

using callstream::compareStreams;
using callstream::exactNumber;
using callstream::formatCall;
using callstream::Stream;

namespace {

// Copies the bytes, because reading the integer through a double pointer would break the aliasing
// rules.
double fromBits(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Bits tell apart what == does not: 0 and -0 compare equal as doubles, and a NaN is unequal even
// to itself.
std::uint64_t bitsOf(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

} // namespace

// ---- the exact form of a number -------------------------------------------

struct NumberCase {
    const char* name;
    // Given as bits so that the sign of zero and a NaN's payload are stated exactly, without
    // relying on how a literal is converted.
    std::uint64_t bits;
    const char* exact;
};

class ExactNumberTest : public ::testing::TestWithParam<NumberCase> {};

// 32-bit x86 with x87 arithmetic passes a double through the x87 registers
// (fromBits returns it there), and loading a signalling NaN into them quiets
// it: the quiet bit is set, sign and payload stay. Only such a NaN differs.
#if defined(__i386__) && !defined(__SSE2_MATH__)
const char* const signallingNaNAsPassed = "nan:fff8000000000001";
#else
// Here the NaN arrives unchanged: the top fraction bit, which marks a quiet NaN, is still clear.
const char* const signallingNaNAsPassed = "nan:fff0000000000001";
#endif

TEST_P(ExactNumberTest, WritesEveryBit) {
    EXPECT_EQ(exactNumber(fromBits(GetParam().bits)), GetParam().exact);
}

// Worked out from the IEEE layout: sign, 11-bit biased exponent, 52-bit fraction.
INSTANTIATE_TEST_SUITE_P(
    Values, ExactNumberTest,
    ::testing::Values(
        NumberCase{"zero", 0x0000000000000000u, "0x0p+0"},
        NumberCase{"negativeZero", 0x8000000000000000u, "-0x0p+0"},
        NumberCase{"oneAndAQuarter", 0x3ff4000000000000u, "0x1.4p+0"},
        // 0.1f widened: fraction 0x99999a followed by 29 zero bits
        NumberCase{"pointOneAsFloat", 0x3fb99999a0000000u, "0x1.99999ap-4"},
        NumberCase{"threeAndOneLastBit", 0x4008000000000001u, "0x1.8000000000001p+1"},
        NumberCase{"smallestSubnormal", 0x0000000000000001u, "0x0.0000000000001p-1022"},
        // half the smallest normal: fraction 0x8 followed by 48 zero bits
        NumberCase{"negativeHalfSmallestNormal", 0x8008000000000000u, "-0x0.8p-1022"},
        NumberCase{"largest", 0x7fefffffffffffffu, "0x1.fffffffffffffp+1023"},
        NumberCase{"infinity", 0x7ff0000000000000u, "inf"},
        NumberCase{"negativeInfinity", 0xfff0000000000000u, "-inf"},
        NumberCase{"quietNaN", 0x7ff8000000000000u, "nan:7ff8000000000000"},
        NumberCase{"negativeNaNWithPayload", 0xfff0000000000001u, signallingNaNAsPassed}),
    CaseName());

TEST(ExactNumberTest, ReadsBackToTheSameBits) {
    // Values that are easily damaged on the way: a third has no finite binary form, -1e-310 is
    // subnormal, nextafter differs from 1 in the last bit only, and 0.8f carries float rounding
    // into a double.
    const double values[] = {1.0 / 3.0,
                             -1e-310,
                             203.0827,
                             std::nextafter(1.0, 2.0),
                             std::numeric_limits<double>::max(),
                             static_cast<double>(0.8f)};
    for (double v : values) {
        const std::string text = exactNumber(v);
        // strtod reads hexadecimal floating point, so no decimal rounding comes in between.
        EXPECT_EQ(bitsOf(std::strtod(text.c_str(), nullptr)), bitsOf(v)) << text;
    }
}

TEST(FormatCallTest, NameThenArgumentsThenQuotedText) {
    // Without arguments or text there is no trailing space.
    EXPECT_EQ(formatCall({"glEnd", {}, {}}), "glEnd");
    // -3 is -1.5 * 2, and 1.5 is 1.8 in hexadecimal, hence -0x1.8p+1.
    EXPECT_EQ(formatCall({"glVertex3d", {1.25, -3, 0}, {}}),
              "glVertex3d 0x1.4p+0 -0x1.8p+1 0x0p+0");
    EXPECT_EQ(formatCall({"glutCreateWindow", {}, "A title, with spaces"}),
              "glutCreateWindow \"A title, with spaces\"");
}

// ---- comparing streams ----------------------------------------------------

namespace {

// The end line counts 2 frames although three are headed: frame 0, the start-up, is left out,
// while its call is among the 5. Lines beginning with # are build notes. The tests' expected
// positions depend on this text, so a change here moves them.
const char* const reference = "# built with one compiler\n"
                              "frame 0 start-up\n"
                              "glutCreateWindow \"Two words\"\n"
                              "frame 1 idle\n"
                              "glClear 0x1p+14\n"
                              "frame 2 key space\n"
                              "glClear 0x1p+14\n"
                              "glVertex3d 0x1.4p+0 0x1.8p+1 0x0p+0\n"
                              "glEnd\n"
                              "end 2 frames 5 calls\n";

// The reference with one piece of text replaced.
std::string changed(const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced, so a test must pass enough text to hit the place it
    // means; glClear, for one, appears twice.
    std::string s = reference;
    const std::size_t at = s.find(from);
    // Reports the missing text but does not stop; an ASSERT cannot be used in a function that
    // returns a value. The replace below then throws out_of_range.
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
}

struct Compared {
    bool same;
    std::string report;
};

// Takes at most three texts, one for each name below; the first is the one the others are measured
// against.
Compared compare(const std::vector<std::string>& texts) {
    std::vector<std::istringstream> ins;
    // Needed for correctness: streams keeps pointers to the elements of ins, and a reallocation
    // during the loop would leave them dangling.
    ins.reserve(texts.size());
    std::vector<Stream> streams;
    const char* names[] = {"gcc", "clang", "O0"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ins.emplace_back(texts[i]);
        streams.push_back({names[i], &ins.back()});
    }
    std::ostringstream report;
    const bool same = compareStreams(streams, report);
    return {same, report.str()};
}

} // namespace

TEST(CompareStreamsTest, IdenticalStreamsAgreeWhateverTheirBuildNotes) {
    // The notes differ in number as well as in wording, one line against two, so the streams agree
    // only if notes are skipped before lines are paired.
    const Compared c =
        compare({reference, changed("# built with one compiler", "# another\n# and more")});
    EXPECT_TRUE(c.same);
    EXPECT_EQ(c.report, "identical: gcc, clang (2 frames 5 calls)\n");
}

TEST(CompareStreamsTest, ALastBitDifferenceNamesFrameCallAndBothValues) {
    // One step in the last bit of 3 is 2^-51, about 4.4e-16, which the 17 digits of
    // 3.0000000000000004 just show. Without the note, the glVertex3d line is the seventh: three
    // frame lines, then glutCreateWindow and two glClear before it.
    const Compared c = compare({reference, changed("0x1.8p+1", "0x1.8000000000001p+1")});
    EXPECT_FALSE(c.same);
    EXPECT_EQ(c.report,
              "first difference: clang against gcc at frame 2 key space, call 2 of it (line 7, "
              "build notes not counted)\n"
              "  gcc:   glVertex3d(1.25, 3, 0)\n"
              "  clang: glVertex3d(1.25, 3.0000000000000004, 0)\n"
              "  argument 2: gcc 0x1.8p+1 (3), clang 0x1.8000000000001p+1 (3.0000000000000004)\n");
}

TEST(CompareStreamsTest, TheSignOfZeroIsADifference) {
    // The two zeros are numerically equal, so a comparison by value would miss this.
    const Compared c = compare({reference, changed("0x1.8p+1 0x0p+0", "0x1.8p+1 -0x0p+0")});
    EXPECT_FALSE(c.same);
    EXPECT_NE(c.report.find("argument 3: gcc 0x0p+0 (0), clang -0x0p+0 (-0)"), std::string::npos)
        << c.report;
}

TEST(CompareStreamsTest, ADifferentCallOrTextIsReportedWithBothCalls) {
    // glEnd is the third call of frame 2, after glClear and glVertex3d.
    Compared c = compare({reference, changed("glEnd", "glFlush")});
    EXPECT_FALSE(c.same);
    EXPECT_NE(c.report.find("at frame 2 key space, call 3 of it"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("  gcc:   glEnd()\n  clang: glFlush()\n"), std::string::npos)
        << c.report;

    // Only the number of spaces inside the quotes differs; splitting the text at blanks would lose
    // that. The text counts as argument 1, as the call has no numbers.
    c = compare({reference, changed("Two words", "Two  words")});
    EXPECT_FALSE(c.same);
    EXPECT_NE(c.report.find("at frame 0 start-up, call 1 of it"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("argument 1: gcc \"Two words\", clang \"Two  words\""),
              std::string::npos)
        << c.report;
}

TEST(CompareStreamsTest, AnExtraCallMeetsTheNextFrameOfTheOther) {
    // The pattern runs on into "frame 2" to pick the glClear of frame 1 rather than the later one.
    const Compared c =
        compare({reference, changed("glClear 0x1p+14\nframe 2", "glClear 0x1p+14\n"
                                                                "glFlush\nframe 2")});
    EXPECT_FALSE(c.same);
    // The place is named by the frame both streams are still in, although one of them has already
    // reached the next heading.
    EXPECT_NE(c.report.find("at frame 1 idle, call 2 of it"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("  gcc:   frame 2 key space\n  clang: glFlush()\n"), std::string::npos)
        << c.report;
}

TEST(CompareStreamsTest, AStreamThatStopsEarlyDiffers) {
    // Keeps everything up to and including the glVertex3d line, so the cut falls between lines and
    // not inside one.
    const std::string cut = std::string(reference).substr(0, std::string(reference).find("glEnd"));
    Compared c = compare({reference, cut});
    EXPECT_FALSE(c.same);
    EXPECT_NE(c.report.find("  gcc:   glEnd()\n  clang: <end of stream>\n"), std::string::npos)
        << c.report;

    // Stopping at the same place is no agreement either: no end line.
    c = compare({cut, cut});
    // Equal but unfinished streams must fail, or two runs that broke off at the same call would
    // pass as identical.
    EXPECT_FALSE(c.same);
    EXPECT_EQ(c.report, "the streams stop before their end line, in frame 2 key space\n");
}

TEST(CompareStreamsTest, TheThirdStreamIsComparedWithTheFirstToo) {
    // The second stream equals the first, so the difference shows only if the comparison goes on
    // to the third. The new value is 1.25 less 2^-52, one step in the last bit.
    const Compared c = compare({reference, reference, changed("0x1.4p+0", "0x1.3ffffffffffffp+0")});
    EXPECT_FALSE(c.same);
    // The report names gcc, the first stream, as the other side, not the neighbouring clang.
    EXPECT_NE(c.report.find("first difference: O0 against gcc at frame 2 key space, call 2"),
              std::string::npos)
        << c.report;
    EXPECT_NE(c.report.find("argument 1: gcc 0x1.4p+0 (1.25), O0 0x1.3ffffffffffffp+0 "
                            "(1.2499999999999998)"),
              std::string::npos)
        << c.report;
}

#pragma once

// A call stream is the record of the GL fake as text, one call a line, so that
// two builds of the program can be compared call by call and bit by bit.
//
//   # ...                   about the build; never compared
//   frame 12 idle           the event that produced the calls below it
//   glVertex3d 0x1.4p+0 -0x1.8p+1 0x0p+0
//   end 400 frames 3500000 calls
//
// Each argument is a hexadecimal float: every bit of the double, the sign of
// zero included. A NaN, whose payload "%a" would drop, is written as its bit
// pattern ("nan:7ff8000000000000"). A text argument comes last, in quotes.

#include <iosfwd>
#include <string>
#include <vector>

#include "GLFake.h"

namespace callstream {

// The exact form of one argument.
std::string exactNumber(double value);
// A call as one stream line.
std::string formatCall(const glfake::Call& call);
// A stream line made readable for a report: name(1.25, -3.0000002384185791).
// Other lines come back unchanged.
std::string readable(const std::string& line);

struct Stream {
    std::string build; // the name the report gives it
    std::istream* in;
};

// Reads the streams in step and reports the first line where any differs from
// the first stream: the frame and event it belongs to, its call number within
// them, and both calls, exact and readable. A stream that stops early differs,
// and so does one whose last line is not its end line. Returns whether they
// all agree; on agreement the report is one summary line.
bool compareStreams(const std::vector<Stream>& streams, std::ostream& report);

} // namespace callstream

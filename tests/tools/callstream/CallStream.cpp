/*
 * Turns recorded GL calls into text lines and compares several streams of them in step. formatCall
 * spells each number through exactNumber, which gives different bits different text, so plain
 * string equality is enough to compare two calls. compareStreams takes one line from each stream
 * per round, holds it against the first stream's and stops at the first mismatch. reportDifference
 * then splits the two lines into pieces and shows them in decimal as well.
 */
#include "CallStream.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>

namespace callstream {
namespace {

// A line shorter than the prefix is no match, since compare() clamps the count to the characters
// present.
bool startsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The name, then each space-separated argument; a quoted text argument is one
// piece however many spaces it holds.
std::vector<std::string> pieces(const std::string& line) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < line.size()) {
        // Takes the rest of the line, closing quote included, so a quoted text has to be the last
        // argument.
        if (line[at] == '"') {
            found.push_back(line.substr(at));
            break;
        }
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        found.push_back(line.substr(at, end - at));
        // Steps over the space; after the last piece this lands past the size and ends the loop.
        at = end + 1;
    }
    return found;
}

bool isCall(const std::string& line) {
    return !line.empty() && !startsWith(line, "frame ") && !startsWith(line, "end ");
}

std::string readableNumber(const std::string& exact) {
    if (startsWith(exact, "nan:")) return exact;
    const char* text = exact.c_str();
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Text that strtod does not consume to its end is not a plain number and goes back as it came.
    if (end == text || *end != '\0') return exact;
    char out[40];
    // Seventeen significant digits tell any two finite doubles apart, so arguments that differ in
    // one bit also differ in decimal.
    std::snprintf(out, sizeof out, "%.17g", value);
    return out;
}

// The next line that takes part in the comparison; build notes are skipped.
bool nextLine(std::istream& in, std::string& line) {
    while (std::getline(in, line)) {
        if (!startsWith(line, "#")) return true;
    }
    return false;
}

const char* const endOfStream = "<end of stream>";

void reportDifference(const Stream& first, const std::string& a, bool aRead, const Stream& other,
                      const std::string& b, bool bRead, const std::string& section, long call,
                      long line, std::ostream& report) {
    // Pads both names to one column: for names of 6 and 3 letters width is 7, giving 1 and 4
    // spaces after the colon.
    const std::size_t width = std::max(first.build.size(), other.build.size()) + 1;
    const auto name = [&](const Stream& s) {
        return s.build + ":" + std::string(width - s.build.size(), ' ');
    };
    report << "first difference: " << other.build << " against " << first.build << " at frame "
           << section << ", call " << call << " of it (line " << line
           << ", build notes not counted)\n";
    report << "  " << name(first) << (aRead ? readable(a) : endOfStream) << "\n";
    report << "  " << name(other) << (bRead ? readable(b) : endOfStream) << "\n";
    // Naming an argument needs two calls with the same name and number of pieces; otherwise the
    // two lines already printed are the whole report. isCall also rejects empty lines, so pa[0]
    // and pb[0] exist.
    if (!aRead || !bRead || !isCall(a) || !isCall(b)) return;
    const std::vector<std::string> pa = pieces(a), pb = pieces(b);
    if (pa.size() != pb.size() || pa[0] != pb[0]) return;
    for (std::size_t k = 1; k < pa.size(); ++k) {
        if (pa[k] == pb[k]) continue;
        const auto both = [](const std::string& exact) {
            return exact[0] == '"' ? exact : exact + " (" + readableNumber(exact) + ")";
        };
        report << "  argument " << k << ": " << first.build << " " << both(pa[k]) << ", "
               << other.build << " " << both(pb[k]) << "\n";
        return;
    }
}

} // namespace

// Written from the bits rather than with "%a": C libraries differ in how that
// writes a subnormal (glibc 0x0.0000000000001p-1022, emscripten's 0x1p-1074),
// and the native and the WebAssembly streams must agree on the same bits.
std::string exactNumber(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The sign is 1 bit, the exponent 11 and the fraction 52. For -3.0 the biased exponent is
    // 1024, so the power is 1, and the fraction is 0x8000000000000, which gives -0x1.8p+1.
    const bool negative = bits >> 63;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & 0xfffffffffffffu;
    char text[40];
    // NaN and infinity share this exponent and differ in the fraction, so NaN is taken out first.
    // All 64 bits are kept, which makes NaNs with different payloads or signs compare as
    // different.
    if (biased == 0x7ff && fraction != 0) {
        std::snprintf(text, sizeof text, "nan:%016" PRIx64, bits);
        return text;
    }
    if (biased == 0x7ff) return negative ? "-inf" : "inf";
    // Zero is 0x0p+0; a subnormal keeps the exponent of the smallest normal.
    // Written by hand, as this runs for every argument of millions of calls.
    const int exponent = biased != 0 ? biased - 1023 : fraction != 0 ? -1022 : 0;
    // The longest result, a sign, 13 fraction digits and a power of -1022, has 24 characters, so
    // text has room. No terminator is written; the string is built from the two pointers.
    char* out = text;
    if (negative) *out++ = '-';
    *out++ = '0';
    *out++ = 'x';
    *out++ = biased != 0 ? '1' : '0';
    if (fraction != 0) *out++ = '.';
    // The fraction is 13 hex digits, the top one at shift 48. Each round writes a digit and masks
    // it off, which keeps the index below 16; stopping at zero drops trailing zeros, so one value
    // has one spelling.
    std::uint64_t rest = fraction;
    for (int shift = 48; rest != 0; shift -= 4) {
        *out++ = "0123456789abcdef"[rest >> shift];
        rest &= (std::uint64_t{1} << shift) - 1;
    }
    *out++ = 'p';
    *out++ = exponent < 0 ? '-' : '+';
    // Digits come out lowest first and are copied back in reverse. Four places hold the largest
    // power, 1023, and testing used lets a power of 0 still write one digit.
    char power[4];
    int used = 0;
    for (int left = exponent < 0 ? -exponent : exponent; used == 0 || left != 0; left /= 10)
        power[used++] = static_cast<char>('0' + left % 10);
    while (used > 0) *out++ = power[--used];
    return std::string(text, out);
}

std::string formatCall(const glfake::Call& call) {
    std::string line = call.name;
    for (double a : call.args) line += " " + exactNumber(a);
    if (!call.text.empty()) line += " \"" + call.text + "\"";
    return line;
}

// For example, "glVertex3d 0x1.4p+0 -0x1.8p+1 0x0p+0" becomes "glVertex3d(1.25, -3, 0)".
std::string readable(const std::string& line) {
    if (!isCall(line)) return line;
    const std::vector<std::string> p = pieces(line);
    std::string out = p[0] + "(";
    for (std::size_t k = 1; k < p.size(); ++k)
        out += (k > 1 ? ", " : "") + (p[k][0] == '"' ? p[k] : readableNumber(p[k]));
    return out + ")";
}

bool compareStreams(const std::vector<Stream>& streams, std::ostream& report) {
    if (streams.size() < 2) {
        report << "nothing to compare: fewer than two streams\n";
        return false;
    }
    std::vector<std::string> lines(streams.size());
    std::vector<bool> read(streams.size());
    std::string section = "0 (before the first event)", last;
    long call = 0, line = 0;
    for (;;) {
        bool any = false;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            read[i] = nextLine(*streams[i].in, lines[i]);
            any = any || read[i];
        }
        // Reached only when the streams end in the same round; one that ends sooner fails the
        // comparison below.
        if (!any) break;
        ++line;
        for (std::size_t i = 1; i < streams.size(); ++i) {
            // The read flags count too, because getline can leave the previous line in the string
            // once a stream has ended.
            if (read[i] == read[0] && lines[i] == lines[0]) continue;
            reportDifference(streams[0], lines[0], read[0], streams[i], lines[i], read[i], section,
                             call + 1, line, report);
            return false;
        }
        // The lines agree by now, so the first stream's speaks for the others. A heading restarts
        // the call count, which is why a mismatch is reported as call + 1.
        if (startsWith(lines[0], "frame ")) {
            section = lines[0].substr(6);
            call = 0;
        } else {
            ++call;
        }
        last = lines[0];
    }
    // Streams cut off at the same place agree line by line, so the end line is checked separately.
    // last stays empty when nothing was read, which fails here as well.
    if (!startsWith(last, "end ")) {
        report << "the streams stop before their end line, in frame " << section << "\n";
        return false;
    }
    std::string names;
    for (const Stream& s : streams) names += (names.empty() ? "" : ", ") + s.build;
    report << "identical: " << names << " (" << last.substr(4) << ")\n";
    return true;
}

} // namespace callstream

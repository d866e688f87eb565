#pragma once

// A recording stand-in for the few GL, GLU and GLUT entry points the program
// calls. Tests link it instead of the real libraries and assert on the record.

#include <cstddef>
#include <string>
#include <vector>

namespace glfake {

struct Call {
    std::string name;
    std::vector<double> args; // every numeric argument, widened exactly to double
    std::string text;         // the string argument, where there is one (the window title)

    bool operator==(const Call& other) const {
        return name == other.name && args == other.args && text == other.text;
    }
};

// Every call since the last reset, in order.
const std::vector<Call>& calls();
// Forgets the record, the registered callbacks and the scripted clock.
void reset();
// With recording off the fake does nothing at all (benchmarks, soaks).
void setRecording(bool on);

// glutGet(GLUT_ELAPSED_TIME) returns the next reading of this script, then
// keeps returning its last one; with no script it returns 0.
void scriptElapsedTime(std::vector<int> readings);
// How many times the elapsed-time clock has been read since the last reset.
int elapsedTimeReads();
// For each clock read, how many calls the record held at that moment, so a
// test can tell whether the clock was read before or after drawing.
const std::vector<std::size_t>& elapsedTimeReadPositions();

// What was handed to the glut*Func registrations.
struct Callbacks {
    void (*display)() = nullptr;
    void (*reshape)(int, int) = nullptr;
    void (*keyboard)(unsigned char, int, int) = nullptr;
    void (*mouse)(int, int, int, int) = nullptr;
    void (*motion)(int, int) = nullptr;
    void (*idle)() = nullptr;
};
const Callbacks& callbacks();

// Calls with the given name, in order.
std::vector<Call> callsNamed(const std::string& name);

} // namespace glfake

// Prints a call readably in assertion messages.
std::ostream& operator<<(std::ostream& out, const glfake::Call& call);

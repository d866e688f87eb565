#pragma once

#include <cstddef>

// What a key does. onKeyboard carries each one out.
enum class KeyAction { drawFrame, orthographic, perspective, pauseOrResume, quit, zoomIn, zoomOut };

struct KeyBinding {
    unsigned char key; // compared case-sensitively
    const char* name;  // as the docs write the key: "space", "2", "Z"
    KeyAction action;
    const char* effect; // one sentence, as the README and the manual page give it
};

// Every key the program answers, in the order the docs list them; every other
// byte does nothing. The README, the manual page, the page's keys and
// the tests are checked against this table.
extern const KeyBinding keyTable[];
extern const std::size_t keyCount;

// The binding of a key, or nullptr for a key that does nothing.
const KeyBinding* findKey(unsigned char key);

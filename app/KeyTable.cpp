/*
 * Finds a key's action by scanning one constant table from the top, so of two rows for the same
 * key the first would win.
 */
#include "app/KeyTable.h"

const KeyBinding keyTable[] = {
    {' ', "space", KeyAction::drawFrame, "Draw and advance one frame, also while paused."},
    {'2', "2", KeyAction::orthographic,
     "Orthographic view from above, down the box's vertical axis."},
    {'3', "3", KeyAction::perspective,
     "Perspective view from the floor of the box (the view at start)."},
    {'a', "a", KeyAction::pauseOrResume, "Pause or resume the animation."},
    {'z', "z", KeyAction::zoomIn, "Zoom in."},
    {'Z', "Z", KeyAction::zoomOut, "Zoom out."},
    {'q', "q", KeyAction::quit, "Quit, with exit status 255."},
};
// Taken from the array itself, so an added row is counted and searched without another edit; seven
// rows now.
const std::size_t keyCount = sizeof keyTable / sizeof keyTable[0];

const KeyBinding* findKey(unsigned char key) {
    for (std::size_t i = 0; i < keyCount; ++i) {
        if (keyTable[i].key == key) return &keyTable[i];
    }
    return nullptr;
}

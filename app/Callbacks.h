#pragma once

// The GLUT callbacks. None asks GLUT for a redisplay; every displayFrame,
// whoever calls it, advances the flake field by exactly one step.

// Clear, the grey box and the three unit axes in world coordinates, one field
// step, flush and swap.
void displayFrame();
// While animating: one frame, then a busy wait until settings.framePeriod has
// passed since the clock was read before drawing.
void onIdle();
// Carries out the key's action of keyTable (app/KeyTable.h); "q" exits with
// status -1. A key that is not in the table does nothing.
void onKeyboard(unsigned char key, int x, int y);
// Records the aspect ratio (kept from before while the height is 0, as for a
// minimised window), re-applies the projection and sets the viewport.
void onReshape(int width, int height);
// Mouse buttons and motion do nothing.
void onPointer(int, int);
void onPointer(int, int, int, int);

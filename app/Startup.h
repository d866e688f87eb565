#pragma once

// The fixed OpenGL state, set once: black clear colour, the first projection
// at zoom 1, alpha blending, flat shading and the depth test.
void initGraphicsState();

// Hands the command line to GLUT, opens the 640 x 480 window at (100, 150),
// calls windowCreated (where given) while that window is current, registers
// the callbacks, sets the fixed state and enters the GLUT loop, which does not
// return. windowCreated is the platform's hook (the desktop's X11 names):
// this library knows no platform.
void startViewer(int* argc, char** argv, void (*windowCreated)() = nullptr);

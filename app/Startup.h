#pragma once

// The fixed OpenGL state, set once: black clear colour, the first projection
// at zoom 1, alpha blending, flat shading and the depth test.
void initGraphicsState();

// Hands the command line to GLUT, opens the 640 x 480 window at (100, 150),
// registers the callbacks, sets the fixed state and enters the GLUT loop,
// which does not return.
void startViewer(int* argc, char** argv);

#include "app/Startup.h"
#include "x11/WindowClass.h"

// The desktop program: app/main.cpp's start-up, and the window named for
// the X desktop once GLUT has made it.
int main(int argc, char** argv) { startViewer(&argc, argv, nameWindowForDesktop); }

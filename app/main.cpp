/*
 * Hands control to startViewer, passing argc by address for GLUT.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { startViewer(&argc, argv); }

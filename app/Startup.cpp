#include "app/Startup.h"

#include <GL/glut.h>

#include "app/Callbacks.h"
#include "app/Projection.h"
#include "app/SceneSettings.h"

void initGraphicsState() {
    glClearColor(0, 0, 0, 0);
    applyProjection(1.0); // at start-up the zoom setting is 1.0 too
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_FLAT);
    // No depth buffer is asked for, so the test passes everything and flakes
    // blend in the order they are drawn.
    glEnable(GL_DEPTH_TEST);
}

void startViewer(int* argc, char** argv, void (*windowCreated)()) {
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(static_cast<int>(settings.windowWidth),
                       static_cast<int>(settings.windowWidth / settings.aspectRatio));
    glutInitWindowPosition(100, 150);
    glutCreateWindow(settings.windowTitle);
    if (windowCreated != nullptr) {
        windowCreated();
    }
    glutDisplayFunc(displayFrame);
    glutReshapeFunc(onReshape);
    glutKeyboardFunc(onKeyboard);
    glutMouseFunc(onPointer);
    glutMotionFunc(onPointer);
    glutIdleFunc(onIdle);
    initGraphicsState();
    glutMainLoop();
}

#include "app/Callbacks.h"

#include <GL/glut.h>
#include <cstdlib>

#include "app/KeyTable.h"
#include "app/Projection.h"
#include "app/SceneSettings.h"
#include "field/FlakeField.h"

namespace {
void lineLoop(double x0, double y0, double z0, double x1, double y1, double z1, double x2,
              double y2, double z2, double x3, double y3, double z3) {
    glBegin(GL_LINE_LOOP);
    glVertex3d(x0, y0, z0);
    glVertex3d(x1, y1, z1);
    glVertex3d(x2, y2, z2);
    glVertex3d(x3, y3, z3);
    glEnd();
}

// Four loops give all twelve edges: floor, top, and the sides y = -b and y = b.
void drawBox() {
    const FieldSettings& f = fieldSettings;
    const double a = f.boxHalfX, b = f.boxHalfY, c = f.boxHalfZ;
    glColor3f(0.8f, 0.8f, 0.8f);
    glLineWidth(1);
    lineLoop(-a, -b, -c, a, -b, -c, a, b, -c, -a, b, -c);
    lineLoop(-a, -b, c, a, -b, c, a, b, c, -a, b, c);
    lineLoop(-a, -b, c, a, -b, c, a, -b, -c, -a, -b, -c);
    lineLoop(-a, b, c, a, b, c, a, b, -c, -a, b, -c);
}

// Unit axes from the centre of the box: x red, y blue, z yellow.
void drawAxes() {
    glLineWidth(3);
    glBegin(GL_LINES);
    glColor3f(1, 0, 0);
    glVertex3d(0, 0, 0);
    glVertex3d(1, 0, 0);
    glColor3f(0, 0, 1);
    glVertex3d(0, 0, 0);
    glVertex3d(0, 1, 0);
    glColor3f(1, 1, 0);
    glVertex3d(0, 0, 0);
    glVertex3d(0, 0, 1);
    glEnd();
}

int elapsedMilliseconds() { return glutGet(GLUT_ELAPSED_TIME); }
} // namespace

void displayFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawBox();
    drawAxes();
    FlakeField::step();
    glFlush();
    glutSwapBuffers();
}

void onIdle() {
    if (!settings.animate) return;
    const int period = static_cast<int>(settings.framePeriod * 1000);
    // Read before drawing, so that drawing counts against the period.
    const int start = elapsedMilliseconds();
    displayFrame();
    while (elapsedMilliseconds() < start + period) {
    }
}

void onKeyboard(unsigned char key, int, int) {
    const KeyBinding* binding = findKey(key);
    if (!binding) return;
    SceneSettings& s = settings;
    switch (binding->action) {
    case KeyAction::drawFrame: displayFrame(); return;
    case KeyAction::orthographic: s.perspective = false; break;
    case KeyAction::perspective: s.perspective = true; break;
    case KeyAction::pauseOrResume: s.animate = !s.animate; return;
    case KeyAction::quit: std::exit(-1); // through exit, so the field's teardown runs
    case KeyAction::zoomIn: s.zoom = s.zoomStep * s.zoom; break;
    case KeyAction::zoomOut: s.zoom = (1 / s.zoomStep) * s.zoom; break;
    }
    applyProjection(s.zoom);
}

void onReshape(int width, int height) {
    // A zero height would make the aspect ratio infinite; the last one stays.
    if (height > 0) settings.aspectRatio = static_cast<double>(width) / static_cast<double>(height);
    applyProjection(settings.zoom);
    glViewport(0, 0, width, height);
}

void onPointer(int, int) {}
void onPointer(int, int, int, int) {}

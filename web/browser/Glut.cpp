// GLUT on the page: one window, the canvas. The callbacks run as freeglut runs
// them: key and mouse callbacks when the event arrives; then, once per
// animation frame, a pending redisplay and the idle callback. The first frame
// reshapes and displays the window, as mapping it does on the desktop.
#include <GL/glut.h>
#include <cstdio>
#include <cstdlib>
#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>

#include "browser/Browser.h"
#include "browser/WebGLBackend.h"
#include "gl/Layer.h"

namespace {
struct Window {
    int width = 300, height = 300; // freeglut's defaults
    bool created = false, shown = false, redisplay = false;
    unsigned long frames = 0; // completed by glutSwapBuffers
    double startMilliseconds = 0;
    void (*display)() = nullptr;
    void (*reshape)(int, int) = nullptr;
    void (*keyboard)(unsigned char, int, int) = nullptr;
    void (*mouse)(int, int, int, int) = nullptr;
    void (*motion)(int, int) = nullptr;
    void (*idle)() = nullptr;
};

Window window;
WebGLBackend backend;
} // namespace

void glutInit(int*, char**) { window.startMilliseconds = flakefall_now(); }
// Double-buffered RGB is what the canvas is; a depth buffer is never made.
void glutInitDisplayMode(unsigned int) {}
void glutInitWindowSize(int width, int height) {
    if (width > 0 && height > 0) {
        window.width = width;
        window.height = height;
    }
}
// The canvas sits where the page puts it.
void glutInitWindowPosition(int, int) {}

int glutCreateWindow(const char* title) {
    if (window.created) return 1; // the page holds one window
    if (!flakefall_open(window.width, window.height, title)) {
        std::fprintf(stderr, "flakefall: this browser has no WebGL 2\n");
        std::exit(1);
    }
    window.created = true;
    webgl::Context& gl = webgl::currentContext();
    gl.setBackend(&backend);
    gl.viewport(0, 0, window.width, window.height);
    return 1;
}

void glutDisplayFunc(void (*callback)()) { window.display = callback; }
void glutReshapeFunc(void (*callback)(int, int)) { window.reshape = callback; }
void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) { window.keyboard = callback; }
void glutMouseFunc(void (*callback)(int, int, int, int)) { window.mouse = callback; }
void glutMotionFunc(void (*callback)(int, int)) { window.motion = callback; }
void glutIdleFunc(void (*callback)()) { window.idle = callback; }
void glutPostRedisplay() { window.redisplay = true; }

void glutSwapBuffers() {
    webgl::currentContext().flush();
    ++window.frames;
    flakefall_swapped();
}

int glutGet(GLenum query) {
    switch (query) {
    case GLUT_ELAPSED_TIME: return static_cast<int>(flakefall_now() - window.startMilliseconds);
    case GLUT_WINDOW_WIDTH: return window.width;
    case GLUT_WINDOW_HEIGHT: return window.height;
    default: return -1;
    }
}

// Does not return: main unwinds to the browser's event loop, which keeps the
// program alive until it calls exit.
void glutMainLoop() {
    flakefall_run();
    emscripten_unwind_to_js_event_loop();
}

extern "C" {
EMSCRIPTEN_KEEPALIVE void flakefall_on_frame() {
    if (!window.shown) {
        window.shown = true;
        if (window.reshape)
            window.reshape(window.width, window.height);
        else
            webgl::currentContext().viewport(0, 0, window.width, window.height);
        window.redisplay = true;
    }
    if (window.redisplay && window.display) {
        window.redisplay = false;
        window.display();
    }
    // Once per animation frame: the program's own pacing runs inside it.
    if (window.idle) {
        const unsigned long before = window.frames;
        window.idle();
        flakefall_idled(window.frames != before);
    }
}

EMSCRIPTEN_KEEPALIVE void flakefall_on_key(int key, int x, int y) {
    if (window.keyboard) window.keyboard(static_cast<unsigned char>(key), x, y);
}

EMSCRIPTEN_KEEPALIVE void flakefall_on_mouse(int button, int state, int x, int y) {
    if (window.mouse) window.mouse(button, state, x, y);
}

EMSCRIPTEN_KEEPALIVE void flakefall_on_motion(int x, int y) {
    if (window.motion) window.motion(x, y);
}
}

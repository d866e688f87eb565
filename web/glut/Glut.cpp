// The GLUT entry points the program calls, on the page: one window, the
// canvas. Key and mouse callbacks run when the browser delivers the event,
// as freeglut runs them while it reads events; the rest once per animation
// frame (glut/Window.h).
#include <GL/glut.h>
#include <cstdio>
#include <cstdlib>
#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>

#include "browser/Browser.h"
#include "browser/WebGLBackend.h"
#include "gl/Coverage.h"
#include "gl/Layer.h"
#include "glut/Window.h"

namespace {
class Page : public glut::Platform {
public:
    bool open(int width, int height, const char* title) override {
        const webgl::VertexLayout& v = webgl::vertexLayout;
        return flakefall_open(width, height, title, v.stride, v.position, v.colour, v.edge,
                              gl::smoothLineCoverageSource) != 0;
    }
    double now() override { return flakefall_now(); }
    void swapped() override { flakefall_swapped(); }
    void idled(bool drewAFrame) override { flakefall_idled(drewAFrame ? 1 : 0); }
    void run() override { flakefall_run(); }
};

Page page;
// The entry points' context: the window draws on it.
gl::Context& context = gl::currentContext();
glut::Window window(page, context);
webgl::Backend backend;
} // namespace

void glutInit(int*, char**) { window.init(); }
// Double-buffered RGB is what the canvas is; no depth buffer is ever made.
void glutInitDisplayMode(unsigned int) {}
void glutInitWindowSize(int width, int height) { window.initSize(width, height); }
// The canvas sits where the page puts it.
void glutInitWindowPosition(int, int) {}

int glutCreateWindow(const char* title) {
    const int id = window.create(title);
    if (id == 0) {
        // As freeglut does when it cannot open its display.
        std::fprintf(stderr, "flakefall: this browser has no WebGL 2\n");
        std::exit(1);
    }
    // The window is as large as the canvas is shown, in device pixels.
    FlakefallSize size{};
    flakefall_size(&size);
    context.setLineScale(static_cast<float>(size.ratio));
    window.resize(size.width, size.height);
    // Now that the canvas has its context, the layer may draw on it.
    context.setBackend(&backend);
    return id;
}

void glutDisplayFunc(void (*callback)()) { window.display = callback; }
void glutReshapeFunc(void (*callback)(int, int)) { window.reshape = callback; }
void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) { window.keyboard = callback; }
void glutMouseFunc(void (*callback)(int, int, int, int)) { window.mouse = callback; }
void glutMotionFunc(void (*callback)(int, int)) { window.motion = callback; }
void glutIdleFunc(void (*callback)()) { window.idle = callback; }
void glutPostRedisplay() { window.postRedisplay(); }
void glutSwapBuffers() { window.swap(); }

int glutGet(GLenum query) {
    switch (query) {
    case GLUT_ELAPSED_TIME: return window.elapsed();
    case GLUT_WINDOW_WIDTH: return window.width();
    case GLUT_WINDOW_HEIGHT: return window.height();
    default: return -1;
    }
}

// Does not return: main unwinds to the browser's event loop, which keeps the
// program alive until it calls exit.
void glutMainLoop() {
    window.run();
    emscripten_unwind_to_js_event_loop();
}

extern "C" {
EMSCRIPTEN_KEEPALIVE void flakefall_on_frame() { window.frame(); }
EMSCRIPTEN_KEEPALIVE void flakefall_on_key(int key, int x, int y) { window.key(key, x, y); }
EMSCRIPTEN_KEEPALIVE void flakefall_on_mouse(int button, int state, int x, int y) {
    window.button(button, state, x, y);
}
EMSCRIPTEN_KEEPALIVE void flakefall_on_motion(int x, int y) { window.move(x, y); }
EMSCRIPTEN_KEEPALIVE void flakefall_on_resize(int width, int height, double ratio) {
    context.setLineScale(static_cast<float>(ratio));
    window.resize(width, height);
}
EMSCRIPTEN_KEEPALIVE void flakefall_on_restored() { backend.replay(); }
}

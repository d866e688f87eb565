#pragma once

// GLUT's one window as the page runs it, apart from the page itself: the
// callbacks, the clock, and the order in which an animation frame calls
// them. The browser's side (the canvas, its events, requestAnimationFrame)
// is a Platform, so that the order can be checked without a browser. The
// window draws through the GL context it is given.

#include "gl/Context.h"

namespace glut {

class Platform {
public:
    virtual ~Platform() = default;
    // Sizes the canvas, titles the page, opens the drawing context; false
    // when the browser cannot.
    virtual bool open(int width, int height, const char* title) = 0;
    virtual double now() = 0; // milliseconds, fractional
    virtual void swapped() = 0;
    virtual void idled(bool drewAFrame) = 0;
    virtual void run() = 0; // starts calling Window::frame once per animation frame
};

class Window {
public:
    Window(Platform& platform, gl::Context& context) : platform_(platform), context_(context) {}

    void init() { start_ = platform_.now(); }
    void initSize(int width, int height);
    // 1, the window's number, or 0 when no context could be opened.
    int create(const char* title);
    bool created() const { return created_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Whole milliseconds since init, as GLUT_ELAPSED_TIME.
    int elapsed();
    // The canvas now shows width x height device pixels: reshaped and drawn
    // again, as a desktop window that is resized (once shown).
    void resize(int width, int height);

    void (*display)() = nullptr;
    void (*reshape)(int, int) = nullptr;
    void (*keyboard)(unsigned char, int, int) = nullptr;
    void (*mouse)(int, int, int, int) = nullptr;
    void (*motion)(int, int) = nullptr;
    void (*idle)() = nullptr;

    void postRedisplay() { redisplay_ = true; }
    void swap(); // flushes the layer's context and counts the frame
    unsigned long frames() const { return frames_; }
    void run() { platform_.run(); }

    // One animation frame: the first reshapes and displays the window, as
    // mapping it does on the desktop; then a pending redisplay, then the idle
    // callback once.
    void frame();
    void key(int key, int x, int y);
    void button(int button, int state, int x, int y);
    void move(int x, int y);

private:
    Platform& platform_;
    gl::Context& context_;
    int width_ = 300, height_ = 300; // GLUT's defaults
    bool created_ = false, shown_ = false, redisplay_ = false;
    double start_ = 0;
    unsigned long frames_ = 0;
};

} // namespace glut

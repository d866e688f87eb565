/*
 * Keeps the window's size and pending redraw, and turns the page's events into the program's
 * callbacks. Until the first frame, create and resize only record the size and set the viewport;
 * that frame then reshapes and displays.
 */
#include "glut/Window.h"

#include <cmath>

namespace glut {

void Window::initSize(int width, int height) {
    if (created_ || width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
}

int Window::create(const char* title) {
    if (created_) return 1; // the page holds one window
    if (!platform_.open(width_, height_, title)) return 0;
    created_ = true;
    context_.viewport(0, 0, width_, height_);
    return 1;
}

void Window::resize(int width, int height) {
    if (!created_ || width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
    if (!shown_) {
        context_.viewport(0, 0, width_, height_);
        return;
    }
    // A registered reshape callback has to set the viewport itself; drawing waits for the next
    // frame.
    if (reshape)
        reshape(width_, height_);
    else
        context_.viewport(0, 0, width_, height_);
    redisplay_ = true;
}

int Window::elapsed() { return static_cast<int>(std::floor(platform_.now() - start_)); }

void Window::swap() {
    context_.flush();
    ++frames_;
    platform_.swapped();
}

void Window::frame() {
    if (!shown_) {
        shown_ = true;
        if (reshape)
            reshape(width_, height_);
        else
            context_.viewport(0, 0, width_, height_);
        redisplay_ = true;
    }
    if (redisplay_ && display) {
        // Cleared before the call, so that a redisplay posted inside display survives to the next
        // frame.
        redisplay_ = false;
        display();
    }
    // The program's own pacing runs inside this call.
    if (idle) {
        // Taken after display, so only swaps made by idle itself count: 7 before and 8 after
        // reports a drawn frame.
        const unsigned long before = frames_;
        idle();
        platform_.idled(frames_ != before);
    }
}

void Window::key(int key, int x, int y) {
    if (keyboard) keyboard(static_cast<unsigned char>(key), x, y);
}

void Window::button(int button, int state, int x, int y) {
    if (mouse) mouse(button, state, x, y);
}

void Window::move(int x, int y) {
    if (motion) motion(x, y);
}

} // namespace glut

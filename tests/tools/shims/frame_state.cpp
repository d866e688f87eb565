// Preloaded into the unmodified program so that the window tests can wait
// for what it is doing rather than for a quiet moment. It keeps the
// property _FLAKEFALL_FRAME_STATE of the program's window, three CARDINALs:
//
//   frames  the glutSwapBuffers calls completed
//   sync    the number of the last _FLAKEFALL_SYNC client message the program
//           has taken from its queue, set once the idle callback has run
//           after it: every event sent before it has then been handled, and
//           GLUT has served the redisplays they asked for (it does so before
//           it calls the idle callback)
//   quiet   1 when that idle call drew no frame: the idle callback draws or
//           not by the program's settings, which only an event changes, so
//           nothing is drawn until one comes; 0 from any frame on
//
// A property, because its change goes to the X server on the connection
// that sent the frame's picture, after it: once a reader sees frame N, the
// server holds frame N's picture. It is written only when it changes, so a
// paused program spinning in its idle callback sends nothing.

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

namespace {

using IdleCallback = void (*)();

struct State {
    long frames = 0;
    long sync = 0;
    long quiet = 0;
};

State published;      // what the property says
long taken = 0;       // the last sync message taken from the queue
Atom syncAtom = None; // set with the first event
IdleCallback programIdle = nullptr;

template <typename Function> Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void publish() {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (display == nullptr || window == None) return;
    static const Atom property = XInternAtom(display, "_FLAKEFALL_FRAME_STATE", False);
    long values[] = {published.frames, published.sync, published.quiet};
    XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values), 3);
    XFlush(display);
}

void watchedIdle() {
    const long before = published.frames;
    if (programIdle != nullptr) programIdle();
    const long quiet = published.frames == before ? 1 : 0;
    if (quiet == published.quiet && taken == published.sync) return;
    published.quiet = quiet;
    published.sync = taken;
    publish();
}

} // namespace

extern "C" void glutSwapBuffers() {
    static const auto real = realFunction<void (*)()>("glutSwapBuffers");
    if (real) real();
    ++published.frames;
    published.quiet = 0;
    publish();
}

extern "C" void glutIdleFunc(IdleCallback callback) {
    static const auto real = realFunction<void (*)(IdleCallback)>("glutIdleFunc");
    programIdle = callback;
    if (real) real(callback != nullptr ? watchedIdle : nullptr);
}

extern "C" int XNextEvent(Display* display, XEvent* event) {
    static const auto real = realFunction<int (*)(Display*, XEvent*)>("XNextEvent");
    const int status = real ? real(display, event) : 0;
    if (syncAtom == None) syncAtom = XInternAtom(display, "_FLAKEFALL_SYNC", False);
    if (event->type == ClientMessage && event->xclient.message_type == syncAtom)
        taken = event->xclient.data.l[1];
    return status;
}

#include "x11/WindowClass.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>

namespace {
// Writable copies: XClassHint's fields are not const.
char resourceName[] = "flakefall";
char resourceClass[] = "Flakefall";
} // namespace

void nameWindowForDesktop() {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (display == nullptr || window == None) {
        return;
    }
    XClassHint hint;
    hint.res_name = resourceName;
    hint.res_class = resourceClass;
    XSetClassHint(display, window, &hint);

    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        XTextProperty machine;
        char* names[] = {host};
        if (XStringListToTextProperty(names, 1, &machine) != 0) {
            XSetWMClientMachine(display, window, &machine);
            XFree(machine.value);
        }
    }
    // A CARDINAL of format 32 is passed to Xlib as a long.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    // GLUT's loop may wait for input before its next request: send these now,
    // while the window manager is still taking the new window in.
    XFlush(display);
}

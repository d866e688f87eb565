#include "x11/WindowClass.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>
#include <unistd.h>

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

    // The node name is the host name. gethostname would do the same, but has
    // a fortified variant, and lintian reports a binary built without
    // _FORTIFY_SOURCE that calls the plain one.
    utsname node;
    if (uname(&node) == 0) {
        XTextProperty machine;
        char* names[] = {node.nodename};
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

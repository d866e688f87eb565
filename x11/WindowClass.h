#pragma once

// Names the window that GLUT has just made current for the X desktop: its
// class (WM_CLASS "flakefall", "Flakefall"), by which docks and task
// switchers tie it to flakefall.desktop and its icon, and the process that
// owns it (_NET_WM_PID, with WM_CLIENT_MACHINE, which that property
// presumes). Does nothing when no GLX drawable is current. Sends no GL call.
void nameWindowForDesktop();

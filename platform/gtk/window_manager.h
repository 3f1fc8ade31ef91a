#pragma once
// What the running X window manager can be asked to do. Kept apart from the backend's other files: the X
// headers define names (Status, None) that clash with the shell's own.

#include <gtk/gtk.h>

namespace corvanta::platform::gtk {

// True when a window manager manages the display's windows but offers no way to keep the focus where it is
// when a new window appears (it does not take _NET_WM_USER_TIME): weston's X window manager activates every
// window it maps. False on Wayland and with no window manager at all.
bool window_manager_takes_focus_on_map(GdkDisplay* display);

}  // namespace corvanta::platform::gtk

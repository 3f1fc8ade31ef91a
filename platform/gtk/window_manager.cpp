/*
 * Reports whether the display is driven by an X window manager with a known name that lacks
 * `_NET_WM_USER_TIME`. A null display, a non-X11 display or a name of "unknown" gives false.
 */
#include "platform/gtk/window_manager.h"

#include <gdk/gdkx.h>

#include <cstring>

namespace corvanta::platform::gtk {

bool window_manager_takes_focus_on_map(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  auto* screen = gdk_display_get_default_screen(display);
  const char* name = gdk_x11_screen_get_window_manager_name(screen);
  if (!name || std::strcmp(name, "unknown") == 0) return false;
  return !gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_USER_TIME"));
}

}  // namespace corvanta::platform::gtk

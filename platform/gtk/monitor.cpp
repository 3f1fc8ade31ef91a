#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

std::optional<Monitor> GtkBackend::primary_monitor() {
  expect_main_thread();
  if (!m_toolkit_ready) return std::nullopt;
  auto* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  auto* monitor = gdk_display_get_primary_monitor(display);
  // X servers without RandR's primary output (Xvfb) name none; the first monitor stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor result;
  // GDK reports logical pixels; the platform's monitors are physical.
  result.x = area.x * scale;
  result.y = area.y * scale;
  result.width = static_cast<std::uint32_t>(area.width * scale);
  result.height = static_cast<std::uint32_t>(area.height * scale);
  result.scale_factor = scale;
  // Panels and docks reserve their bands through the window manager (_NET_WORKAREA on X11).
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  if (work.width > 0 && work.height > 0)
    result.work_area =
        MonitorArea{work.x * scale, work.y * scale, static_cast<std::uint32_t>(work.width * scale),
                    static_cast<std::uint32_t>(work.height * scale)};
  return result;
}

}  // namespace corvanta::platform::gtk

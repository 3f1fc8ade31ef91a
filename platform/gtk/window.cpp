// Windows: creation from a definition, the GTK window's own signals and the window operations. The web view's
// navigation, bridge and shared web context have files of their own (navigation.cpp, bridge.cpp,
// web_context.cpp).

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/signal.h"
#include "platform/gtk/window_manager.h"

namespace corvanta::platform::gtk {

Status no_window(std::string_view label) {
  return make_error("window `" + std::string(label) + "` not found");
}

namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, NativeWindow* record) noexcept {
  // A close request that fails keeps the window.
  return guarded("window: delete-event", TRUE, [&]() -> gboolean {
    return record->backend->host() && record->backend->host()->on_close_requested(record->label);
  });
}

void on_destroy(GtkWidget*, NativeWindow* record) noexcept {
  guarded("window: destroy", [&] { record->backend->window_destroyed(record); });
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, NativeWindow* record) noexcept {
  if (!record->maximized && !record->fullscreen && gtk_widget_get_visible(widget)) {
    gtk_window_get_size(GTK_WINDOW(widget), &record->width, &record->height);
    gtk_window_get_position(GTK_WINDOW(widget), &record->x, &record->y);
    record->have_position = true;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, NativeWindow* record) noexcept {
  record->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  record->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  record->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, NativeWindow*) noexcept {
  gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  return FALSE;
}

}  // namespace

Status GtkBackend::create_window(const WindowOptions& options, const PageScripts& scripts) {
  expect_main_thread();
  const auto& spec = options.spec;
  if (!m_toolkit_ready) return make_error("no display to open a window on");
  if (m_windows.count(spec.label))
    return make_error("a window with the label `" + spec.label + "` already exists");

  auto record = std::make_unique<NativeWindow>();
  record->backend = this;
  record->label = spec.label;
  record->base_icon = m_default_icon;

  if (auto status = set_up_bridge(record.get(), scripts); !status) return status;
  auto* content = record->content.get();

  web_context();
  add_home(spec.url);
  auto settings = view_settings();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "user-content-manager",
                                   content, "settings", settings.get(), nullptr));
  record->view = view;
  record->navigation = TopNavigation(m_request_guard_ready);
  // A web view asks for no size of its own, and GTK gives a window that cannot be resized and whose
  // content asks for nothing at least 200 pixels a side: 360 x 176 came up 360 x 200.
  gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);

  // A window that must leave the focus alone, under a window manager that focuses every window it maps, is
  // shown unmanaged: it then lands where it was put and the focus stays where the user works. It still takes
  // clicks; it takes no key presses.
  const bool unmanaged = !spec.focus && window_manager_takes_focus_on_map(gdk_display_get_default());
  auto* widget = gtk_window_new(unmanaged ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  record->window = GObjectPtr<GtkWidget>::ref(widget);
  auto* window = GTK_WINDOW(widget);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  record->width = static_cast<int>(spec.width);
  record->height = static_cast<int>(spec.height);
  GdkGeometry hints{};
  int mask = 0;
  if (spec.min_width || spec.min_height) {
    hints.min_width = static_cast<int>(spec.min_width.value_or(0));
    hints.min_height = static_cast<int>(spec.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_width || spec.max_height) {
    hints.max_width = static_cast<int>(spec.max_width.value_or(G_MAXINT16));
    hints.max_height = static_cast<int>(spec.max_height.value_or(G_MAXINT16));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (spec.x && spec.y) {
    gtk_window_move(window, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
  } else if (spec.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(window, spec.focus);
  if (spec.maximized) gtk_window_maximize(window);
  if (spec.fullscreen) gtk_window_fullscreen(window);

  auto* data = record.get();
  connect_signal(widget, "delete-event", on_delete, data);
  connect_signal(widget, "destroy", on_destroy, data);
  connect_signal(widget, "configure-event", on_configure, data);
  connect_signal(widget, "window-state-event", on_window_state, data);
  connect_signal(widget, "focus-in-event", on_focus_in, data);
  connect_navigation(data);

  gtk_widget_show(GTK_WIDGET(view));
  auto* raw = record.get();
  m_windows.emplace(spec.label, std::move(record));

  // The load first: the engine starts its web process while the window is mapped.
  std::string start = spec.url ? std::string(spec.url->href()) : std::string("about:blank");
  load_in_window(raw, start.c_str());
  if (spec.visible) gtk_widget_show(widget);
  return {};
}

void GtkBackend::window_destroyed(NativeWindow* record) {
  auto it = m_windows.find(record->label);
  if (it == m_windows.end() || it->second.get() != record) return;
  auto owned = std::move(it->second);
  m_windows.erase(it);
  tear_down_bridge(owned.get());
  g_signal_handlers_disconnect_by_data(owned->view, owned.get());
  g_signal_handlers_disconnect_by_data(owned->window.get(), owned.get());
  guarded("window: destroyed hook", [&] {
    if (m_host) m_host->on_destroyed(owned->label);
  });
}

Status GtkBackend::destroy_window(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_widget_destroy(record->window.get());
  return {};
}

Status GtkBackend::show_window(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_widget_show(record->window.get());
  return {};
}

Status GtkBackend::hide_window(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  // With no tray host (stock GNOME) the tray icon shows nowhere and a hidden window could not be reached.
  if (has_tray() && !tray_icon_shown()) {
    gtk_window_iconify(GTK_WINDOW(record->window.get()));
    return {};
  }
  gtk_widget_hide(record->window.get());
  return {};
}

Status GtkBackend::unminimize_window(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_window_deiconify(GTK_WINDOW(record->window.get()));
  return {};
}

Status GtkBackend::focus_window(std::string_view label) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_window_present_with_time(GTK_WINDOW(record->window.get()), GDK_CURRENT_TIME);
  return {};
}

Status GtkBackend::request_attention(std::string_view label, std::optional<AttentionType> type) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  // X11 has one hint for both kinds; the desktop decides how loud it is. Focusing clears it.
  gtk_window_set_urgency_hint(GTK_WINDOW(record->window.get()), type.has_value());
  return {};
}

Status GtkBackend::set_overlay_icon(std::string_view label, const std::optional<Image>& icon,
                                    std::optional<std::uint32_t> count) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return no_window(label);
  auto* window = GTK_WINDOW(record->window.get());
  if (icon) {
    if (auto status = check_image(*icon); !status) return status;
    auto composed = compose_badge(record->base_icon, *icon);
    auto pixbuf = pixbuf_from_rgba(composed);
    if (!pixbuf) return make_error("the badge image could not be made");
    gtk_window_set_icon(window, pixbuf.get());
  } else if (record->base_icon) {
    auto pixbuf = pixbuf_from_rgba(*record->base_icon);
    gtk_window_set_icon(window, pixbuf.get());
  } else {
    gtk_window_set_icon(window, nullptr);
  }
  set_launcher_count(count);
  return {};
}

}  // namespace corvanta::platform::gtk

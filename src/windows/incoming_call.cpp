/*
 * Places and shows the window that announces an incoming call. corner_position turns the monitor's
 * physical work area into logical pixels and offsets the window from its bottom-right corner.
 * show_incoming_call checks the session id, builds the workspace URL, and then either reuses the
 * open window or builds a new one. It then records the window's path and asks for attention on the
 * main window. The page command runs this in a spawned task and answers the page from there.
 */
#include "src/windows/incoming_call.h"

#include "src/commands/args.h"
#include "src/navigation/link_policy.h"
#include "src/windows/app_windows.h"
#include "src/windows/main_window.h"
#include "src/windows/open_windows.h"

namespace corvanta::shell {

LogicalPosition corner_position(const platform::Monitor& monitor, double width, double height) {
  // A reported scale of zero or less would divide by zero or mirror the position, so it counts as
  // 1.
  const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  // A panel or dock along the edge would cover the window: the corner is the work area's.
  const platform::MonitorArea area =
      monitor.work_area.value_or(platform::MonitorArea{monitor.x, monitor.y, monitor.width, monitor.height});
  const double left = area.x / scale;
  const double top = area.y / scale;
  // With a work area at 0,0 of 1920 x 1040 and scale 2, the logical area is 960 x 520, so the
  // position is x = 960 - 360 - 24 = 576 and y = 520 - 176 - 72 = 272.
  return {left + area.width / scale - width - 24, top + area.height / scale - height - 72};
}

std::optional<LogicalPosition> incoming_call_position(const platform::App& app, double width, double height) {
  auto monitor = app.primary_monitor();
  if (!monitor) return std::nullopt;
  return corner_position(*monitor, width, height);
}

Status show_incoming_call(const platform::App& app, const std::string& session_id) {
  // Checked before the path is built, so the id can add no slash, dot or escape to the URL.
  if (!is_window_id(session_id)) return make_error("invalid call");
  std::string path = "/calls/incoming/" + session_id;
  auto url = workspace_url(path);
  if (!url) return make_error("invalid path");

  if (auto window = app.get_window(incoming_call_label)) {
    // Reused as it stands: not moved, not focused, not unminimized.
    (void)window->navigate(*url);
    (void)window->show();
  } else {
    platform::WindowBuilder builder(app, std::string(incoming_call_label), *url);
    builder.title("Incoming call")
        .inner_size(incoming_call_width, incoming_call_height)
        .skip_taskbar(true)
        .resizable(false)
        .decorations(false)
        .always_on_top(true)
        .focused(false);
    attach_navigation_policy(builder);
    // Without a primary monitor no position is set, and the builder's default placement applies.
    if (auto position = incoming_call_position(app, incoming_call_width, incoming_call_height))
      builder.position(position->x, position->y);
    auto built = builder.build();
    if (!built) return std::move(built).take_error();
  }

  // Reached only after a reused or successfully built window, so a failed build leaves no record;
  // a reused window's record takes the new session's path.
  record_open_window(app, incoming_call_label, std::move(path));
  if (auto main = app.get_window(main_window_label))
    (void)main->request_user_attention(platform::AttentionType::Critical);
  return {};
}

void show_incoming_call_command(platform::App& app, platform::PageCall& call) {
  app.spawn([app, call = std::move(call)]() mutable {
    const ArgReader args(call.name, call.args);
    auto session_id = args.string("sessionId");
    if (!session_id) {
      call.reply.reject(session_id.error());
      return;
    }
    Status shown = show_incoming_call(app, *session_id);
    if (shown) {
      call.reply.resolve(nullptr);
    } else {
      call.reply.reject(shown.error());
    }
  });
}

}  // namespace corvanta::shell

#include "src/windows/app_windows.h"

#include "config/build_settings.h"
#include "src/commands/args.h"
#include "src/navigation/link_policy.h"
#include "src/windows/labels.h"
#include "src/windows/main_window.h"
#include "src/windows/open_windows.h"

namespace corvanta::shell {
namespace {

constexpr std::string_view timer_prefix = "/time-popup/";
constexpr std::string_view direct_call_prefix = "/calls/direct/";
constexpr std::string_view call_prefix = "/calls/";

bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

std::optional<std::pair<std::string, AppWindowKind>> route(std::string_view path, std::string_view prefix,
                                                           std::string_view label_prefix,
                                                           AppWindowKind kind) {
  if (!path.starts_with(prefix)) return std::nullopt;
  const std::string_view id = path.substr(prefix.size());
  if (!is_window_id(id)) return std::nullopt;
  return std::pair{std::string(label_prefix) + std::string(id), kind};
}

}  // namespace

bool is_window_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

std::optional<std::pair<std::string, AppWindowKind>> app_window_label(std::string_view kind,
                                                                      std::string_view path) {
  if (kind == "timer") return route(path, timer_prefix, timer_window_prefix, AppWindowKind::Timer);
  if (kind != "call") return std::nullopt;
  // A path under the direct prefix is judged by that form alone: "/calls/direct/" with a bad id does not
  // fall back to "/calls/", while "/calls/direct" (no final slash) is the id "direct".
  if (path.starts_with(direct_call_prefix))
    return route(path, direct_call_prefix, call_window_prefix, AppWindowKind::Call);
  return route(path, call_prefix, call_window_prefix, AppWindowKind::Call);
}

Result<std::string> open_app_window(const platform::App& app, const std::string& kind,
                                    const std::string& path) {
  auto route = app_window_label(kind, path);
  if (!route) return make_error(path + " can't open in its own window");
  auto& [label, window_kind] = *route;

  // An open window is only brought forward: its page and its recorded path stay.
  if (auto window = app.get_window(label)) {
    focus_window(*window);
    return label;
  }

  auto url = workspace_url(path);
  if (!url) return make_error("invalid path");

  record_open_window(app, label, path);

  platform::WindowBuilder builder(app, label, *url);
  attach_navigation_policy(builder);
  builder.on_page_load(record_app_window_path);
  if (window_kind == AppWindowKind::Call) {
    builder.title("Corvanta call").inner_size(1100, 760).min_inner_size(640, 480).resizable(true);
  } else {
    builder.title("Corvanta timer").inner_size(420, 620).resizable(false).always_on_top(true);
  }
  builder.center(true);

  auto built = builder.build();
  if (!built) {
    // Also when another request for the same label wrote the entry: the surviving window's next
    // finished load records it again.
    (void)remove_open_window(app, label);
    return std::move(built).take_error();
  }
  return label;
}

void focus_window(platform::Window& window) {
  (void)window.unminimize();
  (void)window.show();
  (void)window.set_focus();
}

void record_app_window_path(platform::Window& window, const web::Url& url, platform::PageLoadStage stage) {
  if (stage != platform::PageLoadStage::Finished) return;
  std::string origin = "https://";
  // The authority, so that a test build with a port still records.
  origin.append(config::workspace_authority);
  origin.push_back('/');
  if (!url.href().starts_with(origin)) return;
  record_open_window(window.app(), window.label(), std::string(url.path()));
}

void close_current_window(platform::Window& window) {
  if (window.label() == main_window_label) return;
  (void)window.close();
}

void open_app_window_command(platform::App& app, platform::PageCall& call) {
  app.spawn([app, call = std::move(call)]() mutable {
    const ArgReader args(call.name, call.args);
    auto kind = args.string("kind");
    if (!kind) {
      call.reply.reject(kind.error());
      return;
    }
    auto path = args.string("path");
    if (!path) {
      call.reply.reject(path.error());
      return;
    }
    auto label = open_app_window(app, *kind, *path);
    if (label) {
      call.reply.resolve(*label);
    } else {
      call.reply.reject(label.error());
    }
  });
}

void close_current_window_command(platform::App& app, platform::PageCall& call) {
  app.spawn([app, call = std::move(call)]() mutable {
    // Answered first: the answer is queued to the page ahead of the close, which would drop it.
    call.reply.resolve(nullptr);
    // The calling window is the one whose page made the call, from the platform's records; a window
    // that has gone meanwhile has nothing left to close.
    if (auto window = app.get_window(call.window_label)) close_current_window(*window);
  });
}

}  // namespace corvanta::shell

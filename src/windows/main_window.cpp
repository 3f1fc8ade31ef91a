#include "src/windows/main_window.h"

#include "config/build_settings.h"
#include "src/navigation/link_policy.h"

namespace corvanta::shell {

Result<platform::Window> create_main_window(platform::App& app) {
  const auto& windows = app.settings().windows;
  for (const auto& spec : windows) {
    if (spec.label != main_window_label) continue;
    auto builder = platform::WindowBuilder::from_spec(app, spec);
    attach_navigation_policy(builder);
    return builder.build();
  }
  return make_error("the application's configuration file has no window labelled \"main\"");
}

bool is_in_app_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.size() >= 2 && path[1] == '/') return false;
  return path.find('\\') == std::string_view::npos;
}

std::optional<web::Url> workspace_url(std::string_view path) {
  if (!is_in_app_path(path)) return std::nullopt;
  std::string text = "https://";
  // The authority carries the port of test builds; production builds have none.
  text.append(config::workspace_authority);
  text.append(path);
  return web::parse_url(text);
}

void reveal_main_window(const platform::App& app) {
  auto window = app.get_window(main_window_label);
  if (!window) return;
  // Each step is tried even when an earlier one failed.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void navigate_main_window(const platform::App& app, std::string_view path) {
  auto window = app.get_window(main_window_label);
  auto url = workspace_url(path);
  if (window && url) (void)window->navigate(*url);
  reveal_main_window(app);
}

void show_main_window_at(platform::App app, std::string path) {
  reveal_main_window(app);
  if (!is_in_app_path(path)) return;
  (void)app.emit_to(main_window_label, navigate_event, platform::Json(std::move(path)));
}

}  // namespace corvanta::shell

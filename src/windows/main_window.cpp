#include "src/windows/main_window.h"

#include "config/build_settings.h"
#include "platform/web/percent_encoding.h"
#include "src/navigation/link_policy.h"
#include "src/sign_in/sign_in.h"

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

namespace {

std::optional<std::string> workspace_path(std::string_view path) {
  auto url = workspace_url(path);
  if (!url) return std::nullopt;
  return std::string(url->path());
}

// Servers read "\\" as "/" and "//" as "/".
std::string single_slashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

bool is_language_segment(std::string_view segment) {
  auto letters = [](std::string_view s) {
    return s.size() == 2 && s.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
  };
  if (segment.size() == 2) return letters(segment);
  return segment.size() == 5 && segment[2] == '-' && letters(segment.substr(0, 2)) &&
         letters(segment.substr(3));
}

}  // namespace

bool is_sign_in_completion_path(std::string_view path) {
  auto current = workspace_path(path);
  if (!current) return false;
  // Each round decodes one level of escapes and lets the parser read the result again, so an escaped
  // slash or dot becomes a real one; the text shrinks every round until it is stable.
  bool stable = false;
  for (std::size_t round = 0; round <= path.size() && !stable; ++round) {
    auto next = workspace_path(single_slashes(web::percent_decode(*current)));
    // Decoding turned it into something that is no path of the workspace: it cannot be the page.
    if (!next) return false;
    stable = *next == *current;
    current = std::move(next);
  }
  if (!stable) return true;
  std::string text = std::move(*current);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::string_view rest(text);
  if (auto second = rest.find('/', 1);
      second != std::string_view::npos && is_language_segment(rest.substr(1, second - 1)))
    rest.remove_prefix(second);
  return rest == completion_path;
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
  if (window && url && !is_sign_in_completion_path(path)) (void)window->navigate(*url);
  reveal_main_window(app);
}

void show_main_window_at(platform::App app, std::string path) {
  reveal_main_window(app);
  if (!is_in_app_path(path) || is_sign_in_completion_path(path)) return;
  (void)app.emit_to(main_window_label, navigate_event, platform::Json(std::move(path)));
}

}  // namespace corvanta::shell

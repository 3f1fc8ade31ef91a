#include "src/launch/deep_link_routing.h"

#include <utility>
#include <vector>

#include "platform/web/form_urlencoded.h"
#include "src/sign_in/sign_in.h"
#include "src/windows/main_window.h"

namespace corvanta::shell {

DeepLinkAction route_deep_link(const web::Url& url) {
  using Kind = DeepLinkAction::Kind;
  // The parser lower-cases the scheme, not the host of a scheme it does not know.
  if (url.scheme() != deep_link_scheme) return {};
  if (!url.has_host()) return {Kind::Reveal, {}};
  if (url.host() == "auth" && url.path() == "/callback") {
    if (auto code = query_value(url, "code")) return {Kind::Complete, std::move(*code)};
    return {Kind::Reveal, {}};
  }
  if (url.host() == "open") {
    if (auto path = query_value(url, "path")) return {Kind::Navigate, std::move(*path)};
  }
  return {Kind::Reveal, {}};
}

std::optional<std::string> query_value(const web::Url& url, std::string_view key) {
  return web::form_value(url.has_query() ? url.query() : std::string_view(), key);
}

void handle_deep_link(const platform::App& app, const web::Url& url) {
  auto action = route_deep_link(url);
  switch (action.kind) {
    case DeepLinkAction::Kind::Nothing:
      return;
    case DeepLinkAction::Kind::Reveal:
      reveal_main_window(app);
      return;
    case DeepLinkAction::Kind::Navigate:
      // Loads only an in-app path; the window comes forward either way.
      navigate_main_window(app, action.value);
      return;
    case DeepLinkAction::Kind::Complete:
      complete_browser_sign_in(app, action.value);
      return;
  }
}

void on_deep_link_event(const platform::App& app, const platform::Json& payload) {
  if (!payload.is_array()) return;
  std::vector<web::Url> urls;
  urls.reserve(payload.size());
  for (const auto& element : payload) {
    if (!element.is_string()) return;
    auto url = web::parse_url(element.get_ref<const std::string&>());
    if (!url) return;
    urls.push_back(std::move(*url));
  }
  for (const auto& url : urls) handle_deep_link(app, url);
}

void register_deep_link_handler(platform::App& app) {
  // Rewritten at every start, so a moved program is still the handler; nothing to do when it fails.
  (void)app.deep_link().register_all();
  (void)app.listen(std::string(deep_link_event), [](platform::App& handle, const platform::Json& payload) {
    on_deep_link_event(handle, payload);
  });
  // A link on this launch's own command line was taken before anyone listened.
  auto current = app.deep_link().current();
  if (!current) return;
  for (const auto& text : *current) {
    if (auto url = web::parse_url(text)) handle_deep_link(app, *url);
  }
}

}  // namespace corvanta::shell

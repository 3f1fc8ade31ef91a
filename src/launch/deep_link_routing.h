#pragma once
// `corvanta://` links: the scheme's registration at start, the listener for delivered links and the
// routing of one link. A link is input from any program on the desktop: it can only do what the routing
// below says.

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/web/url.h"

namespace corvanta::shell {

inline constexpr std::string_view deep_link_scheme = "corvanta";
inline constexpr std::string_view deep_link_event = "deep-link://new-url";

// What one link asks for: the sign-in completion with a code, the main window at a path, only the main
// window brought forward, or nothing at all (another scheme).
struct DeepLinkAction {
  enum class Kind { Nothing, Reveal, Navigate, Complete };
  Kind kind = Kind::Nothing;
  std::string value;  // the code (Complete) or the path (Navigate)

  bool operator==(const DeepLinkAction&) const = default;
};

// Pure. Compares scheme, host and path byte for byte:
//   corvanta://auth/callback?code=C   -> Complete C      corvanta://open?path=P -> Navigate P
//   any other corvanta link           -> Reveal          another scheme         -> Nothing
DeepLinkAction route_deep_link(const web::Url& url);

// The decoded value of the query's first pair named exactly `key` (the query read as a form); nothing
// when there is no such pair.
std::optional<std::string> query_value(const web::Url& url, std::string_view key);

// Carries out route_deep_link's answer. Main thread.
void handle_deep_link(const platform::App& app, const web::Url& url);

// A delivery on "deep-link://new-url": a JSON array of URL texts, each routed in order. Anything else,
// or one element that is not a URL, drops the whole payload. Main thread.
void on_deep_link_event(const platform::App& app, const platform::Json& payload);

// Setup: registers the scheme with the desktop (a failure is ignored), listens for delivered links for
// the rest of the process, then routes the links of this launch's own command line. Main thread, after
// the main window exists.
void register_deep_link_handler(platform::App& app);

}  // namespace corvanta::shell

#pragma once
// The link policy of every window the shell builds.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/app.h"
#include "platform/web/url.h"

namespace corvanta::shell {

enum class NavigationDecision { Allow, SignIn, External, Block };

// What the policy knows: the workspace's origin (https, its host and port) and the public site's host (also
// accepted with "www.", on any port).
struct PolicyHosts {
  std::optional<web::Url> workspace;  // nothing when the host is no valid host: then nothing is the workspace
  std::string_view site;
};

PolicyHosts make_policy_hosts(std::string_view workspace_host, std::uint16_t workspace_port,
                              std::string_view site_host);
// The hosts of this build, made once. Any thread.
const PolicyHosts& build_policy_hosts();

// Pure: compares the parsed URL's components in place, allocates nothing.
NavigationDecision classify_navigation(const web::Url& url, const PolicyHosts& hosts);
NavigationDecision classify_navigation(const web::Url& url);

// The window's navigation hook: true lets the navigation proceed.
bool allow_navigation(platform::App& app, const web::Url& url);
// The window's new-window hook: never opens a window; acts on the address instead.
void handle_new_window(platform::App& app, const web::Url& url, const platform::WindowFeatures& features);

void schedule_sign_in_redirect(platform::App app);
void open_sign_in_page(const platform::App& app);
void open_external(const platform::App& app, const web::Url& url);

// Gives the builder both hooks; the platform hands each call the application handle.
void attach_navigation_policy(platform::WindowBuilder& builder);

}  // namespace corvanta::shell

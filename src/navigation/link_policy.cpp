#include "src/navigation/link_policy.h"

#include <array>
#include <memory>
#include <string>

#include "config/build_settings.h"
#include "src/windows/main_window.h"

namespace corvanta::shell {
namespace {

constexpr std::array<std::string_view, 5> account_paths = {"/login", "/register", "/verify-otp",
                                                           "/forgot-password", "/reset-password"};

bool is_account_path(std::string_view path) {
  // One locale prefix, dropped once: "/fr/login" is tested as "/login".
  if (path.starts_with("/fr/")) path.remove_prefix(3);
  for (const auto account : account_paths) {
    if (!path.starts_with(account)) continue;
    if (path.size() == account.size() || path[account.size()] == '/') return true;
  }
  return false;
}

bool is_site_host(std::string_view host, std::string_view site) {
  if (host == site) return true;
  constexpr std::string_view www = "www.";
  return host.size() == www.size() + site.size() && host.starts_with(www) && host.ends_with(site);
}

constexpr std::string_view sign_in_path = "/desktop/sign-in";

}  // namespace

PolicyHosts make_policy_hosts(std::string_view workspace_host, std::uint16_t workspace_port,
                              std::string_view site_host) {
  std::string origin = "https://";
  origin.append(workspace_host);
  origin += ':' + std::to_string(workspace_port);
  PolicyHosts hosts{web::parse_url(origin), site_host};
  // The host text must be the whole host as the parser writes it: no user info, path or other port in it.
  if (hosts.workspace && (hosts.workspace->host() != workspace_host || hosts.workspace->path() != "/"))
    hosts.workspace.reset();
  return hosts;
}

const PolicyHosts& build_policy_hosts() {
  static const PolicyHosts hosts =
      make_policy_hosts(config::workspace_host, config::workspace_port, config::site_host);
  return hosts;
}

NavigationDecision classify_navigation(const web::Url& url, const PolicyHosts& hosts) {
  const auto scheme = url.scheme();
  // The workspace is its origin: another port of its host is another site. A blob is of the origin inside
  // it, so only the workspace's own blobs load in place and a frame of another origin cannot put a page of
  // its own at the top.
  const bool workspace = hosts.workspace && web::same_origin(url, *hosts.workspace);
  if (scheme == "blob") return workspace ? NavigationDecision::Allow : NavigationDecision::Block;
  if (scheme == "data" || scheme == "about") return NavigationDecision::Allow;
  if (scheme == "https") {
    if (workspace) return NavigationDecision::Allow;
    if (is_site_host(url.host(), hosts.site)) {
      return is_account_path(url.path()) ? NavigationDecision::SignIn : NavigationDecision::External;
    }
    return NavigationDecision::External;
  }
  if (scheme == "http" || scheme == "mailto" || scheme == "tel") return NavigationDecision::External;
  return NavigationDecision::Block;
}

NavigationDecision classify_navigation(const web::Url& url) {
  return classify_navigation(url, build_policy_hosts());
}

bool allow_navigation(platform::App& app, const web::Url& url) {
  switch (classify_navigation(url)) {
    case NavigationDecision::Allow:
      return true;
    case NavigationDecision::SignIn:
      schedule_sign_in_redirect(app);
      return false;
    case NavigationDecision::External:
      open_external(app, url);
      return false;
    case NavigationDecision::Block:
      return false;
  }
  return false;
}

void handle_new_window(platform::App& app, const web::Url& url, const platform::WindowFeatures& features) {
  switch (classify_navigation(url)) {
    case NavigationDecision::Allow:
      // Only the top document routes its own pages; a frame's request for one does nothing.
      if (url.scheme() == "https" && features.from_top_document) {
        // The page routes the path itself; the fragment is its own business and is dropped.
        std::string target(url.path());
        if (url.has_query()) {
          target += '?';
          target.append(url.query());
        }
        show_main_window_at(app, std::move(target));
      }
      return;
    case NavigationDecision::SignIn:
      schedule_sign_in_redirect(app);
      return;
    case NavigationDecision::External:
      open_external(app, url);
      return;
    case NavigationDecision::Block:
      return;
  }
}

void schedule_sign_in_redirect(platform::App app) {
  // From the hooks (main thread) this runs before the hook answers.
  (void)app.run_on_main_thread([redirect_app = app] { open_sign_in_page(redirect_app); });
}

void open_sign_in_page(const platform::App& app) {
  navigate_main_window(app, sign_in_path);
}

void open_external(const platform::App& app, const web::Url& url) {
  (void)app.opener().open_url(url.href());
}

void attach_navigation_policy(platform::WindowBuilder& builder) {
  builder.on_navigation(allow_navigation).on_new_window(handle_new_window);
}

}  // namespace corvanta::shell

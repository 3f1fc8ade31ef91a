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

// A blob's origin is the address inside it ("blob:https://host:port/uuid"): only the workspace's own
// blobs load in place, so a frame of another origin cannot put a page of its own at the top.
bool is_workspace_blob(std::string_view inner, std::string_view workspace) {
  constexpr std::string_view https = "https://";
  if (!inner.starts_with(https)) return false;
  inner.remove_prefix(https.size());
  if (!inner.starts_with(workspace)) return false;
  inner.remove_prefix(workspace.size());
  if (inner.starts_with(':')) {
    inner.remove_prefix(1);
    const auto digits = inner.find_first_not_of("0123456789");
    inner.remove_prefix(digits == std::string_view::npos ? inner.size() : digits);
  }
  return inner.empty() || inner.front() == '/';
}

constexpr std::string_view sign_in_path = "/desktop/sign-in";

}  // namespace

PolicyHosts build_policy_hosts() {
  return {config::workspace_host, config::site_host};
}

NavigationDecision classify_navigation(const web::Url& url, const PolicyHosts& hosts) {
  const auto scheme = url.scheme();
  if (scheme == "blob")
    return is_workspace_blob(url.path(), hosts.workspace) ? NavigationDecision::Allow
                                                          : NavigationDecision::Block;
  if (scheme == "data" || scheme == "about") return NavigationDecision::Allow;
  if (scheme == "https") {
    const auto host = url.host();
    if (host == hosts.workspace) return NavigationDecision::Allow;
    if (is_site_host(host, hosts.site)) {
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

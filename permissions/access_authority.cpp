#include "permissions/access_authority.h"

#include <algorithm>

namespace corvanta::config {

AccessAuthority::AccessAuthority(ManifestMap manifests, AccessList list, web::Url frontend_origin)
    : m_manifests(std::move(manifests)),
      m_list(std::move(list)),
      m_frontend_origin(std::move(frontend_origin)) {}

bool AccessAuthority::is_local(const web::Url& page_url) const {
  // Compared as parsed components: "https://HOST.evil.example/" or "https://HOST@evil.example/" have
  // another host, whatever their text begins with.
  return page_url.scheme() == m_frontend_origin.scheme() && page_url.host() == m_frontend_origin.host() &&
         page_url.port_or_default() == m_frontend_origin.port_or_default();
}

namespace {

bool any_matches(const std::vector<web::Glob>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const web::Glob& glob) { return glob.matches(label); });
}

bool grant_admits(const CommandGrant& grant, bool local, const platform::CallSite& site) {
  bool origin_agrees = std::visit(
      [&](const auto& origin) {
        using Origin = std::decay_t<decltype(origin)>;
        if constexpr (std::is_same_v<Origin, LocalOrigin>) {
          return local;
        } else {
          return !local && origin.pattern.matches(site.page_url);
        }
      },
      grant.origin);
  if (!origin_agrees) return false;
  return any_matches(grant.webviews, site.webview_label) || any_matches(grant.windows, site.window_label);
}

constexpr std::string_view component_prefix = "plugin:";

}  // namespace

template <typename OnGrant>
Status AccessAuthority::check(std::string_view key, const platform::CallSite& site,
                              OnGrant&& on_grant) const {
  const bool local = is_local(site.page_url);
  const bool consulted = key.starts_with(component_prefix) || m_list.check_app_commands || !local;
  if (!consulted) return {};

  if (auto denied = m_list.denied.find(key); denied != m_list.denied.end()) {
    for (const auto& grant : denied->second) {
      if (grant_admits(grant, local, site)) return make_error(refusal_text(key));
    }
  }

  auto allowed = m_list.allowed.find(key);
  if (allowed == m_list.allowed.end()) return make_error(refusal_text(key));
  bool admitted = false;
  for (const auto& grant : allowed->second) {
    if (!grant_admits(grant, local, site)) continue;
    admitted = true;
    if (!on_grant(grant)) break;
  }
  if (!admitted) return make_error(refusal_text(key));
  return {};
}

Status AccessAuthority::admit(std::string_view key, const platform::CallSite& site) const {
  return check(key, site, [](const CommandGrant&) { return false; });
}

Result<std::vector<const CommandGrant*>> AccessAuthority::admitting_grants(
    std::string_view key, const platform::CallSite& site) const {
  std::vector<const CommandGrant*> grants;
  auto status = check(key, site, [&](const CommandGrant& grant) {
    grants.push_back(&grant);
    return true;
  });
  if (!status) return std::move(status).take_error();
  return grants;
}

std::optional<platform::ScopeValues> AccessAuthority::global_scope(std::string_view component) const {
  auto scope = m_list.global_scopes.find(component);
  if (scope == m_list.global_scopes.end()) return std::nullopt;
  return platform::ScopeValues{scope->second.allow, scope->second.deny};
}

}  // namespace corvanta::config

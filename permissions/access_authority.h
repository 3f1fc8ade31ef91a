#pragma once
// The admission check of every page call: the manifest map and the access list behind the platform's
// AccessPolicy interface. Built once and only read afterwards, so concurrent checks need no lock.

#include <optional>
#include <string_view>
#include <vector>

#include "permissions/access_list.h"
#include "permissions/manifest.h"
#include "platform/access.h"
#include "platform/web/url.h"

namespace corvanta::config {

class AccessAuthority final : public platform::AccessPolicy {
 public:
  // `frontend_origin` decides which pages are the shell's own (Local): same scheme, host and port.
  AccessAuthority(ManifestMap manifests, AccessList list, web::Url frontend_origin);

  Status admit(std::string_view key, const platform::CallSite& site) const override;
  std::optional<platform::ScopeValues> global_scope(std::string_view component) const override;

  // The grants that admit the call, in list order; the refusal text when none does.
  Result<std::vector<const CommandGrant*>> admitting_grants(std::string_view key,
                                                            const platform::CallSite& site) const;
  bool is_local(const web::Url& page_url) const;

  const ManifestMap& manifests() const { return m_manifests; }
  const AccessList& access_list() const { return m_list; }
  const web::Url& frontend_origin() const { return m_frontend_origin; }

  bool operator==(const AccessAuthority& other) const {
    return m_manifests == other.m_manifests && m_list == other.m_list &&
           m_frontend_origin == other.m_frontend_origin;
  }

 private:
  template <typename OnGrant>
  Status check(std::string_view key, const platform::CallSite& site, OnGrant&& on_grant) const;

  ManifestMap m_manifests;
  AccessList m_list;
  web::Url m_frontend_origin;
};

using platform::refusal_text;

}  // namespace corvanta::config

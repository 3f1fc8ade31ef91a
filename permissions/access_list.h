#pragma once
// The resolved access list: which page commands are admitted, from which windows and which pages.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "permissions/manifest.h"
#include "platform/result.h"
#include "platform/web/glob.h"
#include "platform/web/url_pattern.h"

namespace corvanta::config {

struct LocalOrigin {
  bool operator==(const LocalOrigin&) const = default;
};

struct RemoteOrigin {
  web::UrlPattern pattern;

  friend bool operator==(const RemoteOrigin& a, const RemoteOrigin& b) {
    return a.pattern.source() == b.pattern.source();
  }
};

using ExecutionOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
  ExecutionOrigin origin;
  std::vector<web::Glob> windows;
  std::vector<web::Glob> webviews;
  std::optional<std::uint64_t> scope;

  bool operator==(const CommandGrant&) const = default;
};

struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;

  bool operator==(const ScopeLists&) const = default;
};

using GlobalScope = ScopeLists;

struct AccessList {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, GlobalScope, std::less<>> global_scopes;
  bool check_app_commands = true;

  bool operator==(const AccessList&) const = default;
};

// The windows of the shell: "main", "incoming-call", and the call and timer windows.
inline constexpr std::array<std::string_view, 4> shell_window_patterns = {"call-*", "incoming-call", "main",
                                                                          "timer-*"};

// Fixed texts the list is compiled from; a test build may change them to see a failure.
struct AccessListTexts {
  // "https://" + workspace authority + "/*"
  std::string workspace_origin_pattern;
  std::vector<std::string> window_patterns{shell_window_patterns.begin(), shell_window_patterns.end()};
};

// Every key the component tables grant, in ascending order.
std::vector<std::string> granted_keys();

// Builds the list from the component tables: every granted key with the grant pair (local first, then the
// workspace origin), the opener's global scope, `check_app_commands` set. Fails when a pattern does not
// compile or a scope source is missing.
Result<AccessList> build_access_list(const ManifestMap& manifests, const AccessListTexts& texts);

}  // namespace corvanta::config

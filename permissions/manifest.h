#pragma once
// Permission manifests: which permissions each command-offering component defines for its page commands.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace corvanta::config {

struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;

  bool operator==(const PermissionEntry&) const = default;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // Entry identifiers of the same manifest, or "<manifest key>:default"; in the group's own order.
  std::vector<std::string> members;

  bool operator==(const PermissionGroup&) const = default;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionEntry, std::less<>> entries;
  std::map<std::string, PermissionGroup, std::less<>> groups;
  std::optional<nlohmann::json> global_scope_schema;

  bool operator==(const PermissionManifest&) const = default;
};

using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// The name of the shell's own manifest; its commands' keys are their bare names.
inline constexpr std::string_view own_manifest_key = "__app-acl__";

// "start_dragging" -> "start-dragging": the form used in permission identifiers only.
std::string kebab(std::string_view command);
// The key a page names in its call: the bare name for an own command, else
// "plugin:" + manifest key without "core:" + "|" + command.
std::string command_key(std::string_view manifest_key, std::string_view command);

// All 17 manifests, built from the component tables.
Result<ManifestMap> build_manifest_map();

// The entries a group stands for, in member order; a "<key>:default" member adds that manifest's resolved
// default group. Fails on a member that names nothing, or on a cycle.
Result<std::vector<const PermissionEntry*>> resolve_group(const ManifestMap& manifests,
                                                          std::string_view manifest_key,
                                                          const PermissionGroup& group);
// `reference` is "<manifest key>:default".
Result<std::vector<const PermissionEntry*>> resolve_default_group(const ManifestMap& manifests,
                                                                  std::string_view reference);

}  // namespace corvanta::config

/*
 * Builds a permission manifest from each component table and expands groups into the entries they
 * stand for. build_manifest gives every command an allow and a deny entry, adds the table's scope
 * entry, and forms the default group from references, own commands and the scope entry, in that
 * order. build_manifest_map builds all tables in their fixed order and refuses a key that does not
 * rise. resolve_group and resolve_default_group walk "<key>:default" members recursively and
 * return pointers into the map, so the map must outlive them.
 */
#include "permissions/manifest.h"

#include <algorithm>
#include <string>

#include "permissions/component_table.h"

namespace corvanta::config {

std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Example: ("core:window", "close") gives "plugin:window|close", ("opener", "open_url") gives
// "plugin:opener|open_url", and the own manifest's "notify" stays "notify"; the command is not
// kebab-cased here.
std::string command_key(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == own_manifest_key) return std::string(command);
  constexpr std::string_view core_prefix = "core:";
  if (manifest_key.starts_with(core_prefix)) manifest_key.remove_prefix(core_prefix.size());
  std::string key = "plugin:";
  key.append(manifest_key).append("|").append(command);
  return key;
}

namespace {

// Example: "open_url" gives the identifier "allow-open-url", which allows "open_url".
PermissionEntry allow_entry(std::string_view command) {
  PermissionEntry entry;
  entry.identifier = "allow-" + kebab(command);
  entry.commands_allowed.emplace_back(command);
  return entry;
}

PermissionEntry deny_entry(std::string_view command) {
  PermissionEntry entry;
  entry.identifier = "deny-" + kebab(command);
  entry.commands_denied.emplace_back(command);
  return entry;
}

Result<PermissionManifest> build_manifest(const ComponentTable& table) {
  PermissionManifest manifest;

  // The own table sets has_default_group to false, so its manifest has no default group and cannot
  // be referenced.
  if (table.has_default_group) {
    PermissionGroup group{.identifier = "default", .description = {}, .members = {}};
    // Example: the core table yields "core:path:default", "core:event:default" and so on.
    for (auto ref : table.default_refs) group.members.push_back(std::string(ref) + ":default");
    for (auto command : table.default_commands) group.members.push_back("allow-" + kebab(command));
    if (table.scope_entry) group.members.emplace_back(table.scope_entry->identifier);
    manifest.default_group = std::move(group);
  }

  std::vector<PermissionEntry> entries;
  // Two entries per command plus room for one scope entry.
  entries.reserve(2 * table.commands.size() + 1);
  if (table.scope_entry) {
    PermissionEntry entry;
    entry.identifier = table.scope_entry->identifier;
    // emplace makes scope_allow present even when the URL list is empty.
    entry.scope_allow.emplace();
    for (auto url : table.scope_entry->urls) entry.scope_allow->push_back(nlohmann::json{{"url", url}});
    entries.push_back(std::move(entry));
  }
  for (auto command : table.commands) entries.push_back(allow_entry(command));
  for (auto command : table.commands) entries.push_back(deny_entry(command));

  // Inserted in ascending order, so no insert can replace an entry; a duplicate is a fault in the table.
  std::sort(entries.begin(), entries.end(),
            [](const PermissionEntry& a, const PermissionEntry& b) { return a.identifier < b.identifier; });
  for (auto& entry : entries) {
    // After sorting, a duplicate shows as the last key being equal; for example, a scope entry
    // named "allow-open-url" would clash with the opener's allow entry.
    if (!manifest.entries.empty() && manifest.entries.rbegin()->first >= entry.identifier) {
      return make_error("manifest " + std::string(table.key) + " defines " + entry.identifier + " twice");
    }
    // Copied first because the call both reads entry.identifier and moves entry, and argument
    // order is unspecified.
    auto identifier = entry.identifier;
    manifest.entries.emplace_hint(manifest.entries.end(), std::move(identifier), std::move(entry));
  }

  // Every member of the own kind must name an entry here; references are checked when resolved.
  if (manifest.default_group) {
    // Only own commands are checked; "<key>:default" references are checked later by resolve_into.
    for (auto command : table.default_commands) {
      if (std::find(table.commands.begin(), table.commands.end(), command) == table.commands.end()) {
        return make_error("manifest " + std::string(table.key) + " groups unknown command " +
                          std::string(command));
      }
    }
  }
  return manifest;
}

}  // namespace

Result<ManifestMap> build_manifest_map() {
  ManifestMap manifests;
  for (const ComponentTable* table : component_tables()) {
    // Example: putting "opener" before "notification" fails here, which also rejects a repeated
    // key.
    if (!manifests.empty() && manifests.rbegin()->first >= table->key) {
      return make_error("manifest " + std::string(table->key) + " is out of order");
    }
    auto manifest = build_manifest(*table);
    // The first failing table stops the whole build.
    if (!manifest) return std::move(manifest).take_error();
    manifests.emplace_hint(manifests.end(), std::string(table->key), std::move(manifest).value());
  }
  return manifests;
}

namespace {

constexpr std::string_view default_suffix = ":default";

// stack holds the manifest keys on the current path of references; out collects entry pointers in
// member order.
Status resolve_into(const ManifestMap& manifests, std::string_view manifest_key, const PermissionGroup& group,
                    std::vector<std::string_view>& stack, std::vector<const PermissionEntry*>& out) {
  auto manifest = manifests.find(manifest_key);
  if (manifest == manifests.end()) return make_error("no manifest " + std::string(manifest_key));
  for (const auto& member : group.members) {
    std::string_view name = member;
    // A member ending in ":default" is a reference: "core:path:default" names manifest
    // "core:path".
    if (name.ends_with(default_suffix)) {
      std::string_view key = name.substr(0, name.size() - default_suffix.size());
      auto target = manifests.find(key);
      if (target == manifests.end() || !target->second.default_group) {
        return make_error("group member " + member + " names no default group");
      }
      // Only a key already on the current path is a cycle; a manifest reached along two separate
      // paths is resolved twice and its entries appear twice in out.
      if (std::find(stack.begin(), stack.end(), key) != stack.end()) {
        return make_error("group member " + member + " refers back to itself");
      }
      stack.push_back(key);
      auto status = resolve_into(manifests, key, *target->second.default_group, stack, out);
      // Popped after the recursion, so sibling references may name the same manifest again.
      stack.pop_back();
      if (!status) return status;
      continue;
    }
    // A plain member must be an entry of the group's own manifest, not of a referenced one.
    auto entry = manifest->second.entries.find(name);
    if (entry == manifest->second.entries.end()) {
      return make_error("manifest " + std::string(manifest_key) + " has no entry " + member);
    }
    out.push_back(&entry->second);
  }
  return {};
}

}  // namespace

Result<std::vector<const PermissionEntry*>> resolve_group(const ManifestMap& manifests,
                                                          std::string_view manifest_key,
                                                          const PermissionGroup& group) {
  std::vector<const PermissionEntry*> out;
  // Seeded with the group's own key, so a member referring back to that manifest's default group
  // fails as a cycle.
  std::vector<std::string_view> stack{manifest_key};
  auto status = resolve_into(manifests, manifest_key, group, stack, out);
  if (!status) return std::move(status).take_error();
  return out;
}

// Example: "core:default" finds manifest "core", whose members "core:path:default" and the rest
// expand into those manifests' allow entries.
Result<std::vector<const PermissionEntry*>> resolve_default_group(const ManifestMap& manifests,
                                                                  std::string_view reference) {
  if (!reference.ends_with(default_suffix))
    return make_error(std::string(reference) + " names no default group");
  auto key = reference.substr(0, reference.size() - default_suffix.size());
  auto manifest = manifests.find(key);
  // A manifest without a default group, such as "__app-acl__", is refused like a missing one.
  if (manifest == manifests.end() || !manifest->second.default_group) {
    return make_error(std::string(reference) + " names no default group");
  }
  return resolve_group(manifests, key, *manifest->second.default_group);
}

}  // namespace corvanta::config

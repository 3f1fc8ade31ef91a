/*
 * Turns the component tables into the access list. granted_keys gathers every command key a table
 * grants, sorted and without duplicates. build_access_list gives each key the same pair of grants,
 * local origin first and the workspace pattern second, each grant with its own copy of the window
 * globs. It then copies each granted table's scope entry from the already built manifest map into
 * global_scopes, so build_manifest_map must run first. Any failure returns an error, never a
 * partial list.
 */
#include "permissions/access_list.h"

#include <algorithm>

#include "permissions/component_table.h"

namespace corvanta::config {

namespace {

// Strips a leading "core:" so global scopes are keyed like command keys: "core:window" gives
// "window", and "opener" stays "opener".
std::string_view component_name(std::string_view manifest_key) {
  constexpr std::string_view core_prefix = "core:";
  if (manifest_key.starts_with(core_prefix)) manifest_key.remove_prefix(core_prefix.size());
  return manifest_key;
}

}  // namespace

// Example: the event table grants its default group, giving "plugin:event|listen" and the rest,
// while the own table grants every command under bare names such as "notify".
std::vector<std::string> granted_keys() {
  std::vector<std::string> keys;
  for (const ComponentTable* table : component_tables()) {
    switch (table->granted) {
      case Granted::nothing:
        break;
      case Granted::default_group:
        for (auto command : table->default_commands) keys.push_back(command_key(table->key, command));
        break;
      case Granted::every_command:
        for (auto command : table->commands) keys.push_back(command_key(table->key, command));
        break;
    }
    // Added whatever the mode, so even a table granting nothing could expose single commands this
    // way.
    for (auto command : table->granted_alone) keys.push_back(command_key(table->key, command));
  }
  // Sorting lets build_access_list append each key with an end hint; unique drops a key reached
  // both through the default group and granted_alone.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

Result<AccessList> build_access_list(const ManifestMap& manifests, const AccessListTexts& texts) {
  AccessList list;

  // Called once per grant, so no two grants share Glob objects.
  auto windows = [&] {
    std::vector<web::Glob> globs;
    globs.reserve(texts.window_patterns.size());
    for (const auto& pattern : texts.window_patterns) globs.emplace_back(pattern);
    return globs;
  };

  for (auto& key : granted_keys()) {
    // Each key compiles its own patterns, so no grant shares state with another.
    auto pattern = web::UrlPattern::compile(texts.workspace_origin_pattern);
    if (!pattern) {
      return make_error("workspace origin pattern " + texts.workspace_origin_pattern + ": " +
                        pattern.error());
    }
    std::vector<CommandGrant> grants;
    grants.reserve(2);
    // Local grant first, remote second; callers that report grants in list order see them in this
    // order.
    grants.push_back(
        CommandGrant{.origin = LocalOrigin{}, .windows = windows(), .webviews = {}, .scope = {}});
    grants.push_back(CommandGrant{.origin = RemoteOrigin{std::move(pattern).value()},
                                  .windows = windows(),
                                  .webviews = {},
                                  .scope = {}});
    // Keys arrive ascending and unique, so the end hint is always the right place.
    list.allowed.emplace_hint(list.allowed.end(), std::move(key), std::move(grants));
  }

  // A granted entry that allows no command but carries scope values is its component's global scope.
  for (const ComponentTable* table : component_tables()) {
    // Among the shown tables only the opener has a scope entry, and it grants its default group.
    if (table->granted == Granted::nothing || !table->scope_entry) continue;
    auto manifest = manifests.find(table->key);
    if (manifest == manifests.end()) return make_error("no manifest " + std::string(table->key));
    auto entry = manifest->second.entries.find(table->scope_entry->identifier);
    // build_manifest always gives a scope entry a present scope_allow, possibly empty, so a
    // missing one is refused here.
    if (entry == manifest->second.entries.end() || !entry->second.scope_allow) {
      return make_error("manifest " + std::string(table->key) + " has no scope entry " +
                        std::string(table->scope_entry->identifier));
    }
    GlobalScope scope;
    scope.allow = *entry->second.scope_allow;
    // build_manifest never sets scope_deny, so for its manifests deny stays empty.
    if (entry->second.scope_deny) scope.deny = *entry->second.scope_deny;
    list.global_scopes.emplace(std::string(component_name(table->key)), std::move(scope));
  }

  list.check_app_commands = true;
  return list;
}

}  // namespace corvanta::config

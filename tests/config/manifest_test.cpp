/*
 * Checks the permission manifest map from build_manifest_map: the kebab and command_key naming
 * helpers, the count and order of manifests and entries, the rule that pairs allow and deny
 * entries, single lookups, the opener's scope, and how resolve_default_group expands default
 * groups or fails. manifests() builds the map once, and every test here reads that shared copy.
 * Iteration follows the map's key order, and ByteOrderOfEntries shows this order is byte-wise on
 * identifiers.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "permissions/manifest.h"
#include "tests/config/words.h"

namespace corvanta::config {
namespace {

using testing::words;

// The function-local static is built on the first call only. A build failure is reported, with its
// error text, in whichever test calls first.
const ManifestMap& manifests() {
  static const ManifestMap map = [] {
    auto result = build_manifest_map();
    // The ternary keeps error() from being called on a successful result.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return std::move(result).value();
  }();
  return map;
}

// Turns resolved entry pointers into their identifiers, keeping their order, so they can be
// compared with word lists.
std::vector<std::string> identifiers(const std::vector<const PermissionEntry*>& entries) {
  std::vector<std::string> out;
  for (const auto* entry : entries) out.push_back(entry->identifier);
  return out;
}

// kebab only swaps underscores for hyphens. command_key leaves the app's own "__app-acl__"
// commands bare and prefixes everything else with "plugin:", dropping a leading "core:"; a bare
// "core" keeps its name.
TEST(Naming, KebabAndKeys) {
  EXPECT_EQ(kebab("start_browser_sign_in"), "start-browser-sign-in");
  EXPECT_EQ(kebab("new"), "new");
  EXPECT_EQ(command_key("__app-acl__", "notify"), "notify");
  EXPECT_EQ(command_key("notification", "notify"), "plugin:notification|notify");
  EXPECT_EQ(command_key("core:window", "start_dragging"), "plugin:window|start_dragging");
  EXPECT_EQ(command_key("core", "x"), "plugin:core|x");
}

// A null default_members means the manifest must have no default group at all.
struct ManifestCount {
  const char* key;
  std::size_t entries;
  std::optional<std::size_t> default_members;
};

TEST(ManifestMap, SeventeenManifestsInOrderWith413Entries) {
  // The rows must follow the map's key order. "__app-acl__" comes first because '_' (0x5F) sorts
  // before lowercase letters, and "core" precedes "core:app" as its prefix. The entry column adds
  // up to 413.
  const ManifestCount expected[] = {
      {"__app-acl__", 20, std::nullopt},
      {"autostart", 6, 3},
      {"core", 0, 9},
      {"core:app", 30, 8},
      {"core:event", 8, 4},
      {"core:image", 10, 5},
      {"core:menu", 44, 22},
      {"core:path", 16, 8},
      {"core:resources", 2, 1},
      {"core:tray", 24, 12},
      {"core:webview", 36, 4},
      {"core:window", 156, 28},
      {"deep-link", 8, 1},
      {"notification", 32, 16},
      {"opener", 7, 3},
      {"updater", 8, 4},
      {"window-state", 6, 3},
  };
  const auto& map = manifests();
  // Asserting the size first keeps the iterator walk below from passing end().
  ASSERT_EQ(map.size(), 17u);
  auto it = map.begin();
  std::size_t total = 0;
  for (const auto& row : expected) {
    EXPECT_EQ(it->first, row.key);
    const auto& manifest = it->second;
    EXPECT_EQ(manifest.entries.size(), row.entries) << row.key;
    EXPECT_EQ(manifest.default_group.has_value(), row.default_members.has_value()) << row.key;
    // Members are compared only when both sides have a group; a mismatch in presence is already
    // flagged on the line above.
    if (manifest.default_group && row.default_members) {
      EXPECT_EQ(manifest.default_group->identifier, "default");
      EXPECT_EQ(manifest.default_group->description, "");
      EXPECT_EQ(manifest.default_group->members.size(), *row.default_members) << row.key;
    }
    // No manifest carries named groups other than the default or a global scope schema.
    EXPECT_TRUE(manifest.groups.empty()) << row.key;
    EXPECT_FALSE(manifest.global_scope_schema) << row.key;
    total += manifest.entries.size();
    ++it;
  }
  EXPECT_EQ(total, 413u);
}

// Every command has exactly its allow and deny entry, nothing optional; the one exception is the
// opener's scope entry.
TEST(ManifestMap, EveryEntryFollowsTheIdentifierRule) {
  // Within each manifest every allow entry comes before every deny entry, and each entry names
  // exactly one command whose kebab form is its identifier.
  for (const auto& [key, manifest] : manifests()) {
    bool seen_deny = false;
    std::size_t allows = 0, denies = 0;
    for (const auto& [identifier, entry] : manifest.entries) {
      EXPECT_EQ(identifier, entry.identifier);
      // No entry sets the optional description, platforms, version or deny scope.
      EXPECT_FALSE(entry.description || entry.platforms || entry.version || entry.scope_deny) << identifier;
      // allow-default-urls grants no command at all; it carries only the allow scope checked in
      // OpenerScopeEntry.
      if (key == "opener" && identifier == "allow-default-urls") {
        EXPECT_TRUE(entry.commands_allowed.empty() && entry.commands_denied.empty());
        continue;
      }
      EXPECT_FALSE(entry.scope_allow) << key << " " << identifier;
      if (identifier.starts_with("allow-")) {
        EXPECT_FALSE(seen_deny) << key << ": " << identifier << " after a deny entry";
        EXPECT_EQ(entry.commands_allowed.size(), 1u) << identifier;
        // Skipping here keeps commands_allowed[0] from being read on an empty list.
        if (entry.commands_allowed.size() != 1) continue;
        EXPECT_TRUE(entry.commands_denied.empty());
        EXPECT_EQ("allow-" + kebab(entry.commands_allowed[0]), identifier);
        // Each allow has its matching deny. Distinct commands give distinct deny identifiers, so
        // together with the equal counts below, no deny is left without an allow.
        EXPECT_TRUE(manifest.entries.contains("deny-" + kebab(entry.commands_allowed[0]))) << identifier;
        ++allows;
      } else {
        EXPECT_TRUE(identifier.starts_with("deny-")) << identifier;
        seen_deny = true;
        EXPECT_EQ(entry.commands_denied.size(), 1u) << identifier;
        // Same guard as for allow entries, so that [0] is never read from an empty list.
        if (entry.commands_denied.size() != 1) continue;
        EXPECT_TRUE(entry.commands_allowed.empty());
        EXPECT_EQ("deny-" + kebab(entry.commands_denied[0]), identifier);
        ++denies;
      }
    }
    EXPECT_EQ(allows, denies) << key;
  }
}

TEST(ManifestMap, OwnCommandEntries) {
  const auto& own = manifests().at("__app-acl__");
  std::vector<std::string> ids;
  // Entry identifiers in map order, which puts all ten allow entries first, then the ten deny
  // entries, each run in byte order.
  for (const auto& [identifier, entry] : own.entries) ids.push_back(identifier);
  std::vector<std::string> expected;
  for (const char* run : {"allow-", "deny-"}) {
    for (auto c :
         words("close-app-window close-current-window close-incoming-call notify open-app-window "
               "set-tray-menu set-unread-count show-incoming-call show-main-window start-browser-sign-in")) {
      expected.push_back(run + c);
    }
  }
  EXPECT_EQ(ids, expected);
  // The identifier is kebab-case, but the command it grants keeps its underscores.
  EXPECT_EQ(own.entries.at("allow-start-browser-sign-in").commands_allowed,
            std::vector<std::string>{"start_browser_sign_in"});
}

TEST(ManifestMap, LookupsOfSingleEntries) {
  struct Case {
    const char* manifest;
    const char* identifier;
    std::vector<std::string> allowed, denied;
  };
  const Case cases[] = {
      {"core:image", "allow-from-path", {"from_path"}, {}},
      {"core:path", "allow-is-absolute", {"is_absolute"}, {}},
      {"core:path", "allow-resolve", {"resolve"}, {}},
      {"core:path", "deny-resolve", {}, {"resolve"}},
      {"core:tray", "allow-set-icon", {"set_icon"}, {}},
      {"core:menu", "allow-remove", {"remove"}, {}},
      {"core:menu", "allow-text", {"text"}, {}},
      {"core:window", "allow-is-maximized", {"is_maximized"}, {}},
      {"core:window", "deny-start-dragging", {}, {"start_dragging"}},
      {"core:event", "deny-emit", {}, {"emit"}},
      {"core:app", "allow-toolkit-version", {"toolkit_version"}, {}},
      {"autostart", "deny-is-enabled", {}, {"is_enabled"}},
      {"autostart", "allow-enable", {"enable"}, {}},
      {"__app-acl__", "allow-notify", {"notify"}, {}},
      {"notification", "allow-notify", {"notify"}, {}},
  };
  for (const auto& c : cases) {
    // at() throws if the manifest or the identifier is absent, which fails the test.
    const auto& entry = manifests().at(c.manifest).entries.at(c.identifier);
    EXPECT_EQ(entry.commands_allowed, c.allowed) << c.manifest << " " << c.identifier;
    EXPECT_EQ(entry.commands_denied, c.denied) << c.manifest << " " << c.identifier;
  }
  // The core manifest has no entries of its own, only a default group.
  EXPECT_FALSE(manifests().at("core").entries.contains("allow-close"));
  // "default" names a group, never an entry.
  EXPECT_FALSE(manifests().at("core:menu").entries.contains("default"));
}

TEST(ManifestMap, ByteOrderOfEntries) {
  // A missing identifier gives the entry count rather than a failure, because find returns end().
  auto position = [](const char* manifest, const char* identifier) {
    const auto& entries = manifests().at(manifest).entries;
    return std::distance(entries.begin(), entries.find(identifier));
  };
  // These positions fit byte-wise comparison. For example '-' (0x2D) sorts before 's', so
  // "allow-set-as-window-menu" comes before "allow-set-as-windows-menu-for-nsapp", and a shorter
  // prefix like "allow-download" comes first.
  EXPECT_LT(position("updater", "allow-download"), position("updater", "allow-download-and-install"));
  EXPECT_LT(position("updater", "allow-download-and-install"), position("updater", "allow-install"));
  EXPECT_LT(position("core:menu", "allow-is-enabled"), position("core:menu", "allow-items"));
  EXPECT_LT(position("core:menu", "allow-set-as-window-menu"),
            position("core:menu", "allow-set-as-windows-menu-for-nsapp"));
  EXPECT_EQ(position("opener", "allow-default-urls"), 0);
  EXPECT_LT(position("core:app", "allow-supports-multiple-windows"),
            position("core:app", "allow-toolkit-version"));
  EXPECT_LT(position("core:app", "allow-toolkit-version"), position("core:app", "allow-version"));
}

TEST(ManifestMap, OpenerScopeEntry) {
  const auto& entry = manifests().at("opener").entries.at("allow-default-urls");
  ASSERT_TRUE(entry.scope_allow);
  // The scope is compared as JSON values, so whitespace does not matter, but the four patterns
  // must come in this order.
  EXPECT_EQ(nlohmann::json(*entry.scope_allow),
            nlohmann::json::parse(
                R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
}

// Each default group, resolved, in the group's own order (not sorted).
TEST(ManifestMap, DefaultGroupsResolveInTheirOwnOrder) {
  // Each row lists members without their "allow-" prefix, which is added at the line below it.
  const std::pair<const char*, const char*> cases[] = {
      {"autostart", "enable disable is-enabled"},
      {"core:app",
       "version name toolkit-version identifier bundle-type register-listener remove-listener "
       "supports-multiple-windows"},
      {"core:event", "listen unlisten emit emit-to"},
      {"core:image", "new from-bytes from-path rgba size"},
      {"core:menu",
       "new append prepend insert remove remove-at items get popup create-default set-as-app-menu "
       "set-as-window-menu text set-text is-enabled set-enabled set-accelerator "
       "set-as-windows-menu-for-nsapp set-as-help-menu-for-nsapp is-checked set-checked set-icon"},
      {"core:path", "resolve-directory resolve normalize join dirname extname basename is-absolute"},
      {"core:resources", "close"},
      {"core:tray",
       "new get-by-id remove-by-id set-icon set-menu set-tooltip set-title set-visible "
       "set-temp-dir-path set-icon-as-template set-icon-with-as-template set-show-menu-on-left-click"},
      {"core:webview", "get-all-webviews webview-position webview-size internal-toggle-devtools"},
      {"core:window",
       "get-all-windows scale-factor inner-position outer-position inner-size outer-size "
       "is-fullscreen is-minimized is-maximized is-focused is-decorated is-resizable "
       "is-maximizable is-minimizable is-closable is-visible is-enabled title current-monitor "
       "primary-monitor monitor-from-point available-monitors cursor-position theme "
       "is-always-on-top activity-name scene-identifier internal-toggle-maximize"},
      {"deep-link", "get-current"},
      {"notification",
       "is-permission-granted request-permission notify register-action-types "
       "register-listener cancel get-pending remove-active get-active check-permissions show "
       "batch list-channels delete-channel create-channel permission-state"},
      {"opener", "open-url reveal-item-in-dir default-urls"},
      {"updater", "check download install download-and-install"},
      {"window-state", "filename restore-state save-window-state"},
  };
  for (auto [key, members] : cases) {
    std::vector<std::string> expected;
    for (auto& m : words(members)) expected.push_back("allow-" + m);
    // The reference is "<manifest>:default". The result lists the group's entries in the group's
    // own order, so core:app must give "version" before "name" even though sorting would not.
    auto resolved = resolve_default_group(manifests(), std::string(key) + ":default");
    ASSERT_TRUE(resolved.ok()) << key << ": " << resolved.error();
    EXPECT_EQ(identifiers(*resolved), expected) << key;
  }
}

TEST(ManifestMap, CoreDefaultIsTheUnionOfTheNineCoreDefaults) {
  // The core manifest's default group holds only references to the nine core:* default groups.
  const auto& core = *manifests().at("core").default_group;
  EXPECT_EQ(core.members,
            words("core:path:default core:event:default core:window:default core:webview:default "
                  "core:app:default core:image:default core:resources:default core:menu:default "
                  "core:tray:default"));
  std::vector<std::string> expected;
  // Builds the expected flat list by resolving each referenced group in member order and joining
  // the results.
  for (const auto& member : core.members) {
    auto part = resolve_default_group(manifests(), member);
    ASSERT_TRUE(part.ok()) << member;
    for (const auto* entry : *part) expected.push_back(entry->identifier);
  }
  auto resolved = resolve_default_group(manifests(), "core:default");
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(identifiers(*resolved), expected);
  // 92 identifiers, the sum of the nine core default group sizes from the table above.
  EXPECT_EQ(expected.size(), 8u + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28);
}

TEST(ManifestMap, BuildsEqualMapsEveryTime) {
  auto again = build_manifest_map();
  ASSERT_TRUE(again.ok());
  // Relies on ManifestMap equality; a second build must match the cached one exactly.
  EXPECT_EQ(*again, manifests());
}

// a and b refer to each other's default (a cycle), c names an entry that does not exist, and e
// refers to d, which has no default group. z is not in the map, and "a" lacks the ":default"
// suffix. Every one of these references must fail, including a, although its own allow-x exists.
TEST(ResolveGroup, FailsOnMissingMembersAndCycles) {
  ManifestMap map;
  PermissionManifest a;
  PermissionEntry x;
  x.identifier = "allow-x";
  x.commands_allowed = {"x"};
  a.entries.emplace("allow-x", x);
  a.default_group = PermissionGroup{"default", "", {"allow-x", "b:default"}};
  PermissionManifest b;
  b.default_group = PermissionGroup{"default", "", {"a:default"}};
  PermissionManifest c;
  c.default_group = PermissionGroup{"default", "", {"allow-missing"}};
  PermissionManifest d;  // no default group
  PermissionManifest e;
  e.default_group = PermissionGroup{"default", "", {"d:default"}};
  map.emplace("a", a);
  map.emplace("b", b);
  map.emplace("c", c);
  map.emplace("d", d);
  map.emplace("e", e);

  for (const char* reference :
       {"a:default", "b:default", "c:default", "d:default", "e:default", "z:default", "a"}) {
    EXPECT_FALSE(resolve_default_group(map, reference).ok()) << reference;
  }
}

}  // namespace
}  // namespace corvanta::config

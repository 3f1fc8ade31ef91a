/*
 * Checks the access authority in the fixed context. The tests cover the exact stored command keys,
 * the identical two-grant pair on each key, the single opener scope, and agreement with the
 * manifests and table the keys come from. They also cover admission decisions by key, window label
 * and page origin. built() makes the context once and caches it, and authority() and list() read
 * that one instance, so every test shares it. Several tests copy the list, change one field and
 * build a separate AccessAuthority to see that field's effect alone.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "config/context_builder.h"
#include "permissions/access_authority.h"
#include "permissions/component_table.h"
#include "tests/config/words.h"

namespace corvanta::config {
namespace {

using testing::words;

// Holds the context together with a pointer to its authority, so the authority lives as long as
// the cached copy.
struct Built {
  platform::AppContext context;
  const AccessAuthority* authority;
};

const Built& built() {
  // Built once, on first use. The pointer is null when the context's access object is not an
  // AccessAuthority.
  static const Built b = [] {
    Built out{build_context(make_empty_asset_table()), nullptr};
    out.authority = dynamic_cast<const AccessAuthority*>(out.context.access.get());
    return out;
  }();
  return b;
}

const AccessAuthority& authority() {
  // Records a failure in whichever test first needs the authority when the context holds none.
  EXPECT_NE(built().authority, nullptr);
  return *built().authority;
}

const AccessList& list() {
  return authority().access_list();
}

// host is the bare workspace host. workspace is the https origin built from workspace_authority,
// and the tests append paths to it.
const std::string host(workspace_host);
const std::string workspace = "https://" + std::string(workspace_authority);

web::Url url(const std::string& text) {
  // Any text that does not parse fails the current test.
  auto parsed = web::parse_url(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value();
}

Status admit(const AccessAuthority& a, std::string_view key, std::string_view window,
             const std::string& page) {
  auto page_url = url(page);
  // The same label is passed as both the window and the webview label.
  // WebviewLabelAloneDoesNotAdmit is the test that separates the two.
  return a.admit(key, platform::CallSite{window, window, page_url});
}

TEST(AccessList, KeysInTheirThirteenRuns) {
  // The expected keys in stored order, as thirteen runs of a prefix plus space-separated names.
  // Unprefixed own commands that sort before "plugin:" come first, and those that sort after it
  // ("set_...", "show_...", "start_...") come last. That is why the own commands form two runs.
  const std::pair<const char*, const char*> runs[] = {
      {"", "close_app_window close_current_window close_incoming_call notify open_app_window"},
      {"plugin:app|",
       "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
       "toolkit_version version"},
      {"plugin:event|", "emit emit_to listen unlisten"},
      {"plugin:image|", "from_bytes from_path new rgba size"},
      {"plugin:menu|",
       "append create_default get insert is_checked is_enabled items new popup prepend remove "
       "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"plugin:notification|",
       "batch cancel check_permissions create_channel delete_channel get_active "
       "get_pending is_permission_granted list_channels notify permission_state "
       "register_action_types register_listener remove_active request_permission show"},
      {"plugin:opener|", "open_url reveal_item_in_dir"},
      {"plugin:path|", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"plugin:resources|", "close"},
      {"plugin:tray|",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
       "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
      {"plugin:webview|", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"plugin:window|",
       "activity_name available_monitors current_monitor cursor_position get_all_windows "
       "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
       "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
       "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
       "outer_size primary_monitor scale_factor scene_identifier start_dragging theme title"},
      {"", "set_tray_menu set_unread_count show_incoming_call show_main_window start_browser_sign_in"},
  };
  std::vector<std::string> expected;
  // words splits on spaces. For example, "plugin:event|" with "emit emit_to" yields
  // "plugin:event|emit" and "plugin:event|emit_to".
  for (auto [prefix, names] : runs) {
    for (auto& name : words(names)) expected.push_back(prefix + name);
  }
  std::vector<std::string> keys;
  // allowed is walked in its own iteration order, so the vector comparison checks the order as
  // well as the contents.
  for (const auto& [key, grants] : list().allowed) keys.push_back(key);
  EXPECT_EQ(keys, expected);
  // The list holds 121 keys. The set of them also having 121 members shows that no key repeats.
  EXPECT_EQ(keys.size(), 121u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 121u);
}

TEST(AccessList, EveryKeyHoldsTheSameGrantPair) {
  // Each grant must name exactly these four window globs, in this order, with no webview globs and
  // no scope.
  const std::vector<std::string> windows{"call-*", "incoming-call", "main", "timer-*"};
  std::size_t window_patterns = 0, url_patterns = 0;
  for (const auto& [key, grants] : list().allowed) {
    EXPECT_EQ(grants.size(), 2u) << key;
    if (grants.size() != 2) continue;
    // The first grant covers local pages. The second covers remote pages matching the workspace
    // origin pattern.
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(grants[0].origin)) << key;
    EXPECT_TRUE(std::holds_alternative<RemoteOrigin>(grants[1].origin)) << key;
    // When the second grant is not remote, the inner checks are skipped, so a malformed pair adds
    // nothing to the counters.
    if (!std::holds_alternative<RemoteOrigin>(grants[1].origin)) continue;
    const auto& pattern = std::get<RemoteOrigin>(grants[1].origin).pattern;
    EXPECT_EQ(pattern.source(), workspace + "/*");
    ++url_patterns;
    for (const auto& grant : grants) {
      std::vector<std::string> texts;
      for (const auto& glob : grant.windows) texts.push_back(glob.pattern());
      EXPECT_EQ(texts, windows) << key;
      EXPECT_TRUE(grant.webviews.empty()) << key;
      EXPECT_FALSE(grant.scope) << key;
      window_patterns += grant.windows.size();
    }
  }
  // 968 = 121 keys × 2 grants × 4 window globs. 121 remote patterns means one per key.
  EXPECT_EQ(window_patterns, 968u);
  EXPECT_EQ(url_patterns, 121u);
}

TEST(AccessList, NoDenialsNoCommandScopesOneGlobalScope) {
  // Admission rests only on allow grants: nothing is denied and no command has a scope of its own.
  // Own commands are still checked against the list.
  EXPECT_TRUE(list().denied.empty());
  EXPECT_TRUE(list().command_scopes.empty());
  EXPECT_TRUE(list().check_app_commands);
  ASSERT_EQ(list().global_scopes.size(), 1u);

  // The single global scope is the opener's URL allow list: mailto, tel, http and https.
  auto scope = authority().global_scope("opener");
  ASSERT_TRUE(scope);
  EXPECT_EQ(nlohmann::json(scope->allow),
            nlohmann::json::parse(
                R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
  EXPECT_TRUE(scope->deny.empty());
  // Scope lookup is by exact component name. Manifest-style keys, other letter cases and the empty
  // name find nothing.
  for (const char* component : {"__app-acl__", "core:opener", "notification", "Opener", ""}) {
    EXPECT_FALSE(authority().global_scope(component)) << component;
  }
}

// The stored keys against the permissions they resolve from in the manifest map: the default groups of
// "core", "notification" and "opener", "allow-start-dragging" of "core:window", and the own allow entries.
TEST(AccessList, ResolvingTheGrantedPermissionsGivesExactlyTheStoredKeys) {
  // Rebuilds the key set from the manifests and compares it with the stored list.
  const auto& manifests = authority().manifests();
  std::set<std::string> resolved;
  std::vector<nlohmann::json> scope_values;
  auto add = [&](std::string_view manifest_key, const std::vector<const PermissionEntry*>& entries) {
    for (const auto* entry : entries) {
      EXPECT_TRUE(entry->commands_denied.empty()) << entry->identifier;
      // An entry with no commands but an allow scope contributes only scope values, collected in
      // resolution order.
      if (entry->commands_allowed.empty() && entry->scope_allow) {
        scope_values.insert(scope_values.end(), entry->scope_allow->begin(), entry->scope_allow->end());
      }
      // Within "core" a resolved entry belongs to one of the nine core manifests: find which.
      for (const auto& command : entry->commands_allowed) {
        std::string key;
        // Comparing the entry by address picks the manifest that owns this very entry, not just
        // any manifest with an entry of the same identifier.
        for (const auto& [mkey, manifest] : manifests) {
          auto it = manifest.entries.find(entry->identifier);
          if (it != manifest.entries.end() && &it->second == entry) key = command_key(mkey, command);
        }
        // An empty key means no manifest owned the entry, which fails the test.
        EXPECT_FALSE(key.empty());
        // insert's second member is false for a repeat, so a key granted by two permissions fails
        // here.
        EXPECT_TRUE(resolved.insert(key).second) << key << " granted twice (from " << manifest_key << ")";
      }
    }
  };
  // Each default group is resolved through the manifest map. A failed resolution ends the test.
  for (const char* group : {"core:default", "notification:default", "opener:default"}) {
    auto entries = resolve_default_group(manifests, group);
    ASSERT_TRUE(entries.ok()) << entries.error();
    add(group, *entries);
  }
  // One named window permission from core:window, granted beyond the defaults.
  add("core:window", {&manifests.at("core:window").entries.at("allow-start-dragging")});
  std::vector<const PermissionEntry*> own;
  for (const auto& [id, entry] : manifests.at("__app-acl__").entries) {
    // Only the app's own "allow-" entries count toward the grants.
    if (id.starts_with("allow-")) own.push_back(&entry);
  }
  add("__app-acl__", own);

  std::set<std::string> stored;
  for (const auto& [key, grants] : list().allowed) stored.insert(key);
  EXPECT_EQ(resolved, stored);
  // The collected scope values must equal the opener scope's allow list, in the same order.
  EXPECT_EQ(scope_values, list().global_scopes.at("opener").allow);
  // The table the keys were derived from gives the same set.
  auto derived = granted_keys();
  // granted_keys is a third derivation. The list, the manifest resolution and the table must all
  // give one set.
  EXPECT_EQ(std::set<std::string>(derived.begin(), derived.end()), stored);
}

// One admission expectation: the key, the window label, the page URL text, and whether the call is
// admitted.
struct AdmissionCase {
  std::string key;
  std::string window;
  std::string page;
  bool admitted;
};

std::string other_port_page() {
  // A port other than the workspace's: 8444 when the workspace uses 443, and 443 otherwise.
  return "https://" + host + ":" + std::to_string(workspace_port == 443 ? 8444 : 443) + "/workspace";
}

TEST(Admission, Table) {
  const std::string page = workspace + "/workspace";
  // The cases are grouped by what varies. First the key changes with a fixed window and page, then
  // the label, then the page, then near-miss spellings of listed keys.
  const AdmissionCase cases[] = {
      {"plugin:window|start_dragging", "main", page, true},
      {"plugin:window|set_title", "main", page, false},
      {"plugin:window|start_resize_dragging", "main", page, false},
      {"plugin:window|internal_toggle_maximize", "main", page, true},
      {"plugin:window|toggle_maximize", "main", page, false},
      {"plugin:window|maximize", "main", page, false},
      {"notify", "timer-42", page, true},
      {"plugin:notification|notify", "timer-42", page, true},
      {"plugin:opener|open_url", "incoming-call", page, true},
      {"plugin:opener|open_url", "timer-x", page, true},
      {"plugin:opener|open_path", "main", page, false},
      {"plugin:opener|reveal_item_in_dir", "main", page, true},
      {"plugin:menu|popup", "call-abc-123", page, true},
      {"plugin:tray|set_show_menu_on_left_click", "incoming-call", page, true},
      {"plugin:webview|webview_size", "main", page, true},
      {"plugin:webview|set_webview_size", "main", page, false},
      {"plugin:webview|set_webview_position", "main", page, false},
      {"plugin:app|version", "call-1", page, true},
      {"plugin:app|app_hide", "main", page, false},
      {"plugin:app|toolkit_version", "main", page, true},
      {"plugin:event|emit", "main", page, true},
      {"plugin:resources|close", "main", page, true},
      {"plugin:resources|open", "main", page, false},
      {"plugin:path|join", "timer-1", page, true},
      {"show_incoming_call", "main", page, true},
      {"start_browser_sign_in", "main", page, true},
      // Window labels: the four patterns only, case-sensitive, whole label.
      {"plugin:app|version", "call-", page, true},
      {"plugin:app|version", "timer-", page, true},
      {"plugin:app|version", "Main", page, false},
      {"plugin:app|version", "main2", page, false},
      {"plugin:app|version", "incoming-call-1", page, false},
      {"plugin:app|version", "xmain", page, false},
      {"plugin:app|version", "", page, false},
      {"plugin:app|version", "Call-1", page, false},
      {"plugin:app|version", "call", page, false},
      // Pages: only the workspace origin, by parsed scheme, host and port.
      {"plugin:app|version", "main", workspace + "/", true},
      {"plugin:app|version", "main", workspace + "/calls/incoming/x?a=1#top", true},
      {"plugin:app|version", "main", "https://user:secret@" + std::string(workspace_authority) + "/", true},
      {"plugin:app|version", "main", "http://" + std::string(workspace_authority) + "/workspace", false},
      {"plugin:app|version", "main", "https://other.example/workspace", false},
      {"plugin:app|version", "main", "https://" + host + ".evil.example/", false},
      {"plugin:app|version", "main", "https://" + host + "@evil.example/", false},
      {"plugin:app|version", "main", "https://evil.example/" + host + "/", false},
      {"plugin:app|version", "main", "https://sub." + host + "/", false},
      {"plugin:app|version", "main", other_port_page(), false},
      {"plugin:app|version", "main", "about:blank", false},
      {"plugin:app|version", "main", "data:text/html,hello", false},
      {"notify", "main", "https://other.example/", false},
      // Keys: byte for byte.
      {"plugin:window|start-dragging", "main", page, false},
      {"plugin:core:window|start_dragging", "main", page, false},
      {"plugin:window|Start_dragging", "main", page, false},
      {"plugin:window|start_dragging ", "main", page, false},
      {"window|start_dragging", "main", page, false},
      {"plugin:menu|set-text", "main", page, false},
      {"plugin:core:menu|popup", "main", page, false},
      {"plugin:core:app|version", "main", page, false},
      {"plugin:updater|check", "main", page, false},
      {"plugin:updater|download_and_install", "main", page, false},
      {"plugin:autostart|enable", "main", page, false},
      {"plugin:deep-link|get_current", "main", page, false},
      {"plugin:window-state|save_window_state", "main", page, false},
      {"show-incoming-call", "main", page, false},
      {"NOTIFY", "main", page, false},
      {"", "main", page, false},
  };
  // A refused case must also carry the exact ACL message. A wrongly admitted case is reported by
  // key, window and page.
  for (const auto& c : cases) {
    auto status = admit(authority(), c.key, c.window, c.page);
    if (c.admitted) {
      EXPECT_TRUE(status.ok()) << c.key << " from " << c.window << " on " << c.page << ": " << status.error();
    } else if (status.ok()) {
      ADD_FAILURE() << c.key << " from " << c.window << " on " << c.page << ": admitted";
    } else {
      EXPECT_EQ(status.error(), "Command " + c.key + " not allowed by ACL");
    }
  }
  // set_title is refused even from the main window on the workspace page, the combination under
  // which listed keys are admitted.
  EXPECT_EQ(admit(authority(), "plugin:window|set_title", "main", page).error(),
            "Command plugin:window|set_title not allowed by ACL");
}

TEST(Admission, EveryKeyFromEveryShellWindowAndNoOther) {
  const std::string page = workspace + "/workspace";
  for (const auto& [key, grants] : list().allowed) {
    // The first four labels match the four globs (call-*, incoming-call, main, timer-*). The
    // second four miss by letter case, name, separator or trailing text.
    for (const char* window : {"main", "incoming-call", "call-7f3a", "timer-x-1"}) {
      EXPECT_TRUE(admit(authority(), key, window, page).ok()) << key << " " << window;
    }
    for (const char* window : {"Main", "settings", "call_1", "incoming-call2"}) {
      EXPECT_FALSE(admit(authority(), key, window, page).ok()) << key << " " << window;
    }
  }
}

TEST(Admission, WindowCommandsBySpelling) {
  const std::string page = workspace + "/workspace";
  std::size_t is_commands = 0;
  // Among the window table's commands, every "is_" command is admitted and every "set_" command is
  // refused. Requiring 12 "is_" commands keeps the loop from passing with nothing checked.
  for (auto command : core_window_table.commands) {
    std::string key = "plugin:window|" + std::string(command);
    if (command.starts_with("is_")) {
      ++is_commands;
      EXPECT_TRUE(admit(authority(), key, "main", page).ok()) << key;
    }
    if (command.starts_with("set_")) {
      EXPECT_FALSE(admit(authority(), key, "main", page).ok()) << key;
    }
  }
  EXPECT_EQ(is_commands, 12u);
}

TEST(Admission, ServiceComponentsAreClosedEverywhere) {
  // No command from these four component tables is admitted for main or incoming-call on the
  // workspace root page.
  for (const ComponentTable* table :
       {&autostart_table, &deep_link_table, &updater_table, &window_state_table}) {
    for (auto command : table->commands) {
      for (const char* window : {"main", "incoming-call"}) {
        EXPECT_FALSE(admit(authority(), command_key(table->key, command), window, workspace + "/").ok());
      }
    }
  }
}

TEST(Admission, WebviewLabelAloneDoesNotAdmit) {
  auto page = url(workspace + "/workspace");
  // CallSite's first field is the window label and its second the webview label, and only the
  // window label decides admission.
  EXPECT_FALSE(authority().admit("plugin:app|version", platform::CallSite{"settings", "main", page}).ok());
  EXPECT_TRUE(authority().admit("plugin:app|version", platform::CallSite{"main", "settings", page}).ok());
}

TEST(Admission, AWorkspacePageIsLocalAndTheLocalGrantAloneAdmitsIt) {
  auto page = url(workspace + "/workspace");
  // Under the built context's front-end origin, workspace pages count as local, so the local grant
  // is the one admitting grant.
  EXPECT_TRUE(authority().is_local(page));
  auto grants = authority().admitting_grants("plugin:window|title", platform::CallSite{"main", "main", page});
  ASSERT_TRUE(grants.ok());
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<LocalOrigin>((*grants)[0]->origin));
}

// With another front-end origin the workspace pages are Remote: then the workspace origin pattern admits.
TEST(Admission, RemoteGrantAdmitsWorkspacePagesOfARemoteOrigin) {
  // Shares the manifests and list but has a different front-end origin, which turns workspace
  // pages remote.
  AccessAuthority other(authority().manifests(), list(), url("https://local.example/"));
  auto page = url(workspace + "/calls/incoming/abc?x=1#y");
  EXPECT_FALSE(other.is_local(page));
  auto grants = other.admitting_grants("plugin:window|title", platform::CallSite{"main", "main", page});
  ASSERT_TRUE(grants.ok()) << grants.error();
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RemoteOrigin>((*grants)[0]->origin));
  // The front-end origin's own page is local and admitted. A remote page must match the workspace
  // pattern in scheme and host, and the label rule still applies.
  EXPECT_TRUE(admit(other, "notify", "main", "https://local.example/").ok());
  EXPECT_FALSE(admit(other, "notify", "main", "http://" + std::string(workspace_authority) + "/").ok());
  EXPECT_FALSE(admit(other, "notify", "main", "https://" + host + ".evil.example/").ok());
  EXPECT_FALSE(admit(other, "notify", "Main", workspace + "/").ok());
}

TEST(Admission, UncheckedOwnCommandsRunOnlyFromLocalPages) {
  // With own-command checking off, an unlisted own command passes from any label on a local page
  // but not from a remote page. Plugin keys still go through the list.
  AccessList unchecked = list();
  unchecked.check_app_commands = false;
  AccessAuthority a(authority().manifests(), std::move(unchecked), *built().context.settings.frontend_origin);
  EXPECT_TRUE(admit(a, "not_a_listed_command", "anywhere", workspace + "/").ok());
  EXPECT_FALSE(admit(a, "not_a_listed_command", "main", "https://other.example/").ok());
  EXPECT_FALSE(admit(a, "plugin:window|set_title", "main", workspace + "/").ok());
  // plugin:window|title is listed, but "anywhere" matches no glob, so plugin keys keep the label
  // rule.
  EXPECT_FALSE(admit(a, "plugin:window|title", "anywhere", workspace + "/").ok());
}

TEST(Admission, ADeniedGrantRefusesAnAllowedKey) {
  AccessList with_denial = list();
  // A deny entry holding the same grants as the allow entry refuses notify. Keys without a deny
  // entry, such as show_main_window, are unaffected.
  with_denial.denied.emplace("notify", with_denial.allowed.at("notify"));
  AccessAuthority a(authority().manifests(), std::move(with_denial),
                    *built().context.settings.frontend_origin);
  EXPECT_EQ(admit(a, "notify", "main", workspace + "/").error(), "Command notify not allowed by ACL");
  EXPECT_TRUE(admit(a, "show_main_window", "main", workspace + "/").ok());
}

}  // namespace
}  // namespace corvanta::config

/*
 * Checks how the tray icon's menu is built from the content a page stores and from state read at
 * build time. Stored content goes through effective_tray_content, which fills in default pages.
 * The build then makes a series of platform menu calls and hands the finished menu to the icon in
 * one final tray.menu call. Tests read the menu back as text lines and as the simulated backend's
 * call log, and they make chosen calls fail to see what survives. The last group covers creating
 * the icon during setup and what happens when that fails.
 */
#include "src/tray/tray_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/updates/pending_update.h"
#include "tests/shell/tray/tray_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;
using testing::lines;
using testing::Op;

// Captions unlike the defaults, so each expected line shows whether stored or default captions
// were used.
const TrayLabels page_labels{"Öffnen", "Gehe zu",     "Zuletzt", "Status", "Beim Anmelden starten",
                             "Suchen", "Neu starten", "Beenden"};

// The lines above the pages submenu when default captions are shown.
const std::vector<std::string> default_top = {R"(open "Open Corvanta")", "---"};
// These lines assume the updater plugin is present; restart-update stays disabled while no update
// is pending.
const std::vector<std::string> default_bottom_with_updates = {
    "---",
    R"([ ] autostart "Start at login")",
    R"(check-updates "Check for updates")",
    R"(restart-update "Restart to update" disabled)",
    "---",
    R"(quit "Quit")"};

class Menus : public testing::TrayTest {
 protected:
  // start() brings the shell up on the simulated backend, so the icon exists before each test.
  void SetUp() override { start(); }
  // Stores content the way the shell does; the tests expect the icon's menu to be rebuilt at once.
  void store(TrayMenuContent content) { store_tray_menu(*app, std::move(content)); }
};

TEST_F(Menus, BeforeAnyContentTheDefaultsStandIn) {
  // With nothing stored, the default captions and default pages are shown, and there is no
  // projects or status submenu.
  EXPECT_EQ(tray_menu(), lines({default_top, testing::default_go_lines, default_bottom_with_updates}));
}

TEST_F(Menus, EmptyPagesGetTheDefaultPagesAndProjectsTheirSubmenu) {
  // An empty pages list is filled with the default pages under the stored Go to caption. The
  // non-empty projects list adds its submenu after go, and the empty statuses list adds none.
  store({page_labels, {}, {{"p1", "Alpha"}, {"p2", "Beta"}}, {}});
  std::vector<std::string> go = testing::default_go_lines;
  go[0] = R"(go "Gehe zu" >)";
  EXPECT_EQ(tray_menu(),
            lines({{R"(open "Öffnen")", "---"},
                   go,
                   {R"(projects "Zuletzt" >)", R"(  project:p1 "Alpha")", R"(  project:p2 "Beta")"},
                   {"---", R"([ ] autostart "Beim Anmelden starten")", R"(check-updates "Suchen")",
                    R"(restart-update "Neu starten" disabled)", "---", R"(quit "Beenden")"}}));
}

TEST_F(Menus, ThePagesOwnPagesReplaceTheDefaults) {
  // Stored pages are shown instead of the defaults. The empty projects list leaves out its
  // submenu, while the statuses get one after go.
  store({page_labels, {{"/a", "A"}, {"/b", "B"}, {"/c", "C"}}, {}, {{"online", "Online"}, {"away", "Away"}}});
  EXPECT_EQ(tray_menu(),
            lines({{R"(open "Öffnen")", "---", R"(go "Gehe zu" >)", R"(  page:/a "A")", R"(  page:/b "B")",
                    R"(  page:/c "C")", R"(status "Status" >)", R"(  status:online "Online")",
                    R"(  status:away "Away")"},
                   {"---", R"([ ] autostart "Beim Anmelden starten")", R"(check-updates "Suchen")",
                    R"(restart-update "Neu starten" disabled)", "---", R"(quit "Beenden")"}}));
}

TEST_F(Menus, EmptyIdsEqualIdsAndEmptyCaptionsStayAsSent) {
  // Entries are neither deduplicated nor checked. An item id is the kind prefix joined with the
  // entry id, so an empty id gives page: and two entries share page:/x.
  store({TrayLabels{}, {{"", "Root"}, {"/x", ""}, {"/x", "again"}}, {{"", "p"}}, {{"", ""}}});
  EXPECT_EQ(tray_menu(), (std::vector<std::string>{
                             R"(open "")", "---", R"(go "" >)", R"(  page: "Root")", R"(  page:/x "")",
                             R"(  page:/x "again")", R"(projects "" >)", R"(  project: "p")",
                             R"(status "" >)", R"(  status: "")", "---", R"([ ] autostart "")",
                             R"(check-updates "")", R"(restart-update "" disabled)", "---", R"(quit "")"}));
}

TEST_F(Menus, EachListShowsItsFirstEntriesUpToTheLimit) {
  // A page's 100,000 entries of each kind, sent as the page sends them.
  Json many = Json::array();
  // Sent through set_tray_menu as a page would send it, so both the reader and the cap are
  // exercised.
  for (int i = 0; i < 100'000; ++i)
    many.push_back({{"id", std::to_string(i)}, {"label", "Entry " + std::to_string(i)}});
  Json labels = Json::object();
  for (const char* key : {"open", "goTo", "recentProjects", "status", "startAtLogin", "checkForUpdates",
                          "restartToUpdate", "quit"})
    labels[key] = key;
  // A resolved null outcome means the call was accepted.
  ASSERT_EQ(set_tray_menu({{"labels", labels}, {"pages", many}, {"projects", many}, {"statuses", many}}),
            resolved(nullptr));
  const auto* tray = sim->tray(std::string(tray_icon_id));
  ASSERT_TRUE(tray && tray->options.menu);
  std::size_t submenus = 0;
  for (const auto& item : tray->options.menu->items()) {
    if (item.kind != platform::MenuItemKind::Submenu) continue;
    ++submenus;
    // Each list keeps its first tray_list_limit entries in order, from Entry 0 to Entry limit−1.
    ASSERT_EQ(item.items.size(), tray_list_limit) << item.id;
    EXPECT_EQ(item.items.front().text, "Entry 0") << item.id;
    EXPECT_EQ(item.items.back().text, "Entry " + std::to_string(tray_list_limit - 1)) << item.id;
  }
  // Only go, projects and status are submenus.
  EXPECT_EQ(submenus, 3u);

  // A list of exactly the limit is shown whole, one more loses only the last.
  for (const std::size_t size : {tray_list_limit, tray_list_limit + 1}) {
    // For a limit L, both L and L+1 entries show L page lines, and entry L−1 is still among them,
    // so the cut drops only the tail.
    std::vector<TrayEntry> pages;
    for (std::size_t i = 0; i < size; ++i) pages.push_back({"/" + std::to_string(i), std::to_string(i)});
    store({page_labels, pages, {}, {}});
    const auto menu = tray_menu();
    std::size_t shown = 0;
    // Page items are the lines indented under go that start with the page: prefix.
    for (const auto& line : menu) shown += line.starts_with("  page:") ? 1 : 0;
    EXPECT_EQ(shown, tray_list_limit) << size;
    EXPECT_NE(std::find(menu.begin(), menu.end(),
                        "  page:/" + std::to_string(tray_list_limit - 1) + " \"" +
                            std::to_string(tray_list_limit - 1) + "\""),
              menu.end());
  }
}

TEST_F(Menus, ASecondContentReplacesTheFirstWhole) {
  // The second store has empty lists, so the projects and status submenus vanish and the default
  // pages replace /a.
  store({page_labels, {{"/a", "A"}}, {{"p", "P"}}, {{"s", "S"}}});
  TrayLabels second = default_tray_labels();
  second.quit = "Leave";
  store({second, {}, {}, {}});
  EXPECT_EQ(tray_menu(),
            lines({default_top,
                   testing::default_go_lines,
                   {"---", R"([ ] autostart "Start at login")", R"(check-updates "Check for updates")",
                    R"(restart-update "Restart to update" disabled)", "---", R"(quit "Leave")"}}));
}

TEST_F(Menus, TheCheckMarkAndThePendingVersionAreReadAtBuildTime) {
  sim->set_autostart_enabled(true);
  // The pending update is shared app state that the menu reads when it is built.
  auto pending = app->state<PendingUpdate>();
  ASSERT_TRUE(pending);
  DownloadedUpdate update;
  update.offered.version = "1.2.0";
  (void)pending->store_if_newer(std::move(update));
  // The icon's menu changes only when it is rebuilt.
  EXPECT_EQ(tray_menu(), lines({default_top, testing::default_go_lines, default_bottom_with_updates}));
  // The rebuild reads autostart as on and the pending 1.2.0, which enables restart-update and adds
  // the version in parentheses.
  refresh_tray_menu(*app);
  EXPECT_EQ(tray_menu(),
            lines({default_top,
                   testing::default_go_lines,
                   {"---", R"([x] autostart "Start at login")", R"(check-updates "Check for updates")",
                    R"x(restart-update "Restart to update (1.2.0)")x", "---", R"(quit "Quit")"}}));
  ASSERT_TRUE(pending->take());
  // A failing autostart query shows an unchecked box rather than failing the build; with the
  // update taken, restart-update is disabled again.
  sim->set_autostart_enabled(make_error("no autostart folder"));
  refresh_tray_menu(*app);
  EXPECT_EQ(tray_menu(), lines({default_top, testing::default_go_lines, default_bottom_with_updates}));
}

// The record's lock is TrayMenu's own and held only inside its two members, so no menu call can run
// under it; what a test can see is the order of the calls.
TEST_F(Menus, MenuCallsRunInTableOrder) {
  // From here only the calls made by this store are logged.
  sim->clear_ops();
  store({page_labels, {{"/a", "A"}}, {}, {}});
  std::vector<std::string> names;
  for (const auto& op : sim->ops()) names.push_back(op.name);
  // Each item is made and then appended. Autostart is queried just before its check item is made,
  // and the menu reaches the icon only at the end.
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "menu.new",        "menu.item",       "menu.append",    "menu.separator", "menu.append",
                "menu.item",       "menu.submenu",    "menu.append",    "menu.separator", "menu.append",
                "autostart.query", "menu.check_item", "menu.append",    "menu.item",      "menu.append",
                "menu.item",       "menu.append",     "menu.separator", "menu.append",    "menu.item",
                "menu.append",     "tray.menu"}));
  // The detail lists the top-level ids in order, with an empty slot for each separator.
  EXPECT_EQ(sim->ops("tray.menu").back().detail, "open,,go,,autostart,check-updates,restart-update,,quit");
}

TEST_F(Menus, AFailingMenuCallLeavesTheCurrentMenu) {
  const auto before = tray_menu();
  // Each kind of call fails in turn. Building returns that call's error, and a store made
  // afterwards leaves the icon's menu as it was, with tray.menu never called.
  for (const char* op :
       {"menu.new", "menu.item", "menu.submenu", "menu.check_item", "menu.separator", "menu.append"}) {
    sim->fail(op, "out of menus");
    auto built = build_tray_menu(*app);
    ASSERT_FALSE(built) << op;
    EXPECT_EQ(built.error(), "out of menus");
    store({page_labels, {{"/a", "A"}}, {}, {}});
    EXPECT_EQ(tray_menu(), before) << op;
    EXPECT_TRUE(sim->ops("tray.menu").empty()) << op;
    // Failures are cleared so that the next round fails only at its own call.
    sim->clear_failures();
  }
  // The content was kept all the same: the next rebuild shows it.
  refresh_tray_menu(*app);
  // Öffnen comes from page_labels, so the rebuild used the last content stored in the loop.
  EXPECT_EQ(tray_menu().front(), R"(open "Öffnen")");
}

TEST_F(Menus, AFailedReplacementIsIgnored) {
  // Only the hand-over to the icon fails; the built menu is dropped and the icon keeps its default
  // menu.
  sim->fail("tray.menu", "the host went away");
  store({page_labels, {}, {}, {}});
  EXPECT_EQ(tray_menu(), lines({default_top, testing::default_go_lines, default_bottom_with_updates}));
}

TEST_F(Menus, ARefreshFromAnotherThreadIsPostedAndAwaited) {
  sim->set_autostart_enabled(true);
  // The refresh runs off the loop thread and posts the rebuild, which run_tasks then runs as its
  // single task.
  app->spawn([handle = *app]() mutable { refresh_tray_menu(handle); });
  EXPECT_EQ(sim->run_tasks(), 1u);
  // Index 10 is the autostart line, because 2 top lines, 7 go lines and a separator come first.
  EXPECT_EQ(tray_menu()[10], R"([x] autostart "Start at login")");
}

TEST(TrayMenuRecord, IsEmptyUntilStoredAndKeepsWholeContents) {
  TrayMenu record;
  // copy() gives nothing before the first replace.
  EXPECT_FALSE(record.copy());
  record.replace({page_labels, {{"/a", "A"}}, {}, {}});
  // replace keeps only the latest content, so the earlier /a page is gone.
  record.replace({default_tray_labels(), {}, {}, {}});
  EXPECT_EQ(record.copy(), (TrayMenuContent{default_tray_labels(), {}, {}, {}}));
}

TEST(EffectiveContent, FillsOnlyTheMissingPages) {
  // Default pages are filled in only when the pages list is empty; captions, projects and statuses
  // stay as given.
  EXPECT_EQ(effective_tray_content(std::nullopt),
            (TrayMenuContent{default_tray_labels(), default_tray_pages(), {}, {}}));
  EXPECT_EQ(effective_tray_content(TrayMenuContent{page_labels, {}, {{"p", "P"}}, {{"s", "S"}}}),
            (TrayMenuContent{page_labels, default_tray_pages(), {{"p", "P"}}, {{"s", "S"}}}));
  EXPECT_EQ(effective_tray_content(TrayMenuContent{page_labels, {{"/a", "A"}}, {}, {}}),
            (TrayMenuContent{page_labels, {{"/a", "A"}}, {}, {}}));
}

// --- Without an update section, and without an icon
// -----------------------------------------------------

class MenusWithoutUpdater : public testing::TrayTest {
 protected:
  void SetUp() override {
    auto context = testing::built_in_context();
    // Without the updater plugin both update items disappear, leaving only autostart between the
    // separators.
    context.settings.plugins.erase("updater");
    start(std::move(context));
  }
};

TEST_F(MenusWithoutUpdater, HoldNeitherUpdateItem) {
  EXPECT_EQ(tray_menu(), lines({default_top,
                                testing::default_go_lines,
                                {"---", R"([ ] autostart "Start at login")", "---", R"(quit "Quit")"}}));
}

TEST_F(Menus, ARefreshWithoutTheIconChangesNothing) {
  // An application whose loop has not started has no tray icon yet.
  auto other_sim = std::make_shared<platform::sim::SimBackend>();
  auto built = build_app(testing::built_in_context(), other_sim);
  ASSERT_TRUE(built);
  refresh_tray_menu(*built);
  store_tray_menu(*built, {page_labels, {}, {}, {}});
  // With no icon, neither call reaches the tray, so no tray. operation is logged.
  EXPECT_TRUE(other_sim->ops("tray.").empty());
  EXPECT_EQ(other_sim->tray(std::string(tray_icon_id)), nullptr);
}

// --- The icon
// -------------------------------------------------------------------------------------------

TEST_F(Menus, TheIconIsCreatedOnceWithItsSettings) {
  // The icon's image is the app's default window icon, its menu does not open on left click, both
  // event handlers are set, and tray.create runs once.
  const auto* tray = sim->tray(std::string(tray_icon_id));
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->options.id, "main-tray");
  EXPECT_EQ(tray->options.tooltip, "Corvanta");
  ASSERT_TRUE(tray->options.icon);
  EXPECT_EQ(*tray->options.icon, *app->default_window_icon());
  EXPECT_EQ(tray->options.icon->width(), 32u);
  EXPECT_FALSE(tray->options.menu_on_left_click);
  EXPECT_TRUE(tray->options.on_menu_event);
  EXPECT_TRUE(tray->options.on_icon_event);
  EXPECT_EQ(sim->ops("tray.create").size(), 1u);
}

// There is no SetUp that calls start, so each test chooses how the shell is started.
class TrayCreation : public testing::TrayTest {};

TEST_F(TrayCreation, ComesAfterTheMainWindow) {
  start();
  std::vector<std::string> names;
  for (const auto& op : sim->ops()) {
    if (op.name == "window.create" || op.name == "tray.create") names.push_back(op.name);
  }
  // The icon is created after the main window.
  EXPECT_EQ(names, (std::vector<std::string>{"window.create", "tray.create"}));
}

TEST_F(TrayCreation, WithoutAWindowIconTheIconHasNoImage) {
  auto context = testing::built_in_context();
  // Without a window icon, the tray icon has no image and no image call is made.
  context.default_window_icon.reset();
  start(std::move(context));
  const auto* tray = sim->tray(std::string(tray_icon_id));
  ASSERT_NE(tray, nullptr);
  EXPECT_FALSE(tray->options.icon);
  EXPECT_TRUE(sim->ops("image.").empty());
}

class TrayCreationFailure : public TrayCreation, public ::testing::WithParamInterface<const char*> {};

TEST_P(TrayCreationFailure, EndsSetupAndLeavesNoIcon) {
  // One listed call fails during setup. The app still builds, but run returns the setup error and
  // no icon is left.
  sim->fail(GetParam(), "no status notifier");
  auto built = build_app(testing::built_in_context(), sim);
  ASSERT_TRUE(built);
  app.emplace(std::move(built).value());
  auto code = platform::run(*app);
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "Failed to setup app: error encountered during setup hook: no status notifier");
  EXPECT_EQ(sim->tray(std::string(tray_icon_id)), nullptr);
  // The menu is built before the icon is created, so a failing menu call stops setup before
  // tray.create is reached.
  if (std::string(GetParam()).starts_with("menu.")) {
    EXPECT_TRUE(sim->ops("tray.create").empty());
  }
}

// Failing calls come from building the menu, checking the image and creating the icon.
INSTANTIATE_TEST_SUITE_P(Setup, TrayCreationFailure,
                         ::testing::Values("menu.new", "menu.submenu", "menu.append", "image.check",
                                           "tray.create"));

}  // namespace
}  // namespace corvanta::shell

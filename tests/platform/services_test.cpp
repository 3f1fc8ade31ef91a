/*
 * Exercises the App's services against a simulated backend: the setup hook, single-instance
 * handover, deep links, notifications, tray icons and menus, text length bounds, cross-thread
 * calls, managed state, autostart, the clock and spawned tasks. Most tests start a SimApp, act
 * through the App or by invoking page commands on a window, then inspect what the SimBackend
 * recorded: ops, notifications, events and command replies. sim->fail makes the named backend
 * operation fail with the given text. The tests then expect that text back unchanged as the error.
 */
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/platform/fixture.h"

namespace corvanta::platform {
namespace {

using testing::SimApp;
using testing::test_context;

// build succeeds because the hook only runs inside run. The hook's error comes back wrapped in two
// prefixes, outer then inner.
TEST(Setup, AFailingSetupHookEndsTheRunWithBothPrefixes) {
  auto sim = std::make_shared<sim::SimBackend>();
  Builder builder;
  builder.setup([](App&) -> Status { return make_error("no tray"); });
  auto app = builder.build(test_context(std::make_shared<testing::TestPolicy>()), sim);
  ASSERT_TRUE(app.ok());
  auto code = run(app.value());
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error(), "Failed to setup app: error encountered during setup hook: no tray");
}

// The hook has not run after build, runs exactly once during run, and sees itself on the main
// thread.
TEST(Setup, TheHookRunsOnceWhenTheLoopStarts) {
  auto sim = std::make_shared<sim::SimBackend>();
  int calls = 0;
  bool on_main = false;
  Builder builder;
  builder.setup([&](App& app) -> Status {
    ++calls;
    on_main = app.is_main_thread();
    return {};
  });
  auto app = builder.build(test_context(std::make_shared<testing::TestPolicy>()), sim);
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(run(app.value()).ok());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(on_main);
}

// set_primary_instance(false) makes this process a second launch. run returns 0 without running
// setup or creating a window. It takes the single-instance lock exactly once, keyed by the same
// identifier the notification test checks.
TEST(SingleInstance, ASecondLaunchHandsOverAndEndsWithZeroBeforeSetup) {
  auto sim = std::make_shared<sim::SimBackend>();
  sim->set_primary_instance(false);
  bool setup_ran = false;
  Builder builder;
  builder.single_instance([](App&, std::vector<std::string>, std::string) {})
      .setup([&](App&) -> Status {
        setup_ran = true;
        return {};
      })
      .args({"corvanta-desktop", "corvanta://open?path=/x"}, "/home/u");
  auto app = builder.build(test_context(std::make_shared<testing::TestPolicy>()), sim);
  ASSERT_TRUE(app.ok());
  auto code = run(app.value());
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
  EXPECT_FALSE(setup_ran);
  auto acquire = sim->ops("single_instance.acquire");
  ASSERT_EQ(acquire.size(), 1u);
  EXPECT_EQ(acquire[0].target, "com.corvanta.test");
  EXPECT_TRUE(sim->ops("window.create").empty());
}

// The running instance's callback gets the second launch's arguments and directory unchanged, on
// the main thread.
TEST(SingleInstance, TheRunningInstanceReceivesArgumentsAndDirectory) {
  SimApp env;
  std::vector<std::string> args;
  std::string cwd;
  Builder builder;
  builder.single_instance([&](App& app, std::vector<std::string> a, std::string d) {
    EXPECT_TRUE(app.is_main_thread());
    args = std::move(a);
    cwd = std::move(d);
  });
  env.start({}, std::move(builder));
  env.sim->second_launch({"corvanta-desktop", "corvanta://auth/callback?code=1"}, "/tmp/w");
  // The checks follow drain so that any queued delivery has reached the callback.
  env.sim->drain();
  EXPECT_EQ(args, (std::vector<std::string>{"corvanta-desktop", "corvanta://auth/callback?code=1"}));
  EXPECT_EQ(cwd, "/tmp/w");
}

struct CliCase {
  std::vector<std::string> args;
  std::optional<std::string> link;
};

// Found by gtest to name a failing parameter; it prints only the quoted arguments.
void PrintTo(const CliCase& c, std::ostream* os) {
  for (const auto& arg : c.args) *os << '"' << arg << "\" ";
}

class DeepLinkCli : public ::testing::TestWithParam<CliCase> {};

// A link is taken only when the command line is the program name plus one URL of the corvanta
// scheme. It is then announced once as a one-element array and becomes current(). The scheme match
// ignores case and the link comes back with the scheme lowercased. An extra argument, another
// scheme, a non-URL or an empty list gives no announcement and no current list.
TEST_P(DeepLinkCli, OnlyOneUrlOfTheSchemeCounts) {
  SimApp env;
  env.start();
  std::vector<Json> announced;
  env.app->listen("deep-link://new-url", [&](App&, const Json& payload) { announced.push_back(payload); });
  env.app->deep_link().handle_cli(GetParam().args);
  if (GetParam().link) {
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], Json::array({*GetParam().link}));
    EXPECT_EQ(env.app->deep_link().current(), std::vector<std::string>{*GetParam().link});
  } else {
    EXPECT_TRUE(announced.empty());
    EXPECT_FALSE(env.app->deep_link().current());
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, DeepLinkCli,
    ::testing::Values(CliCase{{"app", "corvanta://open?path=/x"}, "corvanta://open?path=/x"},
                      CliCase{{"app", "CORVANTA://auth/callback?code=a"}, "corvanta://auth/callback?code=a"},
                      CliCase{{"app"}, std::nullopt},
                      CliCase{{"app", "corvanta://open", "more"}, std::nullopt},
                      CliCase{{"app", "https://example.com/"}, std::nullopt},
                      CliCase{{"app", "not a url"}, std::nullopt}, CliCase{{}, std::nullopt}));

// Arguments given to the Builder are handled when the app starts, so current() is set without a
// handle_cli call.
TEST(DeepLinks, TheProcessCommandLineBecomesTheCurrentList) {
  SimApp env;
  Builder builder;
  builder.args({"app", "corvanta://open?path=/projects"}, "/");
  env.start({}, std::move(builder));
  EXPECT_EQ(env.app->deep_link().current(), std::vector<std::string>{"corvanta://open?path=/projects"});
}

// Once scheme.register is made to fail, register_all reports the backend's text as its error.
TEST(DeepLinks, RegistrationStopsAtTheFirstFailure) {
  SimApp env;
  env.start();
  ASSERT_TRUE(env.app->deep_link().register_all().ok());
  EXPECT_EQ(env.sim->registered_schemes(), std::vector<std::string>{"corvanta"});
  env.sim->fail("scheme.register", "no desktop entry");
  auto again = env.app->deep_link().register_all();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "no desktop entry");
}

TEST(Notifications, ShownUnderTheIdentifierAndClicksComeBack) {
  SimApp env;
  env.start();
  int clicks = 0;
  // The click is handed the application it came from.
  auto count_click = [&](App& clicked) {
    clicks += clicked.settings().identifier == "com.corvanta.test" ? 1 : 0;
  };
  // The request holds title, body, click callback and a fourth field left empty; it is shown under
  // the app identifier.
  ASSERT_TRUE(env.app->notifications().show({"Hello", "World", count_click, {}}).ok());
  auto shown = env.sim->notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].identifier, "com.corvanta.test");
  EXPECT_EQ(shown[0].request.title, "Hello");
  env.sim->click_notification(0);
  EXPECT_EQ(clicks, 1);
  env.sim->fail("notification.show", "no notification server");
  auto failed = env.app->notifications().show({"a", "b", {}, {}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no notification server");
}

// Before any permission is set, is_permission_granted replies with a null value.
// request_permission returns the backend's permission text. notify without a title replies ok
// false and records nothing.
TEST(Notifications, PageCommandsFollowTheService) {
  SimApp env;
  env.start();
  env.open("main");
  auto id = env.sim->invoke("main", "plugin:notification|is_permission_granted", Json::object());
  EXPECT_EQ((*env.sim->reply_for("main", id))["value"], Json());
  env.sim->set_notification_permission("granted");
  id = env.sim->invoke("main", "plugin:notification|request_permission", Json::object());
  EXPECT_EQ((*env.sim->reply_for("main", id))["value"], "granted");
  id = env.sim->invoke("main", "plugin:notification|notify",
                       Json{{"options", {{"title", "T"}, {"body", "B"}}}});
  EXPECT_EQ((*env.sim->reply_for("main", id))["ok"], true);
  ASSERT_EQ(env.sim->notifications().size(), 1u);
  EXPECT_EQ(env.sim->notifications()[0].request.body, "B");
  id = env.sim->invoke("main", "plugin:notification|notify", Json{{"options", {{"body", "B"}}}});
  EXPECT_EQ((*env.sim->reply_for("main", id))["ok"], false);
}

// The page's Notification: its click brings its window forward and reaches the page that made it.
TEST(Notifications, APageNotificationsClickReachesItsOwnDocumentOnly) {
  // Two windows both listen for notification clicks. Only main creates notifications: one with id
  // 7 and one without an id.
  SimApp env;
  env.start();
  env.open("main");
  env.open("call-7");
  auto listen = [&](const std::string& label) {
    env.sim->invoke(label, "plugin:event|listen", Json{{"event", "notification://click"}, {"handler", 1}});
  };
  listen("main");
  listen("call-7");
  env.sim->invoke("main", "plugin:notification|notify", Json{{"options", {{"title", "T"}, {"id", 7}}}});
  env.sim->invoke("main", "plugin:notification|notify", Json{{"options", {{"title", "no id"}}}});
  ASSERT_EQ(env.sim->notifications().size(), 2u);
  // Minimizing main first means the click must unminimize it. clear_ops leaves only the click's
  // effects, which come in the order unminimize, show, focus.
  env.sim->user_minimizes("main");
  env.sim->clear_ops();
  env.sim->click_notification(0);
  env.sim->drain();
  std::vector<std::string> ops;
  for (const auto& op : env.sim->ops("window.")) ops.push_back(op.name + " " + op.target);
  EXPECT_EQ(ops,
            (std::vector<std::string>{"window.unminimize main", "window.show main", "window.focus main"}));
  auto events = env.sim->events_for("main");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "notification://click");
  // The event reaches main alone and carries only the page's id.
  EXPECT_EQ(events[0]["payload"], (Json{{"id", 7}}));
  EXPECT_TRUE(env.sim->events_for("call-7").empty());
  // Without an id there is nothing to tell the page; the window still comes forward.
  env.sim->clear_ops();
  env.sim->click_notification(1);
  env.sim->drain();
  EXPECT_EQ(env.sim->ops("window.focus").size(), 1u);
  EXPECT_EQ(env.sim->events_for("main").size(), 1u);
  // The next page listens too, but its notification 7 is another one: the old click is not its.
  env.sim->page_navigates("main", "https://app.test/next");
  listen("main");
  // After main navigates and listens again, clicking the first notification adds no event, so
  // main's count stays at one.
  env.sim->click_notification(0);
  env.sim->drain();
  EXPECT_EQ(env.sim->events_for("main").size(), 1u);
}

TEST(Notifications, APageNotificationsIconGoesAsItsPixels) {
  SimApp env;
  env.start();
  env.open("main");
  // Two pixels, RGBA: "AQIDBAUGBwg=" is bytes 1 to 8.
  auto icon = [](Json width, Json height, Json rgba) {
    return Json{{"options",
                 {{"title", "T"}, {"iconPixels", {{"width", width}, {"height", height}, {"rgba", rgba}}}}}};
  };
  auto id = env.sim->invoke("main", "plugin:notification|notify", icon(2, 1, "AQIDBAUGBwg="));
  ASSERT_EQ((*env.sim->reply_for("main", id))["ok"], true);
  ASSERT_EQ(env.sim->notifications().size(), 1u);
  const auto image = env.sim->notifications()[0].request.image;
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width(), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(image->rgba().begin(), image->rgba().end()),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // A text where the pixels should be is never read as an address or a file.
  const Json refused[] = {
      icon(1, 1, "AQIDBAUGBwg="),            // more bytes than pixels
      icon(3, 1, "AQIDBAUGBwg="),            // fewer
      icon(0, 0, ""),                        // empty
      icon(-2, 1, "AQIDBAUGBwg="),           // negative
      icon(2.0, 1, "AQIDBAUGBwg="),          // not an integer
      icon(257, 1, std::string(1372, 'A')),  // wider than allowed
      icon(2, 1, "not base64!"),             // not base64
      Json{{"options", {{"title", "T"}, {"iconPixels", "/usr/share/icons/x.png"}}}},  // a path
  };
  for (const auto& args : refused) {
    id = env.sim->invoke("main", "plugin:notification|notify", args);
    const auto reply = *env.sim->reply_for("main", id);
    EXPECT_EQ(reply["ok"], false) << args.dump();
    EXPECT_NE(reply["value"].get<std::string>().find("iconPixels"), std::string::npos);
  }
  EXPECT_EQ(env.sim->notifications().size(), 1u);
}

// With menu_on_left_click false, a left click reaches on_icon_event and only the right click shows
// the menu. clicks counts left clicks only, so it ends at one.
TEST(Tray, MenusAndTooltipsGoToTheBackendAndEventsComeBack) {
  SimApp env;
  env.start();
  App& app = *env.app;
  auto menu = Menu::create(app);
  ASSERT_TRUE(menu.ok());
  auto quit = Menu::item(app, "quit", "Quit", true);
  ASSERT_TRUE(quit.ok());
  ASSERT_TRUE(menu->append(app, *quit).ok());
  std::vector<std::string> picked;
  int clicks = 0;
  TrayIconOptions options;
  options.id = "main-tray";
  options.tooltip = "Corvanta";
  options.menu = *menu;
  options.menu_on_left_click = false;
  options.on_menu_event = [&](App&, const std::string& id) { picked.push_back(id); };
  options.on_icon_event = [&](App&, const TrayIconEvent& e) { clicks += e.button == MouseButton::Left; };
  ASSERT_TRUE(TrayIcon::create(app, options).ok());
  // A second tray with an id already in use is refused.
  EXPECT_FALSE(TrayIcon::create(app, options).ok());  // one icon per id

  auto tray = app.tray_by_id("main-tray");
  ASSERT_TRUE(tray);
  ASSERT_TRUE(tray->set_tooltip("Corvanta (2 unread)").ok());
  env.sim->tray_menu_pick("main-tray", "quit");
  env.sim->tray_click("main-tray", MouseButton::Left);
  env.sim->tray_click("main-tray", MouseButton::Right);
  EXPECT_EQ(picked, std::vector<std::string>{"quit"});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(env.sim->ops("tray.tooltip").back().detail, "Corvanta (2 unread)");
  EXPECT_EQ(env.sim->ops("tray.menu_shown").size(), 1u);  // the right button only
  // tray_by_id gives an empty result for an id that was never created.
  EXPECT_FALSE(app.tray_by_id("other"));
}

// Every text bound for the desktop's bus, at, just over and far over its limit.
struct BoundCase {
  const char* name;
  std::size_t limit;
  std::function<std::string(SimApp& env, std::string text)> send;  // what reached the backend
};

// The first call creates tray "t" with the text as its initial tooltip. Later calls go through
// set_tooltip. Both read back the tooltip the backend holds.
std::string tooltip_sent(SimApp& env, std::string text) {
  if (!env.app->tray_by_id("t")) {
    TrayIconOptions options;
    options.id = "t";
    options.tooltip = text;
    EXPECT_TRUE(TrayIcon::create(*env.app, options).ok());
    return *env.sim->tray("t")->options.tooltip;
  }
  EXPECT_TRUE(env.app->tray_by_id("t")->set_tooltip(text).ok());
  return *env.sim->tray("t")->options.tooltip;
}

// Returns the item's caption, or an empty string on failure, so the size checks fail rather than
// dereferencing an error.
std::string first_caption(SimApp& env, Result<MenuItem> item) {
  EXPECT_TRUE(item.ok());
  (void)env;
  return item.ok() ? item->text : std::string();
}

// Page cases go through the notify command on window "main", which the test loop opens before each
// send.
const BoundCase bound_cases[] = {
    {"notification title", notification_title_limit,
     [](SimApp& env, std::string text) {
       EXPECT_TRUE(env.app->notifications().show({text, "b", {}, {}}).ok());
       return env.sim->notifications().back().request.title;
     }},
    {"notification body", notification_body_limit,
     [](SimApp& env, std::string text) {
       EXPECT_TRUE(env.app->notifications().show({"t", text, {}, {}}).ok());
       return env.sim->notifications().back().request.body;
     }},
    {"page notification title", notification_title_limit,
     [](SimApp& env, std::string text) {
       env.sim->invoke("main", "plugin:notification|notify", Json{{"options", {{"title", text}}}});
       return env.sim->notifications().back().request.title;
     }},
    {"page notification body", notification_body_limit,
     [](SimApp& env, std::string text) {
       env.sim->invoke("main", "plugin:notification|notify",
                       Json{{"options", {{"title", "t"}, {"body", text}}}});
       return env.sim->notifications().back().request.body;
     }},
    {"tray tooltip", tray_tooltip_limit, tooltip_sent},
    {"tray tooltip set later", tray_tooltip_limit,
     [](SimApp& env, std::string text) {
       (void)tooltip_sent(env, "first");
       return tooltip_sent(env, std::move(text));
     }},
    {"menu item", menu_text_limit,
     [](SimApp& env, std::string text) { return first_caption(env, Menu::item(*env.app, "i", text, true)); }},
    {"check item", menu_text_limit,
     [](SimApp& env, std::string text) {
       return first_caption(env, Menu::check_item(*env.app, "i", text, true, true));
     }},
    {"submenu", menu_text_limit,
     [](SimApp& env, std::string text) {
       return first_caption(env, Menu::submenu(*env.app, "s", text, true, {}));
     }},
};

TEST(TextBounds, EveryTextForTheDesktopIsCutAtItsLimitWithAnEllipsis) {
  const std::string ellipsis = "\xE2\x80\xA6";
  for (const auto& c : bound_cases) {
    // At the limit the text must pass unchanged; one byte over and at 1 MiB it must be cut.
    for (const std::size_t size : {c.limit, c.limit + 1, std::size_t{1} << 20}) {
      SimApp env;
      env.start();
      env.open("main");
      // Two-byte characters after one letter: the cut falls inside one of them at every limit.
      std::string text = "a";
      while (text.size() + 2 <= size) text += "\xC3\xA9";
      // Size 6 gives "a", two two-byte characters and a 'z'; size 7 gives "a" and three
      // characters, so even sizes end in 'z'.
      text.resize(size, 'z');
      const std::string sent = c.send(env, text);
      if (size <= c.limit) {
        EXPECT_EQ(sent, text) << c.name << " " << size;
        continue;
      }
      // The ellipsis is three bytes. With limit 9 the kept part may be six bytes, but that splits
      // a character, so five are kept and eight are sent. That is why limit minus one is allowed.
      EXPECT_LE(sent.size(), c.limit) << c.name << " " << size;
      EXPECT_GE(sent.size(), c.limit - 1) << c.name << " " << size;
      EXPECT_TRUE(sent.ends_with(ellipsis)) << c.name;
      const std::string kept = sent.substr(0, sent.size() - ellipsis.size());
      EXPECT_EQ(text.substr(0, kept.size()), kept) << c.name;
      // Whole characters only.
      EXPECT_EQ((kept.size() - 1) % 2, 0u) << c.name;
    }
  }
}

// spawn's body runs on a worker when run_tasks is called. Its tray and menu calls must complete
// there and reach the backend, whose last tray.menu op lists the item id.
TEST(Tray, CallsFromAWorkerWaitForTheMainThread) {
  SimApp env;
  env.start();
  ASSERT_TRUE(
      TrayIcon::create(*env.app, TrayIconOptions{"main-tray", "Corvanta", {}, {}, false, {}, {}}).ok());
  std::optional<bool> set;
  env.app->spawn([&] {
    App app = *env.app;
    auto menu = Menu::create(app);
    auto item = Menu::item(app, "open", "Open", true);
    set = menu.ok() && item.ok() && menu->append(app, *item).ok() &&
          app.tray_by_id("main-tray")->set_menu(*menu).ok();
  });
  env.sim->run_tasks();
  EXPECT_EQ(set, true);
  EXPECT_EQ(env.sim->ops("tray.menu").back().detail, "open");
}

// A plain std::thread, not spawn, calls set_tooltip. The call posts work to the main thread and
// blocks. The loop then exits with that post still queued. The caller must get an error status,
// not an exception, and the tooltip must never reach the backend.
TEST(Tray, AWaitingCallFromAPlainThreadGetsAnErrorWhenTheLoopEnds) {
  SimApp env;
  env.start();
  ASSERT_TRUE(
      TrayIcon::create(*env.app, TrayIconOptions{"main-tray", "Corvanta", {}, {}, false, {}, {}}).ok());
  // A thread of the shell's own (the update thread): nothing may escape it.
  std::optional<std::string> outcome;
  std::thread caller([&] {
    try {
      Status set = env.app->tray_by_id("main-tray")->set_tooltip("Corvanta (1 unread)");
      outcome = set.ok() ? "ok" : "error";
    } catch (...) {
      outcome = "threw";
    }
  });
  // Bounded at five seconds so a post that never appears fails the ASSERT instead of hanging the
  // test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (env.sim->pending_posts() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::yield();
  ASSERT_EQ(env.sim->pending_posts(), 1u);
  // The loop ends with the call still queued.
  env.app->exit(0);
  // If the queued call were not released when the loop ended, this join would block.
  caller.join();
  EXPECT_EQ(outcome, "error");
  EXPECT_TRUE(env.sim->ops("tray.tooltip").empty());
}

TEST(Tray, AFailingMenuOperationIsAnError) {
  SimApp env;
  env.start();
  env.sim->fail("menu.submenu", "out of menus");
  auto submenu = Menu::submenu(*env.app, "go", "Go to", true, {});
  ASSERT_FALSE(submenu.ok());
  EXPECT_EQ(submenu.error(), "out of menus");
}

// manage accepts the first value of a type and refuses a second, keeping the first. state returns
// nullptr for a type never managed.
TEST(State, OneValuePerType) {
  SimApp env;
  env.start();
  struct Counter {
    int value = 0;
  };
  EXPECT_TRUE(env.app->manage(std::make_shared<Counter>(Counter{3})));
  EXPECT_FALSE(env.app->manage(std::make_shared<Counter>(Counter{4})));
  EXPECT_EQ(env.app->state<Counter>()->value, 3);
  struct Other {};
  EXPECT_EQ(env.app->state<Other>(), nullptr);
}

// With autostart configured, enable and disable flip what is_enabled reports, starting from off.
TEST(Autostart, QueryEnableDisable) {
  SimApp env;
  Builder builder;
  builder.autostart({});
  env.start({}, std::move(builder));
  EXPECT_EQ(env.app->autostart().is_enabled().value(), false);
  ASSERT_TRUE(env.app->autostart().enable().ok());
  EXPECT_EQ(env.app->autostart().is_enabled().value(), true);
  ASSERT_TRUE(env.app->autostart().disable().ok());
  EXPECT_EQ(env.app->autostart().is_enabled().value(), false);
}

TEST(Clock, SleepersWakeOnlyWhenTheTestAdvancesTheClock) {
  SimApp env;
  env.start();
  std::atomic<int> woke{0};
  std::thread sleeper([&] {
    env.app->sleep_for(std::chrono::seconds(30));
    woke = 1;
  });
  // The clock moves only after settle(1) succeeds. 29 seconds leaves the 30-second sleep pending,
  // and the next second wakes it.
  ASSERT_TRUE(env.sim->settle(1));
  env.sim->advance(std::chrono::seconds(29));
  EXPECT_EQ(woke, 0);
  env.sim->advance(std::chrono::seconds(1));
  sleeper.join();
  EXPECT_EQ(woke, 1);
}

// waited copies ran at the moment wait returns, so true shows wait returned only after the body
// ran.
TEST(Tasks, WaitBlocksUntilTheTaskHasRun) {
  SimApp env;
  env.start();
  std::atomic<bool> ran{false}, waited{false};
  auto task = env.app->spawn([&] { ran = true; });
  std::thread waiter([&] {
    task.wait();
    waited = ran.load();
  });
  env.sim->run_tasks();
  waiter.join();
  EXPECT_TRUE(waited);
}

// Each thrower throws a different kind of value, including ones not derived from std::exception.
// In every case the waiter must be released, or join would hang.
TEST(Tasks, AWaiterIsReleasedWhateverTheTaskThrows) {
  struct NotAnException {};
  const std::vector<std::pair<const char*, std::function<void()>>> throwers = {
      {"std::exception", [] { throw std::runtime_error("boom"); }},
      {"int", [] { throw 42; }},
      {"a plain struct", [] { throw NotAnException{}; }},
  };
  for (const auto& [name, body] : throwers) {
    SimApp env;
    env.start();
    auto task = env.app->spawn(body);
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
      task.wait();
      waited = true;
    });
    env.sim->run_tasks();
    waiter.join();
    EXPECT_TRUE(waited) << name;
  }
}

}  // namespace
}  // namespace corvanta::platform

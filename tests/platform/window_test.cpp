/*
 * Tests for window, image and monitor handling in the platform layer, run against a simulated
 * backend that logs each operation it is asked to do. Each case starts a `SimApp`, opens the
 * windows it needs, clears the log and then acts, either directly from the test body or from a
 * worker started with `spawn`. It then checks the logged operations, the simulated window records
 * and the returned results. Work from a worker is only queued: `run_tasks` runs the worker and
 * `drain` carries out anything deferred, and cases call these before they read the outcome.
 */
#include "tests/platform/fixture.h"

namespace corvanta::platform {
namespace {

using sim::Op;
using testing::SimApp;
using testing::url;

// Flattens each operation to "name:target" and drops the third field, so comparisons ignore
// details such as URLs or sizes.
std::vector<std::string> names(const std::vector<Op>& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops) out.push_back(op.name + ":" + op.target);
  return out;
}

TEST(Windows, OperationsFromAWorkerArePostedInOrderAndNotAwaited) {
  SimApp env;
  env.start();
  Window main = env.open("main");
  // Clearing here keeps the `window.create` from `open` out of the comparison below.
  env.sim->clear_ops();
  // The handle is captured by copy, and `mutable` lets the lambda call non-const methods on that
  // copy.
  env.app->spawn([main]() mutable {
    // From a worker each call returns success at once; the `ok()` only says the operation was
    // queued, not that it ran.
    EXPECT_TRUE(main.unminimize().ok());
    EXPECT_TRUE(main.show().ok());
    EXPECT_TRUE(main.set_focus().ok());
    EXPECT_TRUE(main.navigate(url("https://app.test/next")).ok());
  });
  // run_tasks serves the queue only after the worker has finished: had any operation been awaited,
  // the worker would still be waiting.
  env.sim->run_tasks();
  // The `window.` prefix filter keeps only window operations, and their order must match the order
  // of the calls; `set_focus` is logged as `window.focus`.
  EXPECT_EQ(names(env.sim->ops("window.")),
            (std::vector<std::string>{"window.unminimize:main", "window.show:main", "window.focus:main",
                                      "window.navigate:main"}));
}

TEST(Images, FromRgbaOnlyWhenTheBytesMatchAndTheBackendAccepts) {
  SimApp env;
  env.start();
  env.sim->clear_ops();
  // 2 × 3 pixels × 4 bytes each (RGBA) = 24 bytes, matching the size the call expects; the fill
  // value 7 has no effect on the outcome.
  auto made = env.app->image_from_rgba(std::vector<std::uint8_t>(2 * 3 * 4, 7), 2, 3);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made->width(), 2u);
  EXPECT_EQ(made->height(), 3u);
  EXPECT_EQ(made->rgba().size(), 24u);
  // An image built from bytes passed in by value is owned, not borrowed.
  EXPECT_FALSE(made->is_borrowed());
  // A successful build makes exactly one backend check, whose detail is the size written as "WxH".
  EXPECT_EQ(env.sim->ops("image."), (std::vector<Op>{{"image.check", "", "2x3"}}));

  // 23 bytes is one short of 2 × 3 × 4 = 24, so the size check fails with the message below.
  auto short_by_one = env.app->image_from_rgba(std::vector<std::uint8_t>(23), 2, 3);
  ASSERT_FALSE(short_by_one.ok());
  EXPECT_EQ(short_by_one.error(), "the image holds 23 bytes, not 24");
  // A 0×0 image is refused even though an empty buffer holds the 0 bytes it would need.
  EXPECT_FALSE(env.app->image_from_rgba({}, 0, 0).ok());
  // The count is still 1, so neither refusal above reached the backend check; the size rules are
  // applied before it.
  EXPECT_EQ(env.sim->ops("image.").size(), 1u);

  // A 1×1 image needs 4 bytes, so the size check passes and the refusal, with the backend's text
  // unchanged, comes only from the failing `image.check`.
  env.sim->fail("image.check", "unusable");
  auto refused = env.app->image_from_rgba(std::vector<std::uint8_t>(4), 1, 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "unusable");
}

TEST(Windows, OnTheMainThreadOperationsRunAtOnce) {
  SimApp env;
  env.start();
  Window main = env.open("main");
  env.sim->clear_ops();
  // Called from the test body, which is the main thread, `hide` runs at once: one logged
  // operation, nothing queued, and the window is already hidden.
  ASSERT_TRUE(main.hide().ok());
  EXPECT_EQ(env.sim->ops("window.").size(), 1u);
  EXPECT_EQ(env.sim->pending_posts(), 0u);
  EXPECT_FALSE(env.sim->window("main")->visible);
}

TEST(Windows, ACloseTakesEffectAfterTheCommandHasAnswered) {
  SimApp env;
  // The command handler closes "timer-1" before it answers, so the check below shows the answer is
  // delivered first and the destroy comes later.
  env.start([](App& app, PageCall& call) {
    (void)app.get_window("timer-1")->close();
    call.reply.resolve(nullptr);
    return true;
  });
  env.open("main");
  env.open("timer-1");
  env.sim->clear_ops();
  // Stands in for page "main" calling the command `close_it` with an empty argument object.
  env.sim->invoke("main", "close_it", Json::object());
  // Answered, not yet closed.
  EXPECT_EQ(names(env.sim->ops()), (std::vector<std::string>{"page.deliver:main"}));
  ASSERT_NE(env.sim->window("timer-1"), nullptr);
  // Only the drain carries out the deferred destroy; after it the window is gone from both the
  // backend and `get_window`.
  env.sim->drain();
  EXPECT_EQ(names(env.sim->ops()), (std::vector<std::string>{"page.deliver:main", "window.destroy:timer-1"}));
  EXPECT_FALSE(env.app->get_window("timer-1").has_value());
}

TEST(Windows, CloseHandlersMayPreventAndSeeTheDestroyedEvent) {
  SimApp env;
  std::vector<std::string> events;
  Builder builder;
  // Each event is logged as label plus ":close" or ":destroyed"; for "main" only, the close
  // request is blocked and the window is hidden instead.
  builder.on_window_event([&](Window& window, const WindowEvent& event) {
    events.push_back(window.label() +
                     (event.kind() == WindowEventKind::CloseRequested ? ":close" : ":destroyed"));
    if (event.kind() == WindowEventKind::CloseRequested && window.label() == "main") {
      event.prevent_close();
      (void)window.hide();
    }
  });
  env.start({}, std::move(builder));
  env.open("main");
  env.open("call-1");
  env.sim->user_closes("main");
  env.sim->user_closes("call-1");
  // "main" gets no destroyed event because its close was blocked; "call-1" gets both events in
  // that order.
  EXPECT_EQ(events, (std::vector<std::string>{"main:close", "call-1:close", "call-1:destroyed"}));
  ASSERT_NE(env.sim->window("main"), nullptr);
  EXPECT_FALSE(env.sim->window("main")->visible);
  EXPECT_EQ(env.sim->window("call-1"), nullptr);
}

TEST(Windows, PostedWorkForAWindowThatIsGoneIsDropped) {
  SimApp env;
  env.start();
  Window timer = env.open("timer-1");
  // The worker queues close, show and navigate in that order; all three return success because
  // nothing has run yet.
  env.app->spawn([timer]() mutable {
    EXPECT_TRUE(timer.close().ok());
    EXPECT_TRUE(timer.show().ok());  // posted before anyone knows it is closing
    EXPECT_TRUE(timer.navigate(url("https://app.test/x")).ok());
  });
  // `run_tasks` runs the worker, and `drain` then carries out the close and drops the later queued
  // work for the window that is now gone.
  env.sim->run_tasks();
  env.sim->drain();
  EXPECT_EQ(env.sim->window("timer-1"), nullptr);
  EXPECT_TRUE(env.sim->ops("window.show").empty());
  EXPECT_TRUE(env.sim->ops("window.navigate").empty());
  // Direct calls on the stale handle fail cleanly.
  EXPECT_FALSE(timer.show().ok());
  EXPECT_TRUE(timer.emit("desktop://x", 1).ok());  // nobody to tell: nothing happens
}

TEST(Windows, LabelsAreUniqueAndChecked) {
  SimApp env;
  env.start();
  env.open("main");
  auto again = WindowBuilder(*env.app, "main", url("https://app.test/")).build();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "a window with label `main` already exists");
  // A label that contains a space is refused.
  EXPECT_FALSE(WindowBuilder(*env.app, "bad label", url("https://app.test/")).build().ok());
}

TEST(Windows, ABuildFromAWorkerTakesTheLabelAtOnceAndCreatesLater) {
  SimApp env;
  env.start();
  // The optionals stay empty unless the worker has actually run, so comparing against `true` and
  // `false` also proves it ran.
  std::optional<bool> first, second;
  env.app->spawn([&] {
    // From a worker the first build claims "incoming-call" at once, so the second build fails even
    // though no window exists yet; only one `window.create` reaches the backend.
    first = WindowBuilder(*env.app, "incoming-call", url("https://app.test/calls/incoming/1")).build().ok();
    second = WindowBuilder(*env.app, "incoming-call", url("https://app.test/calls/incoming/2")).build().ok();
  });
  env.sim->run_tasks();
  EXPECT_EQ(first, true);
  EXPECT_EQ(second, false);
  EXPECT_EQ(env.sim->ops("window.create").size(), 1u);
}

TEST(Windows, AFailedNativeBuildFreesTheLabel) {
  SimApp env;
  env.start();
  // With native creation failing, the build returns the backend's error text and must release the
  // label, or the retry below would fail as a duplicate.
  env.sim->fail("window.create", "no display");
  auto built = WindowBuilder(*env.app, "main", url("https://app.test/")).build();
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "no display");
  EXPECT_FALSE(env.app->get_window("main"));
  env.sim->clear_failures();
  EXPECT_TRUE(WindowBuilder(*env.app, "main", url("https://app.test/")).build().ok());
}

TEST(Windows, HooksSeeNavigationsNewWindowsAndLoads) {
  SimApp env;
  env.start();
  std::vector<std::string> seen;
  auto built =
      WindowBuilder(*env.app, "call-1", url("https://app.test/calls/1"))
          // The hooks get the application handle: it reaches the window they belong to.
          .on_navigation([&](App& a, const web::Url& u) {
            EXPECT_TRUE(a.get_window("call-1"));
            seen.push_back("nav " + std::string(u.href()));
            return u.host() == "app.test";
          })
          .on_new_window([&](App& a, const web::Url& u, const WindowFeatures&) {
            EXPECT_TRUE(a.get_window("call-1"));
            seen.push_back("new " + std::string(u.href()));
          })
          .on_page_load([&](Window& w, const web::Url& u, PageLoadStage stage) {
            seen.push_back(w.label() + (stage == PageLoadStage::Started ? " started " : " finished ") +
                           std::string(u.href()));
          })
          .build();
  ASSERT_TRUE(built.ok());
  // `page_navigates` reports whether the hook allowed the navigation; the refused one to another
  // host raises no page-load events.
  EXPECT_TRUE(env.sim->page_navigates("call-1", "https://app.test/calls/2"));
  EXPECT_FALSE(env.sim->page_navigates("call-1", "https://elsewhere.test/"));
  // The new-window hook only logs the request; no window is opened, as the `window.create` count
  // below confirms.
  env.sim->page_requests_window("call-1", "https://app.test/popup");
  EXPECT_EQ(seen, (std::vector<std::string>{"nav https://app.test/calls/2",
                                            "call-1 started https://app.test/calls/2",
                                            "call-1 finished https://app.test/calls/2",
                                            "nav https://elsewhere.test/", "new https://app.test/popup"}));
  // The window's URL is the last navigation that was allowed.
  EXPECT_EQ(env.sim->window("call-1")->url->href(), "https://app.test/calls/2");
  EXPECT_EQ(env.sim->ops("window.create").size(), 1u);  // the request opened nothing
}

TEST(Windows, OnlyFilteredWindowsKeepTheirState) {
  SimApp env;
  Builder builder;
  // The predicate selects which labels have their state kept; only "main" passes.
  builder.window_state(WindowStateOptions{[](std::string_view label) { return label == "main"; }, {}});
  env.start({}, std::move(builder));
  env.open("main");
  env.open("call-1");
  // "call-1" is closed by the user, yet no save is logged for it because the filter rejects it.
  env.sim->user_closes("call-1");
  env.app->exit(0);
  std::vector<std::string> states;
  for (const auto& op : env.sim->ops("window_state.")) states.push_back(op.name + ":" + op.target);
  // "main" is restored when it opens and saved on exit; no other label shows up.
  EXPECT_EQ(states, (std::vector<std::string>{"window_state.restore:main", "window_state.save:main"}));
  EXPECT_EQ(env.sim->exit_code(), 0);
}

TEST(Windows, PrimaryMonitorComesFromTheBackend) {
  SimApp env;
  env.start();
  // A 2560×1440 screen at scale 1.5 whose work area starts 36 pixels down, leaving 1440 − 36 =
  // 1404 pixels of height.
  env.sim->set_primary_monitor(Monitor{0, 0, 2560, 1440, 1.5, MonitorArea{0, 36, 2560, 1404}});
  auto monitor = env.app->primary_monitor();
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->width, 2560u);
  EXPECT_EQ(monitor->scale_factor, 1.5);
  ASSERT_TRUE(monitor->work_area);
  EXPECT_EQ(monitor->work_area->y, 36);
  EXPECT_EQ(monitor->work_area->height, 1404u);
  // With no primary monitor set, `primary_monitor()` returns empty.
  env.sim->set_primary_monitor(std::nullopt);
  EXPECT_FALSE(env.app->primary_monitor());
}

}  // namespace
}  // namespace corvanta::platform

/*
 * Tests for the desktop shell's start-up, run against a simulated backend. `build_app` registers
 * services, three state records and three handlers without showing anything. Setup, once the loop
 * runs, creates the "main" window, restores its saved state and creates the tray. A second launch
 * brings "main" forward. Death tests run `run_with` in a child process with a context producer, a
 * backend factory and arguments, and check the exit code and the exact error text: 101 for fatal
 * errors, 0 for a clean run or a second launch.
 */
#include "src/app/startup.h"

#include <gtest/gtest.h>

#include <string>

#include "config/context_builder.h"
#include "src/sign_in/pending_sign_in.h"
#include "src/tray/tray_menu.h"
#include "src/windows/open_windows.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Op;

TEST(IsMainWindow, AcceptsExactlyMain) {
  EXPECT_TRUE(is_main_window("main"));
  // The match is exact and case-sensitive: case changes, extra whitespace, prefixes, suffixes and
  // the empty string are all refused.
  for (const char* label : {"Main", "main ", "mai", "mainx", "", "incoming-call", "call-main"}) {
    EXPECT_FALSE(is_main_window(label)) << label;
  }
}

class Startup : public testing::ShellTest {};

TEST_F(Startup, TheStateRecordsExistEmptyBeforeTheLoopRuns) {
  // Builds without running the loop; the directory and the arguments show up later as the detail
  // of the single-instance acquire.
  auto built = build_app(testing::built_in_context(), sim, {"corvanta-desktop"}, "/home/user");
  ASSERT_TRUE(built) << built.error();
  platform::App handle = *built;
  // Each of the three state records exists after the build and starts empty.
  ASSERT_TRUE(handle.state<OpenWindows>());
  EXPECT_TRUE(handle.state<OpenWindows>()->paths.empty());
  ASSERT_TRUE(handle.state<PendingSignIn>());
  EXPECT_FALSE(handle.state<PendingSignIn>()->verifier);
  ASSERT_TRUE(handle.state<TrayMenu>());
  EXPECT_FALSE(handle.state<TrayMenu>()->copy());
  // Registration order: six services, then three state records, then the invoke, setup and
  // window-event handlers.
  EXPECT_EQ(handle.registrations(),
            (std::vector<std::string>{"service:single-instance", "service:deep-link", "service:window-state",
                                      "service:notification", "service:opener", "service:autostart", "state",
                                      "state", "state", "handler:invoke", "handler:setup",
                                      "handler:window-event"}));
  // Nothing is on screen before the loop has started.
  EXPECT_TRUE(sim->ops("window.").empty());
  // Before the loop, the only backend operation is acquiring the single-instance lock under the
  // application identifier.
  EXPECT_EQ(sim->ops(), (std::vector<Op>{{"single_instance.acquire", "com.corvanta.workspace",
                                          "/home/user corvanta-desktop"}}));
}

TEST_F(Startup, SetupCreatesTheMainWindowThenTheTrayOnceTheLoopRuns) {
  auto context = testing::built_in_context();
  // The start URL is copied before the context is moved into `start`.
  const std::string start_href(context.settings.windows.at(0).url->href());
  start(std::move(context));
  // The window-state service restores all six kinds of state, for "main" only. (The tray's menu calls
  // have tests of their own.)
  std::vector<Op> ops;
  // Menu operations are left out so that the comparison covers only the start-up sequence.
  for (const auto& op : sim->ops()) {
    if (!op.name.starts_with("menu.")) ops.push_back(op);
  }
  // Order: lock, "main" created at the configured URL, its state restored, autostart queried, a
  // 32×32 image checked, tray created, URL scheme registered.
  EXPECT_EQ(ops, (std::vector<Op>{{"single_instance.acquire", "com.corvanta.workspace", ""},
                                  {"window.create", "main", start_href},
                                  {"window_state.restore", "main",
                                   "size,position,maximized,visible,decorations,fullscreen"},
                                  {"autostart.query", "", ""},
                                  {"image.check", "", "32x32"},
                                  {"tray.create", "main-tray", ""},
                                  {"scheme.register", "corvanta", "com.corvanta.workspace"}}));
  EXPECT_FALSE(sim->exited());
}

TEST_F(Startup, SecondaryWindowsHaveNoSavedState) {
  start();
  open_secondary("incoming-call", "https://workspace.corvanta.com/calls/incoming/a");
  open_secondary("timer-1", "https://workspace.corvanta.com/time-popup/1");
  sim->user_closes("timer-1");
  sim->user_closes("main");
  // Even after secondary windows are opened and closed, every window-state operation targets
  // "main".
  for (const auto& op : sim->ops("window_state.")) EXPECT_EQ(op.target, "main") << op;
}

TEST_F(Startup, ASecondLaunchBringsTheMainWindowForward) {
  start();
  // The user closing "main" leaves the window in existence, since it is still found below.
  sim->user_closes("main");
  sim->clear_ops();
  // A second launch from another directory is queued; the drain is what runs the unminimize, show
  // and focus on "main".
  sim->second_launch({"corvanta-desktop"}, "/tmp");
  sim->drain();
  EXPECT_EQ(window_ops("main"),
            (std::vector<std::string>{"window.unminimize", "window.show", "window.focus"}));
  EXPECT_TRUE(sim->window("main")->visible);
}

// --- Fatal start-up failures: message on standard error, exit code 101 ----------------------------------

// The start-up code under test runs threads of its own; the child re-executes the test binary.
class ThreadsafeDeathTests : public ::testing::Environment {
 public:
  // Setting the style inside the environment's `SetUp` makes it apply before any death test runs.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
// Registered during static initialization so it is in place before the tests run; googletest takes
// ownership of the environment object.
const auto* const death_test_environment = ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

// A simulated backend on which the one named operation fails with the given error.
std::shared_ptr<platform::Backend> failing_backend(const std::string& op, const std::string& error) {
  auto backend = std::make_shared<platform::sim::SimBackend>();
  backend->fail(op, error);
  return backend;
}

TEST(StartupDeathTest, AFailedConfigurationThreadEndsTheProcess) {
  // The configuration thread throws, and the failure is reported with the "failed during creation"
  // prefix before the process exits with 101.
  EXPECT_EXIT(run_with(
                  [] {
                    return config::run_on_config_thread(
                        []() -> platform::AppContext { throw config::BuildError("bad built-in value"); });
                  },
                  [] { return platform::make_default_backend(); }, {"corvanta-desktop"}),
              ::testing::ExitedWithCode(101),
              "^the generated application context failed during creation: .*bad built-in value.*\n$");
}

TEST(StartupDeathTest, AThreadThatCannotStartEndsTheProcess) {
  // A context result that is already an error is printed verbatim, with no prefix.
  EXPECT_EXIT(run_with(
                  [] {
                    return Result<platform::AppContext>(
                        make_error("unable to create thread with 8MiB "
                                   "stack: Resource temporarily "
                                   "unavailable"));
                  },
                  [] { return platform::make_default_backend(); }, {"corvanta-desktop"}),
              ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: Resource temporarily unavailable\n$");
}

TEST(StartupDeathTest, AFailedBuildEndsTheProcess) {
  // A failure inside the build, here the single-instance lock, is reported with the "error while
  // running" prefix.
  EXPECT_EXIT(run_with([] { return Result<platform::AppContext>(testing::built_in_context()); },
                       [] { return failing_backend("single_instance.acquire", "no session bus"); },
                       {"corvanta-desktop"}),
              ::testing::ExitedWithCode(101),
              "^error while running the Corvanta desktop app: no session bus\n$");
}

// A platform that has no display to run on cannot build the application.
class NoDisplayBackend : public platform::sim::SimBackend {
 public:
  // Refusing to run produces the same report as any other failed build.
  Status check_can_run() override { return make_error("cannot open the display"); }
};

TEST(StartupDeathTest, APlatformWithoutADisplayEndsTheProcessAsAFailedBuild) {
  EXPECT_EXIT(run_with([] { return Result<platform::AppContext>(testing::built_in_context()); },
                       [] { return std::make_shared<NoDisplayBackend>(); }, {"corvanta-desktop"}),
              ::testing::ExitedWithCode(101),
              "^error while running the Corvanta desktop app: cannot open the display\n$");
}

TEST(StartupDeathTest, ASecondLaunchNeedsNoDisplay) {
  // A second instance with a deep-link argument exits with 0 and prints nothing, even on a backend
  // that cannot open a display.
  EXPECT_EXIT(run_with([] { return Result<platform::AppContext>(testing::built_in_context()); },
                       [] {
                         auto backend = std::make_shared<NoDisplayBackend>();
                         backend->set_primary_instance(false);
                         return backend;
                       },
                       {"corvanta-desktop", "corvanta://open?path=/x"}),
              ::testing::ExitedWithCode(0), "^$");
}

TEST(StartupDeathTest, AConfigurationWithoutAMainWindowEndsTheProcessAfterSetup) {
  EXPECT_EXIT(
      run_with(
          [] {
            auto context = testing::built_in_context();
            // With no windows configured, the missing "main" is only found in the setup hook, so
            // the message carries the setup prefixes.
            context.settings.windows.clear();
            return Result<platform::AppContext>(std::move(context));
          },
          [] { return platform::make_default_backend(); }, {"corvanta-desktop"}),
      ::testing::ExitedWithCode(101),
      "^Failed to setup app: error encountered during setup hook: the application's configuration file "
      "has no window labelled \"main\"\n$");
}

TEST(StartupDeathTest, AMainWindowThePlatformCannotBuildEndsTheProcess) {
  // The native failure text appears inside the setup-hook message; the regex allows other text
  // around it.
  EXPECT_EXIT(run_with([] { return Result<platform::AppContext>(testing::built_in_context()); },
                       [] { return failing_backend("window.create", "no display"); }, {"corvanta-desktop"}),
              ::testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: .*no display.*\n$");
}

TEST(StartupDeathTest, ATrayIconThePlatformCannotCreateEndsTheProcess) {
  // Tray creation fails during setup and produces the same setup-hook prefixes.
  EXPECT_EXIT(run_with([] { return Result<platform::AppContext>(testing::built_in_context()); },
                       [] { return failing_backend("tray.create", "no status notifier host"); },
                       {"corvanta-desktop"}),
              ::testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: no status notifier host\n$");
}

TEST(StartupDeathTest, ARunThatGoesThroughEndsWithTheLoopsCode) {
  // The simulated loop returns once setup is done; the process ends with the loop's code.
  EXPECT_EXIT(run_with([] { return Result<platform::AppContext>(testing::built_in_context()); },
                       [] { return platform::make_default_backend(); }, {"corvanta-desktop"}),
              ::testing::ExitedWithCode(0), "^$");
}

TEST(StartupDeathTest, ASecondLaunchEndsWithZeroBeforeAnyWindow) {
  EXPECT_EXIT(run_with([] { return Result<platform::AppContext>(testing::built_in_context()); },
                       [] {
                         auto backend = std::make_shared<platform::sim::SimBackend>();
                         backend->set_primary_instance(false);
                         // Window creation is set to fail so that any attempt to create a window
                         // would show up; the clean exit with 0 proves none was made.
                         backend->fail("window.create", "a window was created");
                         return backend;
                       },
                       {"corvanta-desktop", "corvanta://open?path=/x"}),
              ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace corvanta::shell

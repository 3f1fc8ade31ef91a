// The update check's outcomes, the background loop on the simulated clock, the installation of the
// pending update and the start of the update thread, on the simulated updater service.

#include "src/updates/update_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "src/updates/pending_update.h"
#include "tests/shell/tray/tray_fixture.h"

namespace corvanta::shell {
namespace {

using namespace std::chrono_literals;
using platform::RawBytes;
using platform::sim::SimUpdater;
using Notice = std::pair<std::string, std::string>;

// Each notice is a title and body pair. The ready notice names the stored version, so a run that
// stores 1.2.1 needs its own pair.
const Notice ready_120{"Update ready", "Corvanta 1.2.0 is ready. Choose Restart to update in the tray menu."};
const Notice up_to_date{"You're up to date", "This is the latest version of Corvanta."};
const Notice check_failed{"Couldn't check for updates", "Check your connection and try again."};
const Notice download_failed{"Update failed", "The update couldn't be downloaded. Try again later."};
const Notice install_failed{"Update failed", "The update couldn't be installed. Try again later."};

// Ten bytes, matching the 10 in the "install 1.2.0 10" call that the installation test expects.
const RawBytes package{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'};

// The restart line as start-up builds the tray menu, when nothing is pending.
const std::string restart_disabled = R"(restart-update "Restart to update" disabled)";

// For "1.2.0" this gives restart-update "Restart to update (1.2.0)", the enabled line after a
// download.
std::string restart_offering(const std::string& version) {
  return R"(restart-update "Restart to update ()" + version + ")\"";
}

class Updates : public testing::TrayTest {
 public:
  void SetUp() override {
    // start launches the update thread, which sleeps before its first check. settle(1) waits until
    // that one thread is parked, so each test begins with no check made and no ops recorded.
    start();
    // The update thread waits for its first check.
    ASSERT_TRUE(sim->settle(1));
    sim->clear_ops();
  }

  SimUpdater& updater() { return sim->updater(); }

  // One run as the tray's task would make it, on a worker thread; returns what went to standard error.
  std::string run_check(bool interactive) {
    ::testing::internal::CaptureStderr();
    // The handle is copied into the task, and run_tasks runs it to completion. The captured
    // standard error therefore covers the whole run, just as the tray's task would make it.
    app->spawn([handle = *app, interactive] { check_for_updates(handle, interactive); });
    sim->run_tasks();
    return ::testing::internal::GetCapturedStderr();
  }

  std::vector<Notice> notices() const {
    std::vector<Notice> out;
    for (const auto& n : sim->notifications()) out.emplace_back(n.request.title, n.request.body);
    return out;
  }
  // Counts tray.menu ops. Row compares the count before and after a run to tell whether the run
  // rebuilt the menu.
  std::size_t menu_builds() const { return sim->ops("tray.menu").size(); }
  // The tray menu's "restart-update" line as it shows now.
  std::string restart_item() const {
    for (const auto& line : tray_menu())
      if (line.starts_with("restart-update ")) return line;
    // A readable placeholder, so a missing item fails the comparison with a clear message.
    return "no restart item";
  }
  void hold(const std::string& version) {
    (void)app->state<PendingUpdate>()->store_if_newer(DownloadedUpdate{SimUpdater::offer(version), package});
  }
};

struct OutcomeCase {
  const char* name;
  // Scripts the simulated updater, or holds an update, before the run; null leaves the default,
  // where the check finds no newer version.
  std::function<void(Updates&)> arrange;
  bool interactive;
  const char* standard_error;
  std::vector<Notice> notices;
  std::optional<std::string> pending;  // afterwards
  bool menu_rebuilt;
  // Each entry is one call as the service logs it; a download names the version and the package
  // address.
  std::vector<std::string> calls;  // of the updater service
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

class Outcome : public Updates, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcome, Row) {
  const auto& c = GetParam();
  if (c.arrange) c.arrange(*this);
  // Taken after arrange, so any menu rebuild caused by arranging is not blamed on the run.
  const auto menus = menu_builds();
  EXPECT_EQ(run_check(c.interactive), c.standard_error);
  EXPECT_EQ(notices(), c.notices);
  EXPECT_EQ(pending_update_version(*app), c.pending);
  EXPECT_EQ(menu_builds() > menus, c.menu_rebuilt);
  // A rebuilt menu offers what is pending by then; otherwise the item stays as start-up made it.
  EXPECT_EQ(restart_item(), c.menu_rebuilt && c.pending ? restart_offering(*c.pending) : restart_disabled);
  EXPECT_EQ(updater().calls(), c.calls);
}

const std::string feed_down = "the request to https://updates.test/ failed: Could not resolve host";

// Each outcome appears as an on-demand and a background row. Errors go to standard error in both
// modes, prefixed by the stage that failed. Notices appear only on demand, except for a completed
// download, which is announced either way. Only a download that succeeded rebuilds the menu.
INSTANTIATE_TEST_SUITE_P(
    Check, Outcome,
    ::testing::Values(
        // An update already waits: the feed is not contacted.
        OutcomeCase{"WaitingInteractive",
                    [](Updates& fixture) { fixture.hold("1.2.0"); },
                    true,
                    "",
                    {ready_120},
                    "1.2.0",
                    false,
                    {}},
        OutcomeCase{"WaitingBackground",
                    [](Updates& fixture) { fixture.hold("1.2.0"); },
                    false,
                    "",
                    {},
                    "1.2.0",
                    false,
                    {}},
        // The updater cannot be built, or the check fails.
        OutcomeCase{"BuildFailsInteractive",
                    [](Updates& fixture) { fixture.updater().script_build(make_error("no endpoint")); },
                    true,
                    "[updates] check failed: no endpoint\n",
                    {check_failed},
                    std::nullopt,
                    false,
                    {"build"}},
        OutcomeCase{"BuildFailsBackground",
                    [](Updates& fixture) { fixture.updater().script_build(make_error("no endpoint")); },
                    false,
                    "[updates] check failed: no endpoint\n",
                    {},
                    std::nullopt,
                    false,
                    {"build"}},
        OutcomeCase{
            "CheckFailsInteractive",
            [](Updates& fixture) { fixture.updater().script_check(make_error(feed_down)); },
            true,
            "[updates] check failed: the request to https://updates.test/ failed: Could not resolve host\n",
            {check_failed},
            std::nullopt,
            false,
            {"build", "check"}},
        OutcomeCase{
            "CheckFailsBackground",
            [](Updates& fixture) { fixture.updater().script_check(make_error(feed_down)); },
            false,
            "[updates] check failed: the request to https://updates.test/ failed: Could not resolve host\n",
            {},
            std::nullopt,
            false,
            {"build", "check"}},
        // No newer version (a 204, or the running version offered: the service answers nothing).
        OutcomeCase{
            "UpToDateInteractive", nullptr, true, "", {up_to_date}, std::nullopt, false, {"build", "check"}},
        OutcomeCase{"UpToDateBackground", nullptr, false, "", {}, std::nullopt, false, {"build", "check"}},
        // The download or its verification fails.
        OutcomeCase{"DownloadFailsInteractive",
                    [](Updates& fixture) {
                      // The check offers 1.2.0 and the download then fails, so nothing is stored
                      // and the menu keeps its disabled item.
                      fixture.updater().script_check(std::optional(SimUpdater::offer("1.2.0")));
                      fixture.updater().script_download(
                          make_error("Download request failed with status: 404 Not Found"));
                    },
                    true,
                    "[updates] download failed: Download request failed with status: 404 Not Found\n",
                    {download_failed},
                    std::nullopt,
                    false,
                    {"build", "check", "download 1.2.0 https://updates.test/corvanta-1.2.0.run"}},
        OutcomeCase{"VerificationFailsBackground",
                    [](Updates& fixture) {
                      fixture.updater().script_check(std::optional(SimUpdater::offer("1.2.0")));
                      fixture.updater().script_download(make_error("the package's signature does not match"));
                    },
                    false,
                    "[updates] download failed: the package's signature does not match\n",
                    {},
                    std::nullopt,
                    false,
                    {"build", "check", "download 1.2.0 https://updates.test/corvanta-1.2.0.run"}},
        // Downloaded and verified: kept, offered in the menu, and announced also in the background.
        OutcomeCase{"DownloadedInteractive",
                    [](Updates& fixture) {
                      fixture.updater().script_check(std::optional(SimUpdater::offer("1.2.0")));
                      fixture.updater().script_download(package);
                    },
                    true,
                    "",
                    {ready_120},
                    "1.2.0",
                    true,
                    {"build", "check", "download 1.2.0 https://updates.test/corvanta-1.2.0.run"}},
        OutcomeCase{"DownloadedBackground",
                    [](Updates& fixture) {
                      fixture.updater().script_check(std::optional(SimUpdater::offer("1.2.0")));
                      fixture.updater().script_download(package);
                    },
                    false,
                    "",
                    {ready_120},
                    "1.2.0",
                    true,
                    {"build", "check", "download 1.2.0 https://updates.test/corvanta-1.2.0.run"}}),
    [](const auto& row) { return std::string(row.param.name); });

// A failed download leaves the record empty, so the next background run downloads again; the
// second scripted download succeeds and 1.2.0 is stored after two download calls.
TEST_F(Updates, AFailedDownloadIsTriedAgainByTheNextRun) {
  updater().script_check(std::optional(SimUpdater::offer("1.2.0")));
  updater().script_download(make_error("Download request failed with status: 404 Not Found"));
  updater().script_download(package);
  (void)run_check(false);
  EXPECT_FALSE(pending_update_version(*app));
  (void)run_check(false);
  EXPECT_EQ(pending_update_version(*app), "1.2.0");
  EXPECT_EQ(updater().count("download"), 2u);
}

// The loop waits 30 s before its first check and then six hours measured from the end of each
// check. With a five-minute check, the second check comes at 30 s + 5 min + 6 h. The 1 ms steps
// put each deadline just out of reach and then just reached.
TEST_F(Updates, TheLoopChecksAfter30SecondsThenSixHoursAfterEachCheckEnds) {
  // The check takes five minutes on the clock.
  updater().script_check(std::optional<platform::OfferedUpdate>(), 5min);
  sim->advance(30s - 1ms);
  ASSERT_TRUE(sim->settle(1));
  EXPECT_EQ(updater().count("check"), 0u);
  sim->advance(1ms);
  // Once the deadline is reached, the thread is parked inside the five-minute check, so the check
  // is already counted.
  ASSERT_TRUE(sim->settle(1));  // now inside the check
  EXPECT_EQ(updater().count("check"), 1u);
  // The check's five minutes pass and it returns with no offer; the thread goes back to sleep.
  sim->advance(5min);
  ASSERT_TRUE(sim->settle(1));  // asleep for six hours
  sim->advance(6h - 1ms);
  ASSERT_TRUE(sim->settle(1));
  EXPECT_EQ(updater().count("check"), 1u);
  sim->advance(1ms);
  ASSERT_TRUE(sim->settle(1));
  EXPECT_EQ(updater().count("check"), 2u);
  // 6 h 5 min after the first check started.
  EXPECT_EQ(sim->now(), 30s + 6h + 5min);
  // The background runs say nothing.
  EXPECT_TRUE(notices().empty());
}

// Text from the update host is logged with line breaks and escape characters written out as \n and
// \x1b. It is cut to a bounded length ending in "...", so it cannot forge a second log line or run
// on.
TEST_F(Updates, WhatTheUpdateHostSentStaysOnOneBoundedLine) {
  // An error carrying the feed's text: a forged line and an escape sequence in a long version.
  updater().script_check(make_error(
      "the release version is not a semantic version: 1\n[updates] forged\x1b[2K" + std::string(5000, '9')));
  const std::string written = run_check(false);
  // The only newline allowed is the one that ends the log line.
  ASSERT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
  EXPECT_TRUE(
      written.starts_with("[updates] check failed: the release version is not a semantic version: "
                          "1\\n[updates] forged\\x1b[2K999"))
      << written;
  EXPECT_TRUE(written.ends_with("999...\n")) << written;
  // The 5000 nines are cut, keeping the whole line under 1100 bytes.
  EXPECT_LT(written.size(), 1100u);
}

TEST_F(Updates, TwoOverlappingRunsBothDownloadAndTheNewerStays) {
  // The background run's check takes a minute; meanwhile the user asks, and that run finishes first with
  // a newer version. The background run's older download is dropped without a notice.
  auto v121 = SimUpdater::offer("1.2.1");
  updater().script_check(std::optional(SimUpdater::offer("1.2.0")), 1min);
  updater().script_check(std::optional(v121));
  updater().script_download(package);
  // At 30 s the background run starts its check, which is scripted to block for one simulated
  // minute.
  sim->advance(30s);
  ASSERT_TRUE(sim->settle(1));
  ASSERT_EQ(updater().count("check"), 1u);
  (void)run_check(true);
  EXPECT_EQ(pending_update_version(*app), "1.2.1");
  sim->advance(1min);
  ASSERT_TRUE(sim->settle(1));
  EXPECT_EQ(updater().count("download"), 2u);
  EXPECT_EQ(pending_update_version(*app), "1.2.1");
  const Notice ready_121{"Update ready",
                         "Corvanta 1.2.1 is ready. Choose Restart to update in the tray menu."};
  EXPECT_EQ(notices(), (std::vector<Notice>{ready_121}));
}

// The reverse order: the on-demand run sits in its one-minute check while the background run
// stores and announces 1.2.1. When the on-demand run's 1.2.0 turns out older than what waits, it
// still answers with the waiting 1.2.1.
TEST_F(Updates, AnOverlappingOnDemandRunThatFindsANewerOneWaitingSaysSo) {
  // The on-demand run is slow and offers 1.2.0; the background run stores 1.2.1 meanwhile.
  updater().script_check(std::optional(SimUpdater::offer("1.2.0")), 1min);
  updater().script_check(std::optional(SimUpdater::offer("1.2.1")));
  updater().script_download(package);
  // Queues the on-demand run as the tray would; run_tasks starts it, and it blocks in its
  // one-minute check, taking the first scripted answer.
  start_update_check(*app);
  sim->run_tasks();
  ASSERT_EQ(updater().count("check"), 1u);
  sim->advance(30s);
  // settle(2) waits for both threads, the blocked worker and the background loop, to park. By then
  // the background run has finished its 30 s check and stored 1.2.1.
  ASSERT_TRUE(sim->settle(2));
  EXPECT_EQ(pending_update_version(*app), "1.2.1");
  sim->advance(1min);
  // After the minute the on-demand run resumes; run_tasks and settle let it finish its download
  // and notice before the counts are read.
  sim->run_tasks();
  ASSERT_TRUE(sim->settle(1));
  EXPECT_EQ(updater().count("download"), 2u);
  EXPECT_EQ(pending_update_version(*app), "1.2.1");
  const Notice ready_121{"Update ready",
                         "Corvanta 1.2.1 is ready. Choose Restart to update in the tray menu."};
  // The background run's notice, then the on-demand run's answer: the newer one waits.
  EXPECT_EQ(notices(), (std::vector<Notice>{ready_121, ready_121}));
}

// --- Installation ----------------------------------------------------------------------------------------

TEST_F(Updates, InstallingTakesTheUpdateOnceAndRestarts) {
  // take() empties the record on the first install, so the second call finds nothing. This gives
  // one build, one install with the version and the package size, a restart, and no output or
  // notice.
  hold("1.2.0");
  ::testing::internal::CaptureStderr();
  install_pending_update(*app);
  install_pending_update(*app);  // chosen twice quickly: nothing is left the second time
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(updater().calls(), (std::vector<std::string>{"build", "install 1.2.0 10"}));
  EXPECT_FALSE(pending_update_version(*app));
  EXPECT_TRUE(sim->restarted());
  EXPECT_TRUE(notices().empty());
}

TEST_F(Updates, AFailedInstallationIsReportedAndTheUpdateDropped) {
  hold("1.2.0");
  // The update was already taken before the install failed, so it is gone. The failure is logged
  // and shown as a notice, no restart happens, and only a later check can bring the update back.
  updater().script_install(make_error("cannot start the installer: Permission denied"));
  ::testing::internal::CaptureStderr();
  install_pending_update(*app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[updates] install failed: cannot start the installer: Permission denied\n");
  EXPECT_EQ(notices(), (std::vector<Notice>{install_failed}));
  EXPECT_FALSE(pending_update_version(*app));
  EXPECT_FALSE(sim->restarted());
  // A second choice does nothing; the next check downloads again.
  install_pending_update(*app);
  EXPECT_EQ(updater().count("install"), 1u);
  EXPECT_EQ(notices().size(), 1u);
}

TEST_F(Updates, NothingPendingInstallsNothing) {
  ::testing::internal::CaptureStderr();
  // With the record empty, nothing calls the updater service, logs, notifies or restarts.
  install_pending_update(*app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(updater().calls().empty());
  EXPECT_TRUE(notices().empty());
  EXPECT_FALSE(sim->restarted());
}

// --- The tray's update items -----------------------------------------------------------------------------

TEST_F(Updates, CheckForUpdatesStartsATaskAndReturnsAtOnce) {
  // Choosing the item only queues a task; the feed is untouched until a worker runs it.
  sim->tray_menu_pick("main-tray", "check-updates");
  // Nothing has asked the feed yet: the check waits for a worker.
  EXPECT_EQ(sim->pending_tasks(), 1u);
  EXPECT_TRUE(updater().calls().empty());
  sim->run_tasks();
  EXPECT_EQ(updater().calls(), (std::vector<std::string>{"build", "check"}));
  EXPECT_EQ(notices(), (std::vector<Notice>{up_to_date}));
}

// Repeated picks are not merged: each queues its own task and each task makes its own check.
TEST_F(Updates, CheckForUpdatesTwiceStartsTwoChecks) {
  sim->tray_menu_pick("main-tray", "check-updates");
  sim->tray_menu_pick("main-tray", "check-updates");
  EXPECT_EQ(sim->pending_tasks(), 2u);
  sim->run_tasks();
  EXPECT_EQ(updater().count("check"), 2u);
}

// After a download the restart item names the version. Choosing it installs inside the menu
// handler itself: by the time tray_menu_pick returns, the install and restart have happened and no
// task is queued.
TEST_F(Updates, TheRestartItemInstallsInsideTheHandler) {
  updater().script_check(std::optional(SimUpdater::offer("1.2.0")));
  updater().script_download(package);
  sim->tray_menu_pick("main-tray", "check-updates");
  sim->run_tasks();
  ASSERT_EQ(pending_update_version(*app), "1.2.0");
  ASSERT_EQ(restart_item(), restart_offering("1.2.0"));
  sim->tray_menu_pick("main-tray", "restart-update");
  EXPECT_EQ(updater().count("install 1.2.0"), 1u);
  EXPECT_TRUE(sim->restarted());
  EXPECT_EQ(sim->pending_tasks(), 0u);
}

TEST_F(Updates, TheRestartItemWithNothingPendingDoesNothing) {
  ::testing::internal::CaptureStderr();
  sim->tray_menu_pick("main-tray", "restart-update");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(updater().calls().empty());
  EXPECT_TRUE(notices().empty());
  EXPECT_FALSE(sim->restarted());
}

// --- Setup -----------------------------------------------------------------------------------------------

TEST_F(Updates, SetupStartsTheUpdateThreadWithTheUpdater) {
  // Setup leaves the update thread as the one sleeper. After 30 s it builds an updater and checks
  // once.
  EXPECT_TRUE(app->updater());
  EXPECT_EQ(sim->sleepers(), 1u);
  sim->advance(30s);
  ASSERT_TRUE(sim->settle(1));
  EXPECT_EQ(updater().calls(), (std::vector<std::string>{"build", "check"}));
}

class NoUpdater : public testing::ShellTest {};

TEST_F(NoUpdater, WithoutTheUpdaterEntryThereIsNoUpdateThread) {
  // With the entry removed there is no updater, no record and no thread. A full simulated day
  // produces no sleeper and no call to the updater service.
  auto context = testing::built_in_context();
  context.settings.plugins.erase("updater");
  start(std::move(context));
  EXPECT_FALSE(app->updater());
  EXPECT_FALSE(app->state<PendingUpdate>());
  sim->advance(24h);
  sim->drain();
  EXPECT_EQ(sim->sleepers(), 0u);
  EXPECT_TRUE(sim->updater().calls().empty());
}

}  // namespace
}  // namespace corvanta::shell

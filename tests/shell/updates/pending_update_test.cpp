/*
 * Tests the record that holds one downloaded update, and the way start-up registers the updater
 * service and that record. The first test drives PendingUpdate directly. store_if_newer keeps a
 * newer version in place of an older one, version() reads without consuming, and take() hands the
 * update out once and leaves the record empty. The UpdaterSetup fixture builds and runs the app
 * with a RecordingUpdaters factory injected into the builder, so each test can see which "updater"
 * settings value reached the factory and whether the PendingUpdate state exists. The Notices tests
 * check show_notification against the simulated backend's notification log.
 */
#include "src/updates/pending_update.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/shell/shell_fixture.h"

namespace corvanta::shell {
namespace {

using testing::Json;
using testing::Op;

// Sets only the offered version and the package bytes. The default three-byte package serves
// callers that care only about the version; the first test passes {9} on its second store so the
// taken package shows which update stayed.
DownloadedUpdate downloaded(std::string version, platform::RawBytes package = {1, 2, 3}) {
  DownloadedUpdate update;
  update.offered.version = std::move(version);
  update.package = std::move(package);
  return update;
}

TEST(PendingUpdateRecord, HoldsOneUpdateUntilItIsTaken) {
  PendingUpdate pending;
  EXPECT_EQ(pending.version(), std::nullopt);
  // An empty record answers take() with a falsy value rather than an error, which is what a
  // repeated install request relies on.
  EXPECT_FALSE(pending.take());

  (void)pending.store_if_newer(downloaded("1.2.0"));
  EXPECT_EQ(pending.version(), "1.2.0");
  EXPECT_EQ(pending.version(), "1.2.0");  // reading leaves it in place
  (void)pending.store_if_newer(downloaded("1.3.0", {9}));
  EXPECT_EQ(pending.version(), "1.3.0");

  auto taken = pending.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->offered.version, "1.3.0");
  // Comparing the package, not just the version string, proves the whole update from the second
  // store is what was kept.
  EXPECT_EQ(taken->package, platform::RawBytes{9});
  // take() moves the update out and empties the record, so the next take() below gets nothing.
  EXPECT_EQ(pending.version(), std::nullopt);
  EXPECT_FALSE(pending.take());
}

// An updater service that records what it was built from.
struct RecordingUpdaters {
  // Every value the factory was called with, in call order; a configured start must leave exactly
  // one entry, equal to the settings entry unchanged.
  std::vector<Json> settings;
  // When set, the factory still records the settings, then fails with this text instead of
  // returning a service.
  std::optional<std::string> refuse;

  platform::UpdaterFactory factory() {
    // The lambda captures this, so the RecordingUpdaters must outlive the app. In UpdaterSetup,
    // updaters is declared before app and is therefore destroyed after it.
    return [this](platform::App&, const Json& value) -> Result<std::shared_ptr<platform::UpdaterService>> {
      settings.push_back(value);
      // The settings are pushed before this check, so a refused registration still shows up in
      // settings.
      if (refuse) return make_error(*refuse);
      return std::shared_ptr<platform::UpdaterService>(std::make_shared<Service>());
    };
  }

  // Its build() always fails; these tests only need a service object to exist, never an updater
  // from it.
  struct Service final : platform::UpdaterService {
    Result<std::unique_ptr<platform::Updater>> build() override { return make_error("not in this test"); }
  };
};

class UpdaterSetup : public ::testing::Test {
 protected:
  // Builds and runs the application as start-up does, with the given "updater" entry (none: no entry).
  Result<int> start(std::optional<Json> entry, bool remove_all_plugins = false) {
    auto context = testing::built_in_context();
    // The built-in context carries its own "updater" entry, removed here so the parameter alone
    // decides. remove_all_plugins runs after the entry is added, so it also clears that entry.
    context.settings.plugins.erase("updater");
    if (entry) context.settings.plugins["updater"] = *entry;
    if (remove_all_plugins) context.settings.plugins.clear();
    auto builder = make_app_builder({"corvanta-desktop"}, "/home/user");
    // Replaces the backend's own updater with the recording one; tests that want the backend's
    // updater call build_app instead.
    builder.updater_factory(updaters.factory());
    auto built = builder.build(std::move(context), sim);
    // Only a failure to build returns here, with app still empty; a refused registration comes
    // later, from run.
    if (!built) return std::move(built).take_error();
    app.emplace(std::move(built).value());
    // Running executes the setup hooks, where the updater factory is called. Its error comes back
    // as this Result with app already set, which lets the refusal test read app->state afterwards.
    return platform::run(*app);
  }

  RecordingUpdaters updaters;
  // Shared with the built app, so tests can read its windows, ops and simulated updater through
  // this pointer.
  std::shared_ptr<platform::sim::SimBackend> sim = std::make_shared<platform::sim::SimBackend>();
  std::optional<platform::App> app;
};

// One start-up row: the "updater" entry to install, or none, and whether an updater and a
// PendingUpdate record should exist.
struct EntryCase {
  const char* name;
  std::optional<Json> entry;
  bool configured;
};

// Lets gtest print a row by its name in failure messages.
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class UpdaterEntry : public UpdaterSetup, public ::testing::WithParamInterface<EntryCase> {};

// Every present value under the key counts as configured, even null, an empty object or an empty
// string; only a missing key leaves the updater, its record and the factory call out.
TEST_P(UpdaterEntry, OnlyTheKeyDecides) {
  ASSERT_TRUE(start(GetParam().entry));
  EXPECT_EQ(updater_configured(*app), GetParam().configured);
  EXPECT_EQ(app->updater() != nullptr, GetParam().configured);
  EXPECT_EQ(app->state<PendingUpdate>() != nullptr, GetParam().configured);
  if (GetParam().configured) {
    // Registered once, from the entry as it stands.
    EXPECT_EQ(updaters.settings, std::vector<Json>{*GetParam().entry});
  } else {
    EXPECT_TRUE(updaters.settings.empty());
  }
  // Nothing is pending at start, with or without the record.
  EXPECT_EQ(pending_update_version(*app), std::nullopt);
  // The main window is created whether or not an updater was set up.
  ASSERT_NE(sim->window("main"), nullptr);
}

// The last argument names each generated test after the row's name field.
INSTANTIATE_TEST_SUITE_P(
    Setup, UpdaterEntry,
    ::testing::Values(EntryCase{"built_in", testing::built_in_context().settings.plugins.at("updater"), true},
                      EntryCase{"null_value", Json(nullptr), true},
                      EntryCase{"empty_object", Json::object(), true},
                      EntryCase{"empty_text", Json(""), true}, EntryCase{"no_entry", std::nullopt, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Clearing the whole plugins map behaves like a missing "updater" key: no updater and no record.
TEST_F(UpdaterSetup, NoPluginSettingsAtAllMeansNoUpdater) {
  ASSERT_TRUE(start(std::nullopt, /*remove_all_plugins=*/true));
  EXPECT_FALSE(updater_configured(*app));
  EXPECT_EQ(app->state<PendingUpdate>(), nullptr);
  EXPECT_EQ(pending_update_version(*app), std::nullopt);
}

// Keys that differ from "updater" by case, surrounding spaces, a missing letter or a plural do not
// count. updater_configured answers from the built app, so this test does not run it.
TEST_F(UpdaterSetup, TheKeyIsMatchedExactly) {
  auto context = testing::built_in_context();
  context.settings.plugins.erase("updater");
  for (const char* near : {"Updater", "updater ", "update", "updaters", " updater"}) {
    context.settings.plugins[near] = Json::object();
  }
  auto built = build_app(std::move(context), sim);
  ASSERT_TRUE(built);
  EXPECT_FALSE(updater_configured(*built));
}

// pending_update_version reads through the same PendingUpdate object that app->state returns, so
// storing and taking through the pointer shows at once.
TEST_F(UpdaterSetup, AVersionIsReadFromTheRecordUntilItIsTaken) {
  ASSERT_TRUE(start(Json::object()));
  auto pending = app->state<PendingUpdate>();
  ASSERT_TRUE(pending);
  (void)pending->store_if_newer(downloaded("1.2.0"));
  EXPECT_EQ(pending_update_version(*app), "1.2.0");
  EXPECT_EQ(pending_update_version(*app), "1.2.0");
  ASSERT_TRUE(pending->take());
  EXPECT_EQ(pending_update_version(*app), std::nullopt);
}

// The factory's refusal text reaches run wrapped in two prefixes. Setup stops there: no
// PendingUpdate record, and no window or tray operation is ever issued.
TEST_F(UpdaterSetup, ARefusedRegistrationEndsSetupBeforeTheMainWindow) {
  updaters.refuse = "the update endpoint is not https";
  auto code = start(Json::object());
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(),
            "Failed to setup app: error encountered during setup hook: the update endpoint is not https");
  EXPECT_EQ(app->state<PendingUpdate>(), nullptr);
  EXPECT_TRUE(sim->ops("window.").empty());
  EXPECT_TRUE(sim->ops("tray.").empty());
}

// With no updater_factory on the builder, the backend's simulated updater is registered. One
// build() call shows up in its call log, and the record is created as well.
TEST_F(UpdaterSetup, WithoutAFactoryOfItsOwnTheBackendsUpdaterRegisters) {
  auto built = build_app(testing::built_in_context(), sim);
  ASSERT_TRUE(built);
  app.emplace(std::move(built).value());
  ASSERT_TRUE(platform::run(*app));
  ASSERT_TRUE(app->updater());
  EXPECT_TRUE(app->updater()->build());
  EXPECT_EQ(sim->updater().count("build"), 1u);
  EXPECT_TRUE(app->state<PendingUpdate>());
}

// --- Update notices ---------------------------------------------------------------------------------------

class Notices : public testing::ShellTest {
 protected:
  // Ops are cleared after start, so each test sees only the operations its own notice caused.
  void SetUp() override {
    start();
    sim->clear_ops();
  }
};

// The notice goes out under the app's identifier with a title and body and no activation handler,
// so clicking it produces no window operation.
TEST_F(Notices, CarryTitleAndBodyOnly) {
  show_notification(*app, "Update ready", "Restart Corvanta to install version 1.2.0.");
  ASSERT_EQ(sim->notifications().size(), 1u);
  const auto shown = sim->notifications().at(0);
  EXPECT_EQ(shown.identifier, "com.corvanta.workspace");
  EXPECT_EQ(shown.request.title, "Update ready");
  EXPECT_EQ(shown.request.body, "Restart Corvanta to install version 1.2.0.");
  EXPECT_FALSE(shown.request.on_activate);
  // A click on it changes nothing.
  sim->click_notification(0);
  sim->drain();
  EXPECT_TRUE(sim->ops("window.").empty());
}

TEST_F(Notices, AFailureLeavesNoTrace) {
  // Makes the next notification.show fail with this text. The op is still logged, but nothing is
  // added to the shown list and the app does not exit.
  sim->fail("notification.show", "no notification server");
  show_notification(*app, "Update failed", "Try again later.");
  EXPECT_TRUE(sim->notifications().empty());
  EXPECT_EQ(sim->ops(),
            (std::vector<Op>{{"notification.show", "com.corvanta.workspace", "Update failed", true}}));
  EXPECT_FALSE(sim->exited());
}

TEST_F(Notices, AreShownFromAWorkerThread) {
  // The app handle is copied into the task, which show_notification runs on a worker; run_tasks
  // reports one task run, and the notice is shown from there.
  app->spawn([handle = *app] { show_notification(handle, "Up to date", "You have the latest version."); });
  EXPECT_EQ(sim->run_tasks(), 1u);
  ASSERT_EQ(sim->notifications().size(), 1u);
  EXPECT_EQ(sim->notifications()[0].request.title, "Up to date");
}

}  // namespace
}  // namespace corvanta::shell

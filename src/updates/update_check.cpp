#include "src/updates/update_check.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "platform/web/printable.h"
#include "src/app/startup.h"
#include "src/tray/tray_menu.h"
#include "src/updates/pending_update.h"

namespace corvanta::shell {
namespace {

// The longest error text written: the feed's texts may be in it.
constexpr std::size_t max_reported_error = 1024;

// One line each, whole, so that lines of overlapping runs never interleave; what came from the update
// host (line breaks, control characters) is escaped so it cannot break or forge a line.
void report(const char* what, const std::string& error) {
  const std::string line =
      std::string("[updates] ") + what + " failed: " + web::printable(error, max_reported_error) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string ready_body(const std::string& version) {
  return "Corvanta " + version + " is ready. Choose Restart to update in the tray menu.";
}

void check_failed(const platform::App& app, bool interactive, const std::string& error) {
  report("check", error);
  if (interactive)
    show_notification(app, "Couldn't check for updates", "Check your connection and try again.");
}

}  // namespace

void check_for_updates(platform::App app, bool interactive) {
  if (auto waiting = pending_update_version(app)) {
    if (interactive) show_notification(app, "Update ready", ready_body(*waiting));
    return;
  }

  auto service = app.updater();
  if (!service) return check_failed(app, interactive, "the updater is not registered");
  auto built = service->build();
  if (!built) return check_failed(app, interactive, built.error());
  std::unique_ptr<platform::Updater> updater = std::move(built).value();

  auto checked = updater->check();
  if (!checked) return check_failed(app, interactive, checked.error());
  if (!checked->has_value()) {
    if (interactive) show_notification(app, "You're up to date", "This is the latest version of Corvanta.");
    return;
  }
  platform::OfferedUpdate offered = std::move(**checked);

  auto package = updater->download(offered);
  updater.reset();
  if (!package) {
    report("download", package.error());
    if (interactive)
      show_notification(app, "Update failed", "The update couldn't be downloaded. Try again later.");
    return;
  }

  // Copied before the store: the record's lock is not held for the menu and the notice.
  const std::string version = offered.version;
  if (auto pending = app.state<PendingUpdate>()) {
    // A run that overlapped this one may have stored the same or a newer version: that one stays, and
    // this run ends as if it had found it waiting.
    if (!pending->store_if_newer(DownloadedUpdate{std::move(offered), std::move(package).value()})) {
      if (auto waiting = pending->version(); waiting && interactive)
        show_notification(app, "Update ready", ready_body(*waiting));
      return;
    }
  }
  refresh_tray_menu(app);
  show_notification(app, "Update ready", ready_body(version));
}

void start_update_check(const platform::App& app) {
  Status started = app.start_thread([handle = app] { check_for_updates(handle, true); });
  if (!started) check_failed(app, true, started.error());
}

void run_update_loop(platform::App app) {
  app.sleep_for(first_update_check_delay);
  for (;;) {
    check_for_updates(app, false);
    app.sleep_for(update_check_interval);
  }
}

void start_update_thread(const platform::App& app) {
  try {
    std::thread([app]() mutable { run_update_loop(std::move(app)); }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
    std::fflush(stderr);
    std::exit(startup_failure_exit_code);
  }
}

void install_pending_update(platform::App app) {
  auto pending = app.state<PendingUpdate>();
  if (!pending) return;
  auto update = pending->take();
  if (!update) return;

  Status installed;
  if (auto service = app.updater()) {
    auto built = service->build();
    if (built)
      installed = built.value()->install(update->offered, update->package);
    else
      installed = std::move(built).take_error();
  } else {
    installed = make_error("the updater is not registered");
  }
  // The package is released here, whatever the outcome.
  update.reset();

  if (installed) {
    app.restart();
    return;
  }
  report("install", installed.error());
  show_notification(app, "Update failed", "The update couldn't be installed. Try again later.");
}

}  // namespace corvanta::shell

#pragma once
// The update check and download (on demand and in the background), and the installation of the update
// that waits in PendingUpdate.

#include <chrono>

#include "platform/app.h"

namespace corvanta::shell {

inline constexpr std::chrono::seconds first_update_check_delay{30};
// Counted from the end of a check, so a slow check postpones the next one.
inline constexpr std::chrono::seconds update_check_interval{21600};

// One run: stops when an update already waits; otherwise checks the feed, downloads and verifies a newer
// version, keeps it pending, rebuilds the tray menu and says "Update ready". Failures go to standard
// error; `interactive` runs also tell the user about them and about being up to date. Any thread but the
// main one (it waits for the notification service and the menu).
void check_for_updates(platform::App app, bool interactive);

// The tray's "check-updates": one interactive run on a thread of its own, not waited for, so that neither
// the main thread nor a worker the page's commands need is held while the update host answers. A thread
// that cannot start is a failed check. Any thread.
void start_update_check(const platform::App& app);

// The update thread's body: the first check after 30 s, then one every six hours. Never returns.
[[noreturn]] void run_update_loop(platform::App app);

// Setup: the update thread, detached. A thread that cannot start ends the process with 101.
void start_update_thread(const platform::App& app);

// Takes the pending update out and installs it; a successful installation ends the process. On failure
// the update is dropped and the user told. Main thread (the tray's "restart-update").
void install_pending_update(platform::App app);

}  // namespace corvanta::shell

#pragma once
// The simulated backend: deterministic and headless. The test is the user, the page and the system:
// it drains the main-thread queue, runs worker tasks, advances the clock, and reads back every
// platform operation in the order it happened.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/page_document.h"
#include "platform/sim/sim_updater.h"

namespace corvanta::platform::sim {

// One recorded platform operation, e.g. {"window.show", "main", ""} or {"tray.tooltip", "main-tray",
// "Corvanta (3 unread)"}. An operation made to fail by SimBackend::fail() is still recorded, with
// `failed` set, so {"window.show", "main", ""} does not compare equal to the failed attempt.
struct Op {
  std::string name;
  std::string target;
  std::string detail;
  bool failed = false;
  bool operator==(const Op&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Op& op);

struct SimWindow {
  WindowOptions options;
  std::optional<web::Url> url;      // committed address
  std::optional<web::Url> loading;  // a load that started and has not committed
  PageDocument document;            // what the page messages are checked against
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::optional<AttentionType> attention;
  std::optional<Image> overlay;
  std::optional<std::uint32_t> overlay_count;  // what the launcher entry shows
  std::vector<std::string> delivered;          // messages handed to the page, in order
};

struct SimTray {
  TrayIconOptions options;
};

struct SimNotification {
  std::string identifier;
  NativeNotification request;
};

// Recorded operations (name: target, detail):
//   window.create: label, start href          window.destroy/show/hide/unminimize/focus: label, ""
//   window.navigate: label, href               window.attention: label, critical|informational|none
//   window.overlay: label, none|WxH            page.deliver: label, the message
//   window_state.restore/save: label, enabled flags joined by ','
//   image.check: "", WxH                       menu.<op>: "", ""
//   tray.create: id, ""                        tray.tooltip: id, text|none
//   tray.menu: id, top-level item ids joined by ',' | none
//   tray.menu_shown: id, same as tray.menu (the desktop opened the menu after tray_click)
//   scheme.register: scheme, identifier        notification.show: identifier, title
//   notification.permission: "", answer       notification.request_permission: "", answer
//   opener.open: "", url                       autostart.query: "", ""
//   autostart.set: "", on|off then the args   single_instance.acquire: identifier, cwd then the args
//   app.exit: "", code                         app.restart: "", ""
//   app.thread: "", "" (App::start_thread)
// Queries (window_url, primary_monitor) and the test's own calls are not recorded.
// Once exit() or restart() ran, posts are refused and what was still queued is dropped, as the real loop
// ends there. sleep_for() on the main thread returns at once: the test thread drives the clock.
class SimBackend : public Backend {
 public:
  SimBackend();
  ~SimBackend() override;

  // --- The test as the system -------------------------------------------------------------------------
  // Operation names that fail from now on (e.g. "window.create", "tray.create", "menu.item",
  // "notification.show", "opener.open"), with the error text they return. The operation is still
  // recorded (Op::failed) and has no effect.
  void fail(std::string op, std::string error = "simulated failure");
  void clear_failures();
  void set_primary_monitor(std::optional<Monitor> monitor);
  // As if another launch of the program happened (delivered on the main thread at the next drain).
  void second_launch(std::vector<std::string> args, std::string working_directory);
  // What acquire_single_instance answers: false makes this process the second launch.
  void set_primary_instance(bool primary);
  void set_autostart_enabled(Result<bool> enabled);
  void set_notification_permission(std::string state);
  // The simulated updater service's script and record (the service reads the configuration's entry
  // as present and takes everything else from here).
  SimUpdater& updater() { return *m_updater; }

  // --- The test as the event loop and the clock ---------------------------------------------------------
  // Runs posted main-thread work (FIFO) until the queue is empty, work posted meanwhile included;
  // returns how many ran. Nothing runs once the loop has exited.
  std::size_t drain();
  // Runs spawned worker tasks FIFO, one at a time, each on a fresh thread, while the calling (main)
  // thread serves the main queue, so a task may post and wait for the answer. Returns how many
  // finished. A task that blocks in sleep_for() is left running (it finishes at a later call, after
  // advance()), and this returns at once so the test can move the clock.
  std::size_t run_tasks();
  std::size_t pending_posts() const;
  std::size_t pending_tasks() const;
  // Advances the virtual clock; sleepers whose deadline has passed are released.
  void advance(std::chrono::milliseconds by);
  // Serves the main queue (as the event loop would) until at least `sleepers` threads are blocked in
  // sleep_for() and nothing is posted; for threads of the shell's own, such as a background loop.
  // False when that did not happen within a few real seconds (a broken test fails, not hangs).
  bool settle(std::size_t sleepers);
  std::chrono::milliseconds now() const;
  // Number of threads currently blocked in sleep_for() (released sleepers no longer count).
  std::size_t sleepers() const;
  // True after exit() or restart(); exit_code() is set by exit() only.
  bool exited() const;
  std::optional<int> exit_code() const;
  bool restarted() const;

  // --- The test as the page -------------------------------------------------------------------------------
  // Sends a page message from the top frame of the window (origin = its committed URL). With
  // page_message_from the origin is given instead; nullopt is a sub-frame the engine cannot vouch for.
  // Nothing happens for a label with no window.
  void page_message(const std::string& label, const std::string& message);
  // A message from a top-frame document that reports `href` as its own address (a replaced page reports
  // its old one): dropped, as the real backend drops it, unless it is the committed document.
  void page_message_as(const std::string& label, const std::string& href, const std::string& message);
  void page_message_from(const std::string& label, std::optional<web::Url> origin,
                         const std::string& message);
  // Convenience: calls a command as the page would and returns the call id; the answer arrives in
  // delivered messages (see reply_for).
  std::uint64_t invoke(const std::string& label, const std::string& command, const Json& args);
  // As invoke(), from a page at `page_url` (throws std::invalid_argument when it does not parse).
  std::uint64_t invoke_from(const std::string& label, const std::string& page_url, const std::string& command,
                            const Json& args);
  // The reply message for a call id, if it has arrived: {"kind":"reply","id":..,"ok":..,"value":..}.
  std::optional<Json> reply_for(const std::string& label, std::uint64_t id) const;
  // Number of replies delivered for a call id (must never exceed 1).
  std::size_t reply_count(const std::string& label, std::uint64_t id) const;
  // Events delivered to a window's page: {"kind":"event","event":..,"payload":..}.
  std::vector<Json> events_for(const std::string& label) const;
  // The page's own navigation: runs the navigation hook; when it allows, reports page-load Started,
  // commits a new document at the address and reports Finished. Returns the hook's answer. Throws
  // std::invalid_argument when an address does not parse.
  bool page_navigates(const std::string& label, const std::string& url);
  // The same load in steps. page_starts_load runs the hook and, when it allows, reports Started; the
  // page on screen stays the committed one until page_load_commits (a new document, then Finished).
  // page_load_redirects runs the hook on the redirect's target and, when it refuses, stops the load
  // (the page stays; nothing more is reported). page_load_ends_uncommitted ends the load without a new
  // document (stopped, answered 204, turned into a download) and reports Finished for the page that
  // stayed. Each returns the hook's answer where there is one; without a load in progress nothing happens.
  bool page_starts_load(const std::string& label, const std::string& url);
  bool page_load_redirects(const std::string& label, const std::string& url);
  void page_load_commits(const std::string& label);
  void page_load_ends_uncommitted(const std::string& label);
  void page_requests_window(const std::string& label, const std::string& url, WindowFeatures features = {});
  // Loads the window's current address anew (page-load Started, a new document, Finished).
  void finish_load(const std::string& label);

  // --- The test as the user --------------------------------------------------------------------------------
  // Asks the host; when it does not prevent the close, the window is destroyed (as destroy_window).
  void user_closes(const std::string& label);
  void user_minimizes(const std::string& label);
  // A release of the button over the icon. The desktop then opens the tray's menu ("tray.menu_shown")
  // for the right button, and for the left one when the tray asks for its menu on a left click.
  void tray_click(const std::string& tray_id, MouseButton button);
  void tray_menu_pick(const std::string& tray_id, const std::string& item_id);
  // Clicks the n-th notification shown (0-based); runs its activation callback on the calling thread.
  void click_notification(std::size_t index);

  // --- What happened ---------------------------------------------------------------------------------------
  std::vector<Op> ops() const;
  void clear_ops();
  // Ops whose name starts with the prefix.
  std::vector<Op> ops(std::string_view prefix) const;
  const SimWindow* window(const std::string& label) const;
  const SimTray* tray(const std::string& id) const;
  std::vector<SimNotification> notifications() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> registered_schemes() const;
  bool autostart() const;

  // --- Backend ---------------------------------------------------------------------------------------------
  void attach(BackendHost* host, const AppContext& context) override;
  bool is_main_thread() const override;
  Status post(std::function<void()> task) override;
  Result<int> run_loop() override;
  void exit(int code) override;
  void restart() override;
  void spawn(std::function<void()> task) override;
  // Queued with the worker tasks (run_tasks() runs them, each on a fresh thread), and recorded as
  // "app.thread".
  Status start_thread(std::function<void()> task) override;
  void sleep_for(std::chrono::milliseconds duration) override;
  Result<bool> acquire_single_instance(std::string_view identifier, const std::vector<std::string>& args,
                                       std::string_view working_directory) override;
  Status create_window(const WindowOptions& options, const PageScripts& scripts) override;
  Status destroy_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status unminimize_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  Status navigate_window(std::string_view label, const web::Url& url) override;
  Status request_attention(std::string_view label, std::optional<AttentionType> type) override;
  Status set_overlay_icon(std::string_view label, const std::optional<Image>& icon,
                          std::optional<std::uint32_t> count) override;
  Status deliver_to_page(std::string_view label, std::string_view message) override;
  std::optional<web::Url> window_url(std::string_view label) override;
  std::optional<Monitor> primary_monitor() override;
  Status restore_window_state(std::string_view label, const WindowStateFlags& flags) override;
  Status save_window_state(std::string_view label, const WindowStateFlags& flags) override;
  Status check_image(const Image& image) override;
  Status check_menu_op(std::string_view op) override;
  Status create_tray(const TrayIconOptions& options) override;
  Status set_tray_tooltip(std::string_view id, const std::optional<std::string>& tooltip) override;
  Status set_tray_menu(std::string_view id, const std::optional<Menu>& menu) override;
  Status register_scheme(std::string_view scheme, std::string_view identifier) override;
  Status show_notification(std::string_view identifier, const NativeNotification& request) override;
  Result<std::string> notification_permission() override;
  Result<std::string> request_notification_permission() override;
  Status open_url(std::string_view url) override;
  Result<bool> autostart_enabled() override;
  Status set_autostart(bool enabled, const std::vector<std::string>& args) override;
  UpdaterFactory updater_factory() override;

  // The page scripts the window was created with (empty for an unknown label).
  const PageScripts& scripts_of(const std::string& label) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::shared_ptr<SimUpdater> m_updater = std::make_shared<SimUpdater>();
};

// The SimBackend that make_default_backend() made last, while it lives.
std::shared_ptr<SimBackend> last_default_backend();

}  // namespace corvanta::platform::sim

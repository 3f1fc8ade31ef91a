#pragma once
// The native half of the platform. A backend turns native events into the plain calls of BackendHost and
// carries out the native operations below. Every call into a backend except post(), is_main_thread(),
// spawn(), sleep_for() and exit() is made on the main thread; each declaration says which threads may call
// it and whether it runs at once, is posted or waits.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace corvanta::platform {

// Implemented by the platform core; the backend calls each hook on the main thread, and each runs at once.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // The event loop has started.
  virtual void on_ready() = 0;
  // Top-level navigations only. False refuses the navigation.
  virtual bool on_navigation(std::string_view label, const web::Url& url) = 0;
  // Always refused by the core after the hook has run.
  virtual void on_new_window(std::string_view label, const web::Url& url, const WindowFeatures& features) = 0;
  virtual void on_page_load(std::string_view label, const web::Url& url, PageLoadStage stage) = 0;
  // A new document committed in the window's top frame (a load that starts and then is refused,
  // stopped, answered with 204 or turned into a download commits nothing): the old document's listeners
  // and call answers end here. Reported between the load's Started and Finished.
  virtual void on_page_committed(std::string_view label) = 0;
  // A message from page script of the committed document (a backend drops what a replaced document
  // sends late, using PageDocument). `origin` is the committed URL of the top frame, or for a sub-frame
  // the origin the engine vouches for; nullopt when the engine cannot say (such calls are refused).
  virtual void on_page_message(std::string_view label, const std::optional<web::Url>& origin,
                               std::string_view message) = 0;
  // The user asked to close the window. True when the close was prevented (the window stays).
  virtual bool on_close_requested(std::string_view label) = 0;
  virtual void on_destroyed(std::string_view label) = 0;
  virtual void on_tray_menu_item(std::string_view tray_id, std::string_view item_id) = 0;
  virtual void on_tray_icon_event(std::string_view tray_id, const TrayIconEvent& event) = 0;
  virtual void on_second_instance(std::vector<std::string> args, std::string working_directory) = 0;
};

// A notification as the backend shows it: the core has bound the click to the application.
struct NativeNotification {
  std::string title;
  std::string body;
  std::function<void()> on_activate;
  // Shown where the server shows images; without one the backend shows the app's icon.
  std::optional<Image> image;
};

struct PageScripts {
  // Injected at document start into the top frame of every page, in this order.
  std::vector<std::string_view> sources;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Once, before anything else: the host to report to, and the configuration (identifier, product name,
  // default window icon) the native side needs. The thread that made the backend: at once.
  virtual void attach(BackendHost* host, const AppContext& context) = 0;

  // Threads, loop, clock, worker pool.
  // Any thread: at once.
  virtual bool is_main_thread() const = 0;
  // Any thread: posted, FIFO onto the main thread; error when the loop has ended.
  virtual Status post(std::function<void()> task) = 0;
  // Main thread: runs until exit() (returns its code) or a fatal error.
  virtual Result<int> run_loop() = 0;
  // Whether run_loop() can run here at all (a display to show windows on). Asked while a running instance
  // is built, so that a platform without one fails the application's build. Main thread: at once.
  virtual Status check_can_run() { return {}; }
  // Any thread: at once on the main thread, posted from another.
  virtual void exit(int code) = 0;
  // Main thread: the loop ends, then the program starts again.
  virtual void restart() = 0;
  // Any thread: posted to the worker pool.
  virtual void spawn(std::function<void()> task) = 0;
  // Any thread: runs on a new thread of its own, not waited for; error when none can start. By default a
  // detached thread.
  virtual Status start_thread(std::function<void()> task);
  // Any thread: waits on the platform's clock.
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;

  // Single instance, keyed by the identifier. True when this process is the one that runs; false when the
  // arguments went to the running instance (the caller then ends with 0). Main thread: waits for the bus.
  virtual Result<bool> acquire_single_instance(std::string_view identifier,
                                               const std::vector<std::string>& args,
                                               std::string_view working_directory) = 0;

  // Windows, addressed by label. Main thread: at once.
  virtual Status create_window(const WindowOptions& options, const PageScripts& scripts) = 0;
  virtual Status destroy_window(std::string_view label) = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status unminimize_window(std::string_view label) = 0;
  virtual Status focus_window(std::string_view label) = 0;
  virtual Status navigate_window(std::string_view label, const web::Url& url) = 0;
  virtual Status request_attention(std::string_view label, std::optional<AttentionType> type) = 0;
  // The badge over the window's icon; `count` also goes to the desktop's launcher entry where it has one.
  virtual Status set_overlay_icon(std::string_view label, const std::optional<Image>& icon,
                                  std::optional<std::uint32_t> count) = 0;
  // Hands a JSON message (a reply or an event) to the page's script; never pasted into script source.
  virtual Status deliver_to_page(std::string_view label, std::string_view message) = 0;
  // The address the web view has committed.
  virtual std::optional<web::Url> window_url(std::string_view label) = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;

  // Window state of the windows the service's filter accepts. Main thread: at once.
  virtual Status restore_window_state(std::string_view label, const WindowStateFlags& flags) = 0;
  virtual Status save_window_state(std::string_view label, const WindowStateFlags& flags) = 0;

  // Images and menus are values in the core; the backend may still refuse to make one. Main thread: at once.
  virtual Status check_image(const Image& image) = 0;
  virtual Status check_menu_op(std::string_view op) = 0;

  // Tray icons, addressed by id. Main thread: at once.
  virtual Status create_tray(const TrayIconOptions& options) = 0;
  virtual Status set_tray_tooltip(std::string_view id, const std::optional<std::string>& tooltip) = 0;
  virtual Status set_tray_menu(std::string_view id, const std::optional<Menu>& menu) = 0;

  // Services. Main thread: at once.
  virtual Status register_scheme(std::string_view scheme, std::string_view identifier) = 0;
  // The activation callback may be called on any thread.
  virtual Status show_notification(std::string_view identifier, const NativeNotification& notification) = 0;
  // "granted", "denied" or "default".
  virtual Result<std::string> notification_permission() = 0;
  virtual Result<std::string> request_notification_permission() = 0;
  virtual Status open_url(std::string_view url) = 0;
  virtual Result<bool> autostart_enabled() = 0;
  virtual Status set_autostart(bool enabled, const std::vector<std::string>& args) = 0;
  // The updater service of this backend; none where it cannot update the program.
  virtual UpdaterFactory updater_factory() { return {}; }
};

// Defined by whichever backend library the executable links.
std::shared_ptr<Backend> make_default_backend();

}  // namespace corvanta::platform

#pragma once
// The backend-independent heart of the platform: the records of windows and trays, the listeners, the
// services' state, and the BackendHost the backend reports native events to. Internal to platform/.

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <typeindex>
#include <unordered_map>

#include "platform/app.h"
#include "platform/backend.h"

namespace corvanta::platform {

struct WindowRecord {
  WindowOptions options;
  // Listeners the committed document registered: event name -> handler ids.
  std::map<std::string, std::set<std::uint64_t>, std::less<>> page_listeners;
  // The committed document, numbered across all windows; a reply or an event goes only to the document
  // it was meant for.
  std::uint64_t document = 0;
};

struct TrayRecord {
  TrayMenuHandler on_menu_event;
  TrayIconHandler on_icon_event;
};

struct ServiceConfig {
  SecondInstanceHandler on_second_instance;
  bool single_instance = false;
  bool deep_link = false;
  std::optional<WindowStateOptions> window_state;
  bool notifications = false;
  std::optional<OpenerOptions> opener;
  std::optional<AutostartOptions> autostart;
  UpdaterFactory updater_factory;
};

class AppCore final : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(AppContext context, std::shared_ptr<Backend> backend);

  App app() { return App(shared_from_this()); }

  // Set once while building, read-only afterwards.
  AppContext context;
  std::shared_ptr<Backend> backend;
  ServiceConfig services;
  CommandHandler command_handler;
  SetupHook setup_hook;
  std::vector<WindowEventHandler> window_event_handlers;
  std::vector<std::string> process_args;
  std::string working_directory;
  std::vector<std::string> registrations;
  bool secondary = false;  // this launch handed over to the running instance
  std::optional<Error> setup_error;

  // Runs on the main thread: at once when already there, else posted and awaited.
  template <typename F>
  auto on_main_sync(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if (backend->is_main_thread()) return f();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    Status posted = backend->post([promise, fn = std::forward<F>(f)]() mutable { promise->set_value(fn()); });
    // Only the queued work may keep the promise: when the loop ends and drops it, the wait ends too.
    promise.reset();
    if (!posted) return R(std::move(posted).take_error());
    try {
      return future.get();
    } catch (const std::future_error&) {
      return R(make_error("the event loop has ended"));
    }
  }

  // A window operation: at once on the main thread, posted and not awaited otherwise.
  Status window_op(std::string_view label, std::function<Status(Backend&, std::string_view)> op);

  bool window_exists(std::string_view label) const;
  std::optional<WindowOptions> window_options(std::string_view label) const;
  Status add_window(const WindowOptions& options);
  void remove_window(std::string_view label);
  Status create_native_window(const WindowOptions& options);
  void close_window(const std::string& label);
  void save_window_states();
  // Destroys every window at once (the process is about to end).
  void close_all_windows();

  Status emit_to_page(std::string_view label, std::string_view event, const Json& payload);
  // As emit_to_page, and with `only` not when the window holds another document.
  Status emit_to_document(std::string_view label, std::optional<std::uint64_t> only, std::string_view event,
                          const Json& payload);
  // With `document`, the message is dropped once the window holds another document.
  void deliver(const std::string& label, std::string message, std::optional<std::uint64_t> document = {});
  std::optional<std::uint64_t> current_document(std::string_view label) const;

  PageScripts page_scripts() const;
  std::optional<std::vector<std::string>> deep_link_schemes() const;

  // Listeners.
  EventId listen(std::string event, EventHandler handler);
  void unlisten(EventId id);
  void emit(std::string_view event, const Json& payload);

  // Managed state.
  bool manage(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state(std::type_index type) const;

  // Trays.
  Status add_tray(const TrayIconOptions& options);
  bool tray_exists(std::string_view id) const;

  // Deep links.
  std::optional<std::vector<std::string>> deep_link_current() const;
  void set_deep_link_current(std::vector<std::string> urls);

  std::shared_ptr<UpdaterService> updater() const;
  void set_updater(std::shared_ptr<UpdaterService> updater);

  // The command bridge.
  void handle_page_message(std::string_view label, const std::optional<web::Url>& origin,
                           std::string_view message);

  // BackendHost
  void on_ready() override;
  bool on_navigation(std::string_view label, const web::Url& url) override;
  void on_new_window(std::string_view label, const web::Url& url, const WindowFeatures& features) override;
  void on_page_load(std::string_view label, const web::Url& url, PageLoadStage stage) override;
  void on_page_committed(std::string_view label) override;
  void on_page_message(std::string_view label, const std::optional<web::Url>& origin,
                       std::string_view message) override;
  bool on_close_requested(std::string_view label) override;
  void on_destroyed(std::string_view label) override;
  void on_tray_menu_item(std::string_view tray_id, std::string_view item_id) override;
  void on_tray_icon_event(std::string_view tray_id, const TrayIconEvent& event) override;
  void on_second_instance(std::vector<std::string> args, std::string working_directory) override;

 private:
  bool dispatch_close_requested(const std::string& label);
  void dispatch_window_event(const std::string& label, const WindowEvent& event);
  // The platform's own page commands.
  enum class PlatformService { none, opener, notifications };
  bool has_service(PlatformService service) const;
  void run_platform_command(PageCall& call);
  void open_url_command(PageCall& call);
  void notify_command(PageCall& call);
  void notification_permission_command(PageCall& call);
  void page_listener_command(PageCall& call);
  void app_identity_command(PageCall& call);

  mutable std::mutex m_mutex;  // guards everything below; never held while calling out
  std::map<std::string, WindowRecord, std::less<>> m_windows;
  std::map<std::string, TrayRecord, std::less<>> m_trays;
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
  std::map<EventId, std::pair<std::string, EventHandler>> m_listeners;
  EventId m_next_listener = 1;
  std::uint64_t m_next_document = 1;
  std::optional<std::vector<std::string>> m_deep_link_current;
  std::shared_ptr<UpdaterService> m_updater;
};

const std::shared_ptr<AppCore>& core_of(const App& app);

bool is_valid_event_name(std::string_view name);

// A click on a notification the page made through its Notification interface, sent to that page with the
// notification's `id`.
inline constexpr std::string_view notification_click_event = "notification://click";
// The largest icon a page may hand over, in pixels a side (the page script scales its icons below it).
inline constexpr std::uint32_t max_notification_icon_side = 256;
bool is_valid_window_label(std::string_view label);

}  // namespace corvanta::platform

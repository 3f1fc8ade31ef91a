#pragma once
// The platform API the shell is written against. Backends (platform/sim, platform/gtk) supply the native
// half through platform/backend.h; everything here is backend-independent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/context.h"
#include "platform/result.h"
#include "platform/web/url.h"

namespace corvanta::platform {

using Json = nlohmann::json;

class App;
class AppCore;
class Backend;
class Window;

// ---------------------------------------------------------------------------------------------------------
// Windows

struct WindowFeatures {
  std::optional<double> width, height, x, y;
};

enum class PageLoadStage { Started, Finished };

using NavigationHook = std::function<bool(const web::Url& url)>;
// The answer is always a refusal: the platform never opens a window for a page's request.
using NewWindowHook = std::function<void(const web::Url& url, const WindowFeatures& features)>;
using PageLoadHook = std::function<void(Window& window, const web::Url& url, PageLoadStage stage)>;

// Everything a window is built from. Built from a configured WindowSpec or field by field.
struct WindowOptions {
  WindowSpec spec;
  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  PageLoadHook on_page_load;
};

enum class AttentionType { Critical, Informational };

// A handle to a window, addressed by label. Operations on a window that is gone fail with an error;
// from a thread other than the main thread they are posted and not awaited.
class Window {
 public:
  Window(std::shared_ptr<AppCore> core, std::string label);

  const std::string& label() const { return m_label; }
  App app() const;

  Status show();
  Status hide();
  Status unminimize();
  Status set_focus();
  // Always queued to the event loop, also on the main thread: takes effect after the current call returns.
  Status close();
  Status navigate(const web::Url& url);
  Status request_user_attention(std::optional<AttentionType> type);
  // The badge over the window's icon (none removes it); the count, when given, also goes to the desktop's
  // launcher entry.
  Status set_overlay_icon(std::optional<Image> icon, std::optional<std::uint32_t> count = std::nullopt);
  // The address the web view has committed, as the platform recorded it.
  std::optional<web::Url> url() const;
  // Sends an event to this window's page.
  Status emit(std::string_view event, const Json& payload);

 private:
  std::shared_ptr<AppCore> m_core;
  std::string m_label;
};

class WindowBuilder {
 public:
  WindowBuilder(App app, std::string label, web::Url url);
  static WindowBuilder from_spec(App app, const WindowSpec& spec);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& position(double x, double y);
  WindowBuilder& center(bool on = true);
  WindowBuilder& resizable(bool on);
  WindowBuilder& decorations(bool on);
  WindowBuilder& always_on_top(bool on);
  WindowBuilder& skip_taskbar(bool on);
  WindowBuilder& focused(bool on);
  WindowBuilder& visible(bool on);
  WindowBuilder& on_navigation(NavigationHook hook);
  WindowBuilder& on_new_window(NewWindowHook hook);
  WindowBuilder& on_page_load(PageLoadHook hook);

  // The label is taken at once (a taken label is an error); off the main thread the native window is
  // created later on the main thread and this returns without waiting.
  Result<Window> build();

  const WindowOptions& options() const { return m_options; }

 private:
  WindowBuilder(App app, WindowOptions options);
  std::shared_ptr<AppCore> m_core;
  WindowOptions m_options;
};

enum class WindowEventKind {
  CloseRequested,
  Destroyed,
  Resized,
  Moved,
  Focused,
  ScaleFactorChanged,
  ThemeChanged
};

class WindowEvent {
 public:
  WindowEvent(WindowEventKind kind, bool* prevent_close = nullptr) : m_kind(kind), m_prevent(prevent_close) {}
  WindowEventKind kind() const { return m_kind; }
  // Only meaningful for CloseRequested: keeps the window from being destroyed.
  void prevent_close() const {
    if (m_prevent) *m_prevent = true;
  }

 private:
  WindowEventKind m_kind;
  bool* m_prevent;
};

using WindowEventHandler = std::function<void(Window& window, const WindowEvent& event)>;

struct Monitor {
  std::int32_t x = 0, y = 0;  // physical pixels
  std::uint32_t width = 0, height = 0;
  double scale_factor = 1.0;
};

// ---------------------------------------------------------------------------------------------------------
// Page commands

// The one-shot answer of a page call. Copies share one answer: the first resolve or reject wins; a call
// that nobody answered is rejected when the last copy goes away, so every call is answered exactly once.
class Reply {
 public:
  using Sink = std::function<void(bool ok, const Json& value)>;
  explicit Reply(Sink sink);
  Reply() = default;

  // False when the call had already been answered.
  bool resolve(const Json& value);
  bool reject(const Json& value);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

using RawBytes = std::vector<std::uint8_t>;

struct PageCall {
  std::string name;
  std::variant<Json, RawBytes> args;
  // Taken from the platform's own records of the calling web view, never from the page.
  std::string window_label;
  std::string webview_label;
  web::Url page_url;
  Reply reply;
};

// Returns true when the name is one of the handler's commands (the call is then answered by it); false
// leaves the answer to the platform ("Command {} not found").
using CommandHandler = std::function<bool(App& app, PageCall& call)>;

// ---------------------------------------------------------------------------------------------------------
// Menus: plain values, built anywhere, handed to the tray whole.

enum class MenuItemKind { Item, Check, Separator, Submenu };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> items;  // submenus only

  bool operator==(const MenuItem&) const = default;
};

class Menu {
 public:
  static Result<Menu> create(App& app);
  static Result<MenuItem> item(App& app, std::string id, std::string text, bool enabled);
  static Result<MenuItem> check_item(App& app, std::string id, std::string text, bool enabled, bool checked);
  static Result<MenuItem> separator(App& app);
  static Result<MenuItem> submenu(App& app, std::string id, std::string text, bool enabled,
                                  std::vector<MenuItem> items);
  Status append(App& app, MenuItem item);

  const std::vector<MenuItem>& items() const { return m_items; }
  bool operator==(const Menu&) const = default;

 private:
  std::vector<MenuItem> m_items;
};

// ---------------------------------------------------------------------------------------------------------
// Tray

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Leave, Move };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

using TrayMenuHandler = std::function<void(App& app, const std::string& item_id)>;
using TrayIconHandler = std::function<void(App& app, const TrayIconEvent& event)>;

struct TrayIconOptions {
  std::string id;
  std::optional<std::string> tooltip;
  std::optional<Image> icon;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  TrayMenuHandler on_menu_event;
  TrayIconHandler on_icon_event;
};

// A handle to a tray icon, addressed by id; calls off the main thread are posted and awaited.
class TrayIcon {
 public:
  TrayIcon(std::shared_ptr<AppCore> core, std::string id);
  static Result<TrayIcon> create(App& app, TrayIconOptions options);

  const std::string& id() const { return m_id; }
  Status set_tooltip(std::optional<std::string> tooltip);
  Status set_menu(std::optional<Menu> menu);

 private:
  std::shared_ptr<AppCore> m_core;
  std::string m_id;
};

// ---------------------------------------------------------------------------------------------------------
// Services

using SecondInstanceHandler =
    std::function<void(App& app, std::vector<std::string> args, std::string working_directory)>;

struct WindowStateFlags {
  bool size = true, position = true, maximized = true, visible = true, decorations = true, fullscreen = true;
};

struct WindowStateOptions {
  std::function<bool(std::string_view label)> filter;
  WindowStateFlags flags;
};

struct OpenerOptions {
  bool link_click_script = true;
};

struct AutostartOptions {
  std::vector<std::string> args;
};

struct NotificationRequest {
  std::string title;
  std::string body;
  // Called when the user clicks the notification; may come on any thread.
  std::function<void()> on_activate;
};

class DeepLinks {
 public:
  explicit DeepLinks(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
  // Registers every configured scheme with the desktop; stops at the first failure.
  Status register_all();
  std::optional<std::vector<std::string>> current() const;
  // A command line names a deep link only when its one argument after the program is a URL of a
  // configured scheme; it then becomes the current list and is announced on "deep-link://new-url".
  void handle_cli(const std::vector<std::string>& args);

 private:
  std::shared_ptr<AppCore> m_core;
};

class Notifications {
 public:
  explicit Notifications(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
  Status show(NotificationRequest request);

 private:
  std::shared_ptr<AppCore> m_core;
};

class Opener {
 public:
  explicit Opener(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
  // Opens the address with the desktop's default handler for its scheme.
  Status open_url(std::string_view url);

 private:
  std::shared_ptr<AppCore> m_core;
};

class Autostart {
 public:
  explicit Autostart(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
  Result<bool> is_enabled();
  Status enable();
  Status disable();

 private:
  std::shared_ptr<AppCore> m_core;
};

// The updater's description of an offered update.
struct OfferedUpdate {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string pub_date;
  std::string download_url;
  std::string signature;
  Json raw;
};

class Updater {
 public:
  virtual ~Updater() = default;
  virtual Result<std::optional<OfferedUpdate>> check() = 0;
  virtual Result<RawBytes> download(const OfferedUpdate& update) = 0;
  // Starts the installer and ends the process; returns only with an error.
  virtual Status install(const OfferedUpdate& update, const RawBytes& package) = 0;
};

// Builds an updater from the configuration's "updater" entry for each run.
class UpdaterService {
 public:
  virtual ~UpdaterService() = default;
  virtual Result<std::unique_ptr<Updater>> build() = 0;
};

using UpdaterFactory = std::function<Result<std::shared_ptr<UpdaterService>>(App& app, const Json& settings)>;

// ---------------------------------------------------------------------------------------------------------
// The application handle: cheap to copy, valid from any thread.

using EventId = std::uint64_t;
using EventHandler = std::function<void(const Json& payload)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}

  const AppContext& context() const;
  const AppSettings& settings() const { return context().settings; }
  const PackageIdentity& package() const { return context().package; }
  const std::optional<Image>& default_window_icon() const { return context().default_window_icon; }

  std::optional<Window> get_window(std::string_view label) const;
  std::optional<Monitor> primary_monitor() const;
  std::optional<TrayIcon> tray_by_id(std::string_view id) const;

  bool is_main_thread() const;
  // At once on the main thread, posted otherwise (not awaited). Error when the loop is gone.
  Status run_on_main_thread(std::function<void()> task);
  // Queued even on the main thread.
  Status post_to_main_thread(std::function<void()> task);

  // Worker pool.
  class Task {
   public:
    explicit Task(std::shared_ptr<struct TaskState> state) : m_state(std::move(state)) {}
    void wait();

   private:
    std::shared_ptr<struct TaskState> m_state;
  };
  Task spawn(std::function<void()> task);
  // Sleeps on the platform's clock (the simulated one in tests).
  void sleep_for(std::chrono::milliseconds duration);

  // Typed managed state: one value per type. False when the type was managed before.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
  }

  // Application-wide events (the deep-link service announces on these).
  EventId listen(std::string event, EventHandler handler);
  void unlisten(EventId id);
  void emit(std::string_view event, const Json& payload);
  // Events to the page of one window.
  Status emit_to(std::string_view label, std::string_view event, const Json& payload);

  DeepLinks deep_link() const { return DeepLinks(m_core); }
  Notifications notifications() const { return Notifications(m_core); }
  Opener opener() const { return Opener(m_core); }
  Autostart autostart() const { return Autostart(m_core); }
  bool has_deep_link() const;

  // The updater is registered into the running application by the setup hook.
  Status register_updater();
  std::shared_ptr<UpdaterService> updater() const;

  // Ends the event loop; the process then ends with this code.
  void exit(int code);
  void restart();

  // What the builder registered, in order ("service:single-instance", "state", "handler:setup", ...).
  const std::vector<std::string>& registrations() const;

  const std::shared_ptr<AppCore>& core() const { return m_core; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<AppCore> m_core;
};

// ---------------------------------------------------------------------------------------------------------
// Building and running

using SetupHook = std::function<Status(App& app)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& single_instance(SecondInstanceHandler on_second_instance);
  Builder& deep_link();
  Builder& window_state(WindowStateOptions options);
  Builder& notifications();
  Builder& opener(OpenerOptions options);
  Builder& autostart(AutostartOptions options);
  // Replaces the backend's updater service (the tests' own). Without either, the updater registers as a
  // stand-in whose every run fails.
  Builder& updater_factory(UpdaterFactory factory);
  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    return manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);

  // The process's own command line, as the deep-link service and the single-instance guard see it.
  Builder& args(std::vector<std::string> args, std::string working_directory);

  Result<App> build(AppContext context, std::shared_ptr<Backend> backend);

 private:
  Builder& manage_any(std::type_index type, std::shared_ptr<void> value);
  struct Parts;
  std::unique_ptr<Parts> m_parts;
};

// Runs the event loop; returns the exit code when the application exits, or an error when the setup hook
// or the loop failed ("Failed to setup app: error encountered during setup hook: ...").
Result<int> run(App& app);

}  // namespace corvanta::platform

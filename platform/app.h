#pragma once
// The application and its builder. Includes every facility header of the platform API the shell is
// written against. Backends (platform/sim, platform/gtk) supply the native half through
// platform/backend.h; everything here is backend-independent.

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

#include "platform/app_context.h"
#include "platform/bridge.h"
#include "platform/image.h"
#include "platform/json.h"
#include "platform/menu.h"
#include "platform/result.h"
#include "platform/services.h"
#include "platform/tray.h"
#include "platform/updater.h"
#include "platform/web/url.h"
#include "platform/window.h"

namespace corvanta::platform {

class AppCore;
class Backend;

// ---------------------------------------------------------------------------------------------------------
// The application handle: cheap to copy, valid from any thread. Each method says which threads may call it
// and whether it runs at once, is posted to the main thread or waits for it.

using EventId = std::uint64_t;
// Gets the application handle from the platform, so a listener need not hold one (the core holds it).
using EventHandler = std::function<void(App& app, const Json& payload)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}

  // any thread: at once (the record never changes after building).
  const AppContext& context() const;
  const AppSettings& settings() const { return context().settings; }
  const PackageIdentity& package() const { return context().package; }
  const std::optional<Image>& default_window_icon() const { return context().default_window_icon; }
  // An image from straight RGBA pixels, rows top to bottom; an error when the bytes do not match the size
  // or the platform cannot use the image. Any thread; waits for the main thread.
  Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                std::uint32_t height) const;

  // any thread: at once.
  std::optional<Window> get_window(std::string_view label) const;
  // any thread: waits for the main thread.
  std::optional<Monitor> primary_monitor() const;
  // any thread: at once.
  std::optional<TrayIcon> tray_by_id(std::string_view id) const;

  // any thread: at once.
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
  // any thread: the task runs on a worker; `Task::wait` waits for it (never from the main thread).
  Task spawn(std::function<void()> task);
  // any thread: the task runs on a thread of its own, outside the worker pool, and is not waited for: for
  // long work (an update check on a slow network) that must not hold a worker the page's commands need.
  // Error when no thread can start.
  Status start_thread(std::function<void()> task) const;
  // Sleeps on the platform's clock (the simulated one in tests). Workers only: it blocks the caller.
  void sleep_for(std::chrono::milliseconds duration);

  // Typed managed state: one value per type. False when the type was managed before. any thread: at once
  // (the value's own type guards what is inside it).
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
  }

  // Application-wide events (the deep-link service announces on these). any thread: at once; `emit` calls
  // the handlers on the caller's thread.
  EventId listen(std::string event, EventHandler handler);
  void unlisten(EventId id);
  void emit(std::string_view event, const Json& payload);
  // Events to the page of one window. any thread: at once on the main thread, posted otherwise.
  Status emit_to(std::string_view label, std::string_view event, const Json& payload);

  // any thread: at once (the services say how their own calls run).
  DeepLinks deep_link() const { return DeepLinks(m_core); }
  Notifications notifications() const { return Notifications(m_core); }
  Opener opener() const { return Opener(m_core); }
  Autostart autostart() const { return Autostart(m_core); }
  bool has_deep_link() const;

  // The updater is registered into the running application by the setup hook. any thread: at once.
  Status register_updater();
  // any thread: at once.
  std::shared_ptr<UpdaterService> updater() const;

  // Ends the event loop; the process then ends with this code. any thread: at once on the main thread,
  // posted otherwise (not awaited); the windows' state is saved first.
  void exit(int code);
  // any thread: like `exit`, then the program starts again.
  void restart();

  // What the builder registered, in order ("service:single-instance", "state", "handler:setup", ...). any
  // thread: at once (fixed once built).
  const std::vector<std::string>& registrations() const;

 private:
  // The platform's own code reaches the core through this; the shell never does.
  friend const std::shared_ptr<AppCore>& core_of(const App& app);
  bool manage_any(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<AppCore> m_core;
};

// ---------------------------------------------------------------------------------------------------------
// Building and running

using SetupHook = std::function<Status(App& app)>;

// Builder: one thread, before the loop runs (it is not shared).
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
// or the loop failed ("Failed to setup app: error encountered during setup hook: ..."). The thread that
// calls it becomes the main thread; it returns when the loop has ended.
Result<int> run(App& app);

}  // namespace corvanta::platform

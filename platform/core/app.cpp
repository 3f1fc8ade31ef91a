/*
 * Holds the core's shared state, events and start-up steps, plus the thin App and Builder layers
 * over them. Builder gathers registration tags, services, handlers and managed values into Parts.
 * build moves them into a shared AppCore, attaches the backend, settles single-instance status and
 * checks that the loop can run. run then drives the backend loop. App methods forward to the core
 * or the backend, and each picks whether to act at once or post to the main thread. On ready,
 * configured windows are made before the setup hook; a failure in either stores setup_error and
 * exits with 101, and run reports that error instead of the loop's code.
 */
#include <condition_variable>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/core/app_core.h"

namespace corvanta::platform {

namespace {
// Only ASCII letters, digits and the four marks - / : _ pass; a space, a dot or any non-ASCII byte
// fails.
bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}
}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!is_label_char(c)) return false;
  return true;
}

bool is_valid_window_label(std::string_view label) {
  return is_valid_event_name(label);
}

const std::shared_ptr<AppCore>& core_of(const App& app) {
  return app.m_core;
}

AppCore::AppCore(AppContext ctx, std::shared_ptr<Backend> be)
    : context(std::move(ctx)), backend(std::move(be)) {}

// emplace keeps the first value stored for a type, so a second manage of the same type returns
// false and leaves the original in place.
bool AppCore::manage(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(m_mutex);
  return m_states.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppCore::state(std::type_index type) const {
  std::lock_guard lock(m_mutex);
  auto it = m_states.find(type);
  return it == m_states.end() ? nullptr : it->second;
}

EventId AppCore::listen(std::string event, EventHandler handler) {
  std::lock_guard lock(m_mutex);
  // Ids only grow and are never reused. Unlisten with an id that was already removed, or never
  // issued, erases nothing.
  EventId id = m_next_listener++;
  m_listeners.emplace(id, std::make_pair(std::move(event), std::move(handler)));
  return id;
}

void AppCore::unlisten(EventId id) {
  std::lock_guard lock(m_mutex);
  m_listeners.erase(id);
}

void AppCore::emit(std::string_view event, const Json& payload) {
  // Matching handlers are copied under the lock and called after it is released. A handler may
  // therefore listen, unlisten or emit without deadlocking on m_mutex. A listener removed during
  // this emit still receives this payload.
  std::vector<EventHandler> handlers;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, entry] : m_listeners)
      if (entry.first == event) handlers.push_back(entry.second);
  }
  // shared_from_this needs the core to be owned by a shared_ptr, which build guarantees through
  // make_shared.
  App handle(shared_from_this());
  for (auto& handler : handlers) handler(handle, payload);
}

std::optional<std::vector<std::string>> AppCore::deep_link_current() const {
  std::lock_guard lock(m_mutex);
  return m_deep_link_current;
}

void AppCore::set_deep_link_current(std::vector<std::string> urls) {
  std::lock_guard lock(m_mutex);
  m_deep_link_current = std::move(urls);
}

void AppCore::on_ready() {
  // Windows the configuration marks for creation come before the setup hook.
  for (const auto& spec : context.settings.windows) {
    // A spec with create false or without a url makes no window here.
    if (!spec.create || !spec.url) continue;
    auto built = WindowBuilder::from_spec(app(), spec).build();
    // The first window that fails stops the remaining windows, and the setup hook never runs.
    if (!built) {
      setup_error = make_error(built.error());
      // The exit code is a placeholder; run returns setup_error in its place.
      backend->exit(101);
      return;
    }
  }
  if (!setup_hook) return;
  App handle = app();
  Status status = setup_hook(handle);
  if (!status) {
    setup_error = make_error("Failed to setup app: error encountered during setup hook: " + status.error());
    backend->exit(101);
  }
}

void AppCore::on_second_instance(std::vector<std::string> second_args, std::string cwd) {
  // Without a handler, the second launch's arguments are dropped.
  if (!services.on_second_instance) return;
  App handle = app();
  services.on_second_instance(handle, std::move(second_args), std::move(cwd));
}

// --- App --------------------------------------------------------------------------------------------------

const AppContext& App::context() const {
  return m_core->context;
}

std::optional<Window> App::get_window(std::string_view label) const {
  // Existence is checked only now; the returned Window is a handle by label and may outlive the
  // window itself.
  if (!m_core->window_exists(label)) return std::nullopt;
  return Window(m_core, std::string(label));
}

std::optional<Monitor> App::primary_monitor() const {
  auto monitor = m_core->on_main_sync(
      [core = m_core]() -> Result<std::optional<Monitor>> { return core->backend->primary_monitor(); });
  // A failed main-thread call and a missing monitor both come back as nullopt.
  return monitor ? monitor.value() : std::nullopt;
}

std::optional<TrayIcon> App::tray_by_id(std::string_view id) const {
  if (!m_core->tray_exists(id)) return std::nullopt;
  return TrayIcon(m_core, std::string(id));
}

bool App::is_main_thread() const {
  return m_core->backend->is_main_thread();
}

Status App::run_on_main_thread(std::function<void()> task) {
  // On the main thread the task runs before this returns, ahead of anything already queued;
  // post_to_main_thread always queues it instead.
  if (m_core->backend->is_main_thread()) {
    task();
    return {};
  }
  return m_core->backend->post(std::move(task));
}

Status App::post_to_main_thread(std::function<void()> task) {
  return m_core->backend->post(std::move(task));
}

struct TaskState {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
};

void App::Task::wait() {
  std::unique_lock lock(m_state->mutex);
  m_state->done_cv.wait(lock, [&] { return m_state->done; });
}

App::Task App::spawn(std::function<void()> task) {
  auto state = std::make_shared<TaskState>();
  // The worker lambda shares state with the returned Task, so wait still works after this App
  // handle is gone.
  m_core->backend->spawn([state, task = std::move(task)] {
    // A task that throws still counts as done; what it held (a page's answer) is released with it.
    try {
      task();
    } catch (...) {
    }
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->done_cv.notify_all();
  });
  return Task(state);
}

Status Backend::start_thread(std::function<void()> task) {
  try {
    // A thread that cannot start throws system_error, which becomes an error Status here.
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    return make_error(std::string("cannot start a thread: ") + e.what());
  }
  return {};
}

Status App::start_thread(std::function<void()> task) const {
  return m_core->backend->start_thread([task = std::move(task)] {
    // Nothing it throws may end the process from a thread nobody waits for.
    try {
      task();
    } catch (...) {
    }
  });
}

void App::sleep_for(std::chrono::milliseconds duration) {
  m_core->backend->sleep_for(duration);
}

bool App::manage_any(std::type_index type, std::shared_ptr<void> value) {
  return m_core->manage(type, std::move(value));
}

std::shared_ptr<void> App::state_any(std::type_index type) const {
  return m_core->state(type);
}

EventId App::listen(std::string event, EventHandler handler) {
  return m_core->listen(std::move(event), std::move(handler));
}

void App::unlisten(EventId id) {
  m_core->unlisten(id);
}

void App::emit(std::string_view event, const Json& payload) {
  m_core->emit(event, payload);
}

Status App::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  return m_core->emit_to_page(label, event, payload);
}

const std::vector<std::string>& App::registrations() const {
  return m_core->registrations;
}

bool App::has_deep_link() const {
  return m_core->services.deep_link;
}

void App::exit(int code) {
  if (m_core->backend->is_main_thread()) {
    // Window state is saved before the loop ends, while the windows still exist.
    m_core->save_window_states();
    m_core->backend->exit(code);
    return;
  }
  // The loop's owner saves and stops; from elsewhere hand it over. A loop that has already ended
  // refuses the post, and there is nothing left to stop.
  auto core = m_core;
  (void)core->backend->post([core, code] {
    core->save_window_states();
    core->backend->exit(code);
  });
}

void App::restart() {
  auto stop = [core = m_core] {
    core->save_window_states();
    core->backend->restart();
  };
  // Same split as exit: it runs directly on the main thread and is posted otherwise, and a refused
  // post is ignored.
  if (m_core->backend->is_main_thread())
    stop();
  else
    (void)m_core->backend->post(std::move(stop));
}

// --- Builder ----------------------------------------------------------------------------------------------

struct Builder::Parts {
  std::vector<std::string> registrations;
  ServiceConfig services;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
  CommandHandler command_handler;
  SetupHook setup;
  std::vector<WindowEventHandler> window_event_handlers;
  std::vector<std::string> args;
  std::string working_directory;
};

Builder::Builder() : m_parts(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

// Each builder method appends its tag in call order, so registrations() shows the calls in the
// order they were made; updater_factory and args add no tag.
Builder& Builder::single_instance(SecondInstanceHandler on_second_instance) {
  m_parts->registrations.push_back("service:single-instance");
  m_parts->services.single_instance = true;
  m_parts->services.on_second_instance = std::move(on_second_instance);
  return *this;
}

Builder& Builder::deep_link() {
  m_parts->registrations.push_back("service:deep-link");
  m_parts->services.deep_link = true;
  return *this;
}

Builder& Builder::window_state(WindowStateOptions options) {
  m_parts->registrations.push_back("service:window-state");
  m_parts->services.window_state = std::move(options);
  return *this;
}

Builder& Builder::notifications() {
  m_parts->registrations.push_back("service:notification");
  m_parts->services.notifications = true;
  return *this;
}

Builder& Builder::opener(OpenerOptions options) {
  m_parts->registrations.push_back("service:opener");
  m_parts->services.opener = options;
  return *this;
}

Builder& Builder::autostart(AutostartOptions options) {
  m_parts->registrations.push_back("service:autostart");
  m_parts->services.autostart = std::move(options);
  return *this;
}

Builder& Builder::updater_factory(UpdaterFactory factory) {
  m_parts->services.updater_factory = std::move(factory);
  return *this;
}

Builder& Builder::manage_any(std::type_index type, std::shared_ptr<void> value) {
  m_parts->registrations.push_back("state");
  // Kept as a list, so the same type may appear twice; build installs each through
  // AppCore::manage, and the first value for a type wins.
  m_parts->states.emplace_back(type, std::move(value));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  m_parts->registrations.push_back("handler:invoke");
  // A later call replaces the handler, although each call still adds its own tag; the same holds
  // for setup. Window-event handlers instead accumulate.
  m_parts->command_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  m_parts->registrations.push_back("handler:setup");
  m_parts->setup = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  m_parts->registrations.push_back("handler:window-event");
  m_parts->window_event_handlers.push_back(std::move(handler));
  return *this;
}

Builder& Builder::args(std::vector<std::string> process_args, std::string working_directory) {
  m_parts->args = std::move(process_args);
  m_parts->working_directory = std::move(working_directory);
  return *this;
}

Result<App> Builder::build(AppContext context, std::shared_ptr<Backend> backend) {
  if (!backend) return make_error("no platform backend");
  // Backend ownership moves into the core; after this call the builder's Parts are left
  // moved-from, so a second build would see empty parts.
  auto core = std::make_shared<AppCore>(std::move(context), std::move(backend));
  Parts& parts = *m_parts;
  core->registrations = std::move(parts.registrations);
  core->services = std::move(parts.services);
  core->command_handler = std::move(parts.command_handler);
  core->setup_hook = std::move(parts.setup);
  core->window_event_handlers = std::move(parts.window_event_handlers);
  core->process_args = std::move(parts.args);
  core->working_directory = std::move(parts.working_directory);
  for (auto& [type, value] : parts.states) core->manage(type, std::move(value));
  // attach comes before any other backend call, as the backend contract requires, and after every
  // field the host may read has been filled.
  core->backend->attach(core.get(), core->context);

  if (core->services.single_instance) {
    auto primary = core->backend->acquire_single_instance(core->context.settings.identifier,
                                                          core->process_args, core->working_directory);
    // A failed bus lookup fails the build itself.
    if (!primary) return std::move(primary).take_error();
    // A secondary build skips the display check and deep-link handling, and run returns 0 at once.
    if (!primary.value()) core->secondary = true;
  }
  // A second launch only hands its arguments over, which needs no display.
  if (!core->secondary)
    if (Status ready = core->backend->check_can_run(); !ready) return std::move(ready).take_error();
  // Only the running instance parses its own command line for links; a second launch has already
  // passed its arguments to the primary.
  if (core->services.deep_link && !core->secondary) App(core).deep_link().handle_cli(core->process_args);
  return App(core);
}

Result<int> run(App& app) {
  auto& core = core_of(app);
  // A second launch has handed its arguments over; it ends before any window opens.
  if (core->secondary) return 0;
  auto code = core->backend->run_loop();
  // A setup or window failure in on_ready takes precedence over whatever code the loop returned.
  if (core->setup_error) return *core->setup_error;
  return code;
}

}  // namespace corvanta::platform

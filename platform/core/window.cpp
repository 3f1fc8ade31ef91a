/*
 * Keeps AppCore's table of windows, which maps labels to records of options, page listeners and a
 * document number under m_mutex, and routes the backend's window callbacks to the application's
 * handlers and to each window's hooks. Window is a handle made of a core and a label. Its
 * operations run at once on the main thread through window_op, or are posted to it from other
 * threads. WindowBuilder fills in WindowOptions, and build() reserves the label in the table
 * before the backend creates the native window. It removes the label again when creation fails or
 * cannot be posted. Hooks and event handlers are called without the mutex held.
 */
#include "platform/core/app_core.h"

namespace corvanta::platform {

namespace {
Error window_not_found() {
  return make_error("window not found");
}
}  // namespace

// --- AppCore: windows -------------------------------------------------------------------------------------

bool AppCore::window_exists(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  return m_windows.find(label) != m_windows.end();
}

// Returns a copy of the options, so a caller can run the hooks in it after the lock has been
// released.
std::optional<WindowOptions> AppCore::window_options(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second.options;
}

// The label is checked before the lock is taken. emplace fails on a duplicate label and leaves the
// existing record as it was. Each new record takes the next document number from the same counter
// that on_page_committed advances.
Status AppCore::add_window(const WindowOptions& options) {
  const std::string& label = options.spec.label;
  if (!is_valid_window_label(label))
    return make_error("window label must include only alphanumeric characters, `-`, `/`, `:` and `_`");
  std::lock_guard lock(m_mutex);
  if (!m_windows.emplace(label, WindowRecord{options, {}, m_next_document++}).second)
    return make_error("a window with label `" + label + "` already exists");
  return {};
}

// Removing a label that is not in the table does nothing.
void AppCore::remove_window(std::string_view label) {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it != m_windows.end()) m_windows.erase(it);
}

// Runs after add_window has reserved the label. When the backend fails, the reservation is undone
// so the same label can be built again. Saved state is restored only when the window_state service
// has a filter that accepts the label, and a failed restore still counts as success.
Status AppCore::create_native_window(const WindowOptions& options) {
  Status created = backend->create_window(options, page_scripts());
  if (!created) {
    remove_window(options.spec.label);
    return created;
  }
  if (services.window_state && services.window_state->filter &&
      services.window_state->filter(options.spec.label))
    (void)backend->restore_window_state(options.spec.label, services.window_state->flags);
  return {};
}

// On the main thread the operation runs at once and its status is returned, and a label no longer
// in the table gives "window not found".
Status AppCore::window_op(std::string_view label, std::function<Status(Backend&, std::string_view)> op) {
  if (backend->is_main_thread()) {
    if (!window_exists(label)) return window_not_found();
    return op(*backend, label);
  }
  // Posted, not awaited: the caller learns only whether it could be posted.
  return backend->post([self = shared_from_this(), name = std::string(label), op = std::move(op)] {
    // The window may be gone by the time the task runs, so its existence is checked again on the
    // main thread. The captured shared pointer keeps the core alive until then, and the
    // operation's status is dropped.
    if (self->window_exists(name)) (void)op(*self->backend, name);
  });
}

// Labels are collected while the lock is held and saved after it is released, so the backend's
// saving never runs under m_mutex. The filter itself is called with the lock held.
void AppCore::save_window_states() {
  if (!services.window_state || !services.window_state->filter) return;
  std::vector<std::string> labels;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [label, record] : m_windows)
      if (services.window_state->filter(label)) labels.push_back(label);
  }
  for (const auto& label : labels) (void)backend->save_window_state(label, services.window_state->flags);
}

// A new Window handle is built for each handler call.
void AppCore::dispatch_window_event(const std::string& label, const WindowEvent& event) {
  for (auto& handler : window_event_handlers) {
    Window window(shared_from_this(), label);
    handler(window, event);
  }
}

// A handler keeps the window open by setting the flag through the event's pointer. The window's
// state is saved only when no handler prevented the close and the filter accepts the label. The
// return value is whether the close was prevented.
bool AppCore::dispatch_close_requested(const std::string& label) {
  bool prevented = false;
  dispatch_window_event(label, WindowEvent(WindowEventKind::CloseRequested, &prevented));
  if (!prevented && services.window_state && services.window_state->filter &&
      services.window_state->filter(label))
    (void)backend->save_window_state(label, services.window_state->flags);
  return prevented;
}

// An unknown label is ignored. A prevented close leaves the window in place; otherwise the backend
// is asked to destroy it.
void AppCore::close_window(const std::string& label) {
  if (!window_exists(label)) return;
  if (dispatch_close_requested(label)) return;
  (void)backend->destroy_window(label);
}

// The backend's callback returns whether to keep the window open, and an unknown label is never
// prevented.
bool AppCore::on_close_requested(std::string_view label) {
  std::string name(label);
  if (!window_exists(name)) return false;
  return dispatch_close_requested(name);
}

// The record is removed before Destroyed is dispatched, so handlers already see window_exists
// return false for this label.
void AppCore::on_destroyed(std::string_view label) {
  std::string name(label);
  if (!window_exists(name)) return;
  remove_window(name);
  dispatch_window_event(name, WindowEvent(WindowEventKind::Destroyed));
}

// Navigation is allowed when the window is unknown or has no on_navigation hook; otherwise the
// hook's answer decides. The hook comes from a copy of the options, so it runs without the lock.
bool AppCore::on_navigation(std::string_view label, const web::Url& url) {
  auto options = window_options(label);
  if (!options || !options->on_navigation) return true;
  App handle = app();
  return options->on_navigation(handle, url);
}

// When there is no hook, the new-window request is simply dropped here.
void AppCore::on_new_window(std::string_view label, const web::Url& url, const WindowFeatures& features) {
  auto options = window_options(label);
  if (!options || !options->on_new_window) return;
  App handle = app();
  options->on_new_window(handle, url, features);
}

// Each committed page takes a fresh number from the counter that all windows share, so a number
// marks one page of one window.
void AppCore::on_page_committed(std::string_view label) {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return;
  // Not at the load's start: a load may start and never commit, and the page on screen keeps listening.
  it->second.page_listeners.clear();
  it->second.document = m_next_document++;
}

// The hook is copied while the lock is held and called after it is released, so the hook can use
// core methods that lock m_mutex.
void AppCore::on_page_load(std::string_view label, const web::Url& url, PageLoadStage stage) {
  PageLoadHook hook;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return;
    hook = it->second.options.on_page_load;
  }
  if (!hook) return;
  Window window(shared_from_this(), std::string(label));
  hook(window, url, stage);
}

// --- Window -----------------------------------------------------------------------------------------------

Window::Window(std::shared_ptr<AppCore> core, std::string label)
    : m_core(std::move(core)), m_label(std::move(label)) {}

App Window::app() const {
  return App(m_core);
}

// show, hide, unminimize, set_focus, navigate and the attention and icon calls all go through
// window_op. On the main thread they return the backend's status; elsewhere they return only
// whether the operation could be posted.
Status Window::show() {
  return m_core->window_op(m_label, [](Backend& b, std::string_view l) { return b.show_window(l); });
}

Status Window::hide() {
  return m_core->window_op(m_label, [](Backend& b, std::string_view l) { return b.hide_window(l); });
}

Status Window::unminimize() {
  return m_core->window_op(m_label, [](Backend& b, std::string_view l) { return b.unminimize_window(l); });
}

Status Window::set_focus() {
  return m_core->window_op(m_label, [](Backend& b, std::string_view l) { return b.focus_window(l); });
}

// The label is not checked here, because close_window ignores a label that is gone by the time the
// task runs.
Status Window::close() {
  // Queued even on the main thread, so a command that closes a window answers first.
  return m_core->backend->post([core = m_core, label = m_label] { core->close_window(label); });
}

Status Window::navigate(const web::Url& url) {
  return m_core->window_op(m_label,
                           [url](Backend& b, std::string_view l) { return b.navigate_window(l, url); });
}

Status Window::request_user_attention(std::optional<AttentionType> type) {
  return m_core->window_op(m_label,
                           [type](Backend& b, std::string_view l) { return b.request_attention(l, type); });
}

// The icon is moved into the closure, so a posted operation still owns it when it runs later.
Status Window::set_overlay_icon(std::optional<Image> icon, std::optional<std::uint32_t> count) {
  return m_core->window_op(m_label, [icon = std::move(icon), count](Backend& b, std::string_view l) {
    return b.set_overlay_icon(l, icon, count);
  });
}

// Waits for the main thread's answer. A failed call and a window without an address both give
// nullopt.
std::optional<web::Url> Window::url() const {
  auto url = m_core->on_main_sync([core = m_core, label = m_label]() -> Result<std::optional<web::Url>> {
    return core->backend->window_url(label);
  });
  return url ? url.value() : std::nullopt;
}

Status Window::emit(std::string_view event, const Json& payload) {
  return m_core->emit_to_page(m_label, event, payload);
}

// --- WindowBuilder ----------------------------------------------------------------------------------------

WindowBuilder::WindowBuilder(App app, WindowOptions options)
    : m_core(core_of(app)), m_options(std::move(options)) {}

// Only the label and the address are set, and every other option keeps its default.
WindowBuilder::WindowBuilder(App app, std::string label, web::Url url) : m_core(core_of(app)) {
  m_options.spec.label = std::move(label);
  m_options.spec.url = std::move(url);
}

WindowBuilder WindowBuilder::from_spec(App app, const WindowSpec& spec) {
  WindowOptions options;
  options.spec = spec;
  return WindowBuilder(std::move(app), std::move(options));
}

WindowBuilder& WindowBuilder::title(std::string title) {
  m_options.spec.title = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  m_options.spec.width = width;
  m_options.spec.height = height;
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  m_options.spec.min_width = width;
  m_options.spec.min_height = height;
  return *this;
}

WindowBuilder& WindowBuilder::position(double x, double y) {
  m_options.spec.x = x;
  m_options.spec.y = y;
  return *this;
}

WindowBuilder& WindowBuilder::center(bool on) {
  m_options.spec.center = on;
  return *this;
}

WindowBuilder& WindowBuilder::resizable(bool on) {
  m_options.spec.resizable = on;
  return *this;
}

WindowBuilder& WindowBuilder::decorations(bool on) {
  m_options.spec.decorations = on;
  return *this;
}

WindowBuilder& WindowBuilder::always_on_top(bool on) {
  m_options.spec.always_on_top = on;
  return *this;
}

WindowBuilder& WindowBuilder::skip_taskbar(bool on) {
  m_options.spec.skip_taskbar = on;
  return *this;
}

WindowBuilder& WindowBuilder::focused(bool on) {
  m_options.spec.focus = on;
  return *this;
}

WindowBuilder& WindowBuilder::visible(bool on) {
  m_options.spec.visible = on;
  return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHook hook) {
  m_options.on_navigation = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::on_new_window(NewWindowHook hook) {
  m_options.on_new_window = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::on_page_load(PageLoadHook hook) {
  m_options.on_page_load = std::move(hook);
  return *this;
}

// A window without a start address is refused before any label is reserved.
Result<Window> WindowBuilder::build() {
  if (!m_options.spec.url) return make_error("a window needs a start address");
  // The label is taken now, so a second build of the same label fails at once, also from another thread.
  Status added = m_core->add_window(m_options);
  if (!added) return std::move(added).take_error();
  Window window(m_core, m_options.spec.label);
  // On the main thread the native window is created at once and its failure is returned. Otherwise
  // creation is posted, and a later failure is never reported to this caller, though
  // create_native_window still frees the label.
  if (m_core->backend->is_main_thread()) {
    Status created = m_core->create_native_window(m_options);
    if (!created) return std::move(created).take_error();
    return window;
  }
  Status posted = m_core->backend->post(
      [core = m_core, options = m_options] { (void)core->create_native_window(options); });
  // When posting fails, the reserved label is released so that a later build can use it.
  if (!posted) {
    m_core->remove_window(m_options.spec.label);
    return std::move(posted).take_error();
  }
  return window;
}

}  // namespace corvanta::platform

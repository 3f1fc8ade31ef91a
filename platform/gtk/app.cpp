// The event loop, the main-thread queue and the backend's construction.

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/environment.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/start_marks.h"
#include "platform/gtk/tray.h"

namespace corvanta::platform::gtk {

GtkBackend::GtkBackend() : m_main_thread(std::this_thread::get_id()) {
  mark_start("backend: start");
  // Before the toolkit or any thread: the engine reads these once, and its processes inherit them.
  prepare_engine_environment(engine_module_dir("gio-modules"));
  // On Wayland GTK 3 cannot place a window or keep it from taking the focus (the incoming-call window needs
  // both): X11 through XWayland first, Wayland where there is no X server. A GDK_BACKEND the user set holds.
  if (!g_getenv("GDK_BACKEND")) gdk_set_allowed_backends("x11,wayland");
  // The toolkit never sees argv: the platform's command line is the raw one the caller handed over.
  m_toolkit_ready = gtk_init_check(nullptr, nullptr);
  mark_start("backend: toolkit ready");
  m_pool = std::make_unique<WorkerPool>(4);
}

GtkBackend::~GtkBackend() {
  // Nothing that points at this object may fire later: the loop's sources and the windows' handlers go
  // first, then the windows themselves (GTK keeps toplevels alive past our last reference).
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(m_queue_mutex);
    m_loop_ended = true;
    if (m_drain_scheduled) g_source_remove(m_drain_source);
    m_drain_scheduled = false;
    dropped.swap(m_queue);
  }
  if (m_ready_source) g_source_remove(m_ready_source);
  auto windows = std::move(m_windows);
  for (auto& [label, record] : windows) {
    g_signal_handlers_disconnect_by_data(record->content.get(), record.get());
    g_signal_handlers_disconnect_by_data(record->view, record.get());
    g_signal_handlers_disconnect_by_data(record->window.get(), record.get());
    gtk_widget_destroy(record->window.get());
  }
  m_trays.clear();
  if (m_web_context) g_signal_handlers_disconnect_by_data(m_web_context.get(), this);
  if (m_single_instance_object && m_bus)
    g_dbus_connection_unregister_object(m_bus.get(), m_single_instance_object);
}

void GtkBackend::attach(BackendHost* host, const AppContext& context) {
  m_host = host;
  m_identifier = context.settings.identifier;
  m_product_name = context.settings.product_name;
  // GLib takes the name once per process.
  static std::once_flag named;
  if (!m_product_name.empty())
    std::call_once(named, [this] { g_set_application_name(m_product_name.c_str()); });
  // The window class (X11) and application id (Wayland) name the desktop entry, so docks and task lists
  // pair the windows with it.
  if (!m_identifier.empty()) {
    g_set_prgname(m_identifier.c_str());
    gdk_set_program_class(m_identifier.c_str());
  }
  if (const auto& icon = context.default_window_icon; icon && check_image(*icon)) {
    // The context's pixels may be borrowed from fixed data; the backend keeps its own copy.
    m_default_icon = Image::owned(std::vector<std::uint8_t>(icon->rgba().begin(), icon->rgba().end()),
                                  icon->width(), icon->height());
    if (m_toolkit_ready)
      if (auto pixbuf = pixbuf_from_rgba(*m_default_icon)) gtk_window_set_default_icon(pixbuf.get());
  }
}

std::string GtkBackend::product_name() const {
  if (!m_product_name.empty()) return m_product_name;
  return identifier();
}

bool GtkBackend::is_main_thread() const {
  return std::this_thread::get_id() == m_main_thread;
}

Status GtkBackend::post(std::function<void()> task) {
  std::lock_guard lock(m_queue_mutex);
  if (m_loop_ended) return make_error("the event loop has ended");
  m_queue.push_back(std::move(task));
  if (!m_drain_scheduled) {
    m_drain_scheduled = true;
    // One idle source drains the whole queue in order, so FIFO holds whatever GLib does with sources.
    m_drain_source = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkBackend::drain_queue, this, nullptr);
  }
  return {};
}

gboolean GtkBackend::drain_queue(gpointer self) {
  static_cast<GtkBackend*>(self)->run_posted();
  return G_SOURCE_REMOVE;
}

void GtkBackend::run_posted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(m_queue_mutex);
    batch.swap(m_queue);
    m_drain_scheduled = false;
  }
  // Posted work answers through its own channels; an escaped exception stops at its task.
  for (auto& task : batch) guarded("posted task", task);
}

Status GtkBackend::check_can_run() {
  if (!m_toolkit_ready) return make_error("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
  // Without it refused requests would still leave the machine: the shell does not run at all.
  const auto guard = request_guard_path();
  if (!g_file_test(guard.c_str(), G_FILE_TEST_IS_REGULAR))
    return make_error("the web process's request guard is missing (" +
                      (guard.empty() ? std::string("the program's path is unknown") : guard) + ")");
  return {};
}

Result<int> GtkBackend::run_loop() {
  if (Status ready = check_can_run(); !ready) return std::move(ready).take_error();
  m_loop_running = true;
  m_ready_source = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        auto* backend = static_cast<GtkBackend*>(self);
        backend->m_ready_source = 0;
        backend->m_host_ready = true;
        mark_start("loop: ready hook");
        guarded("ready hook", [&] {
          if (backend->m_host) backend->m_host->on_ready();
        });
        // Launches forwarded before the loop started arrive after the ready hook.
        auto early = std::move(backend->m_early_launches);
        for (auto& [args, cwd] : early) backend->deliver_second_instance(std::move(args), std::move(cwd));
        mark_start("loop: ready hook done");
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  m_loop_running = false;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(m_queue_mutex);
    m_loop_ended = true;
    dropped.swap(m_queue);
  }
  // Released outside the lock: what the tasks hold may call post() as it goes.
  dropped.clear();
  if (m_restart) {
    // Same program, same raw command line: read back from the kernel, as the process was started.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < raw.size();) {
      auto end = raw.find('\0', start);
      if (end == std::string::npos) end = raw.size();
      args.emplace_back(raw.substr(start, end - start));
      start = end + 1;
    }
    // Let the new process take the single-instance name.
    if (m_bus) g_dbus_connection_close_sync(m_bus.get(), nullptr, nullptr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    return make_error(std::string("restart failed: ") + std::strerror(errno));
  }
  return m_exit_code;
}

void GtkBackend::exit(int code) {
  auto stop = [this, code] {
    m_exit_code = code;
    if (m_loop_running) gtk_main_quit();
  };
  if (is_main_thread()) {
    stop();
  } else {
    (void)post(stop);
  }
}

void GtkBackend::restart() {
  m_restart = true;
  exit(0);
}

void GtkBackend::spawn(std::function<void()> task) {
  m_pool->submit(std::move(task));
}

void GtkBackend::sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

NativeWindow* GtkBackend::find_window(std::string_view label) {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

std::string GtkBackend::identifier() const {
  if (!m_identifier.empty()) return m_identifier;
  auto path = program_path();
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<GDBusConnection*> GtkBackend::session_bus() {
  if (!m_bus) {
    GErrorPtr error;
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error));
    if (!bus) return make_error("no session bus: " + message_of(error));
    m_bus = GObjectPtr<GDBusConnection>(bus);
    // Losing the bus must not end the process (GDBus's default for the shared connection).
    g_dbus_connection_set_exit_on_close(bus, FALSE);
  }
  return m_bus.get();
}

Status GtkBackend::check_menu_op(std::string_view) {
  return {};
}

}  // namespace corvanta::platform::gtk

namespace corvanta::platform {
std::shared_ptr<Backend> make_default_backend() {
  return std::make_shared<gtk::GtkBackend>();
}
}  // namespace corvanta::platform

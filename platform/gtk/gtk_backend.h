#pragma once
// The real backend: GTK 3 windows, WebKitGTK 4.1 web views, D-Bus services. Private to
// platform/gtk; the rest of the program sees only platform/backend.h.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/core/worker_pool.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/web_process/protocol.h"
#include "platform/page_document.h"
#include "platform/top_navigation.h"

namespace corvanta::platform::gtk {

template <>
struct GFree<WebKitUserScript> : GFreeWith<WebKitUserScript, webkit_user_script_unref> {};
template <>
struct GFree<WebKitFeatureList> : GFreeWith<WebKitFeatureList, webkit_feature_list_unref> {};

class GtkBackend;

struct NativeWindow {
  GtkBackend* backend = nullptr;
  std::string label;
  GObjectPtr<GtkWidget> window;
  WebKitWebView* view = nullptr;  // owned by the window
  GObjectPtr<WebKitUserContentManager> content;
  // The top-level navigation and the main frame's committed document, fed by the engine's signals; page
  // messages are checked against that document.
  TopNavigation navigation;
  // The last size and position while neither maximized nor fullscreen.
  int x = 0, y = 0, width = 0, height = 0;
  bool have_position = false;
  bool maximized = false, fullscreen = false, minimized = false;
  std::optional<Image> base_icon;
};

struct NativeTray;
class NotificationClient;
class LauncherEntry;

class GtkBackend : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  void attach(BackendHost* host, const AppContext& context) override;
  bool is_main_thread() const override;
  Status post(std::function<void()> task) override;
  Result<int> run_loop() override;
  Status check_can_run() override;
  void exit(int code) override;
  void restart() override;
  void spawn(std::function<void()> task) override;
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

  // --- Used by the backend's own files -----------------------------------------------------------------
  // Main-thread-only entry points stop a call from another thread in debug builds (GTK is not
  // thread-safe: such a call would corrupt state far from its cause).
  void expect_main_thread(
      [[maybe_unused]] std::source_location where = std::source_location::current()) const {
#ifndef NDEBUG
    if (!is_main_thread()) g_error("%s called off the main thread", where.function_name());
#endif
  }
  BackendHost* host() const {
    return m_host;
  }
  NativeWindow* find_window(std::string_view label);
  void window_destroyed(NativeWindow* record);
  // The identifier the application runs under (from the single-instance guard, else the program name).
  std::string identifier() const;
  // The product name for desktop entries and notifications.
  std::string product_name() const;
  // Whether a tray host has taken one of the app's tray icons (a StatusNotifierWatcher accepted it).
  bool tray_icon_shown() const;
  bool has_tray() const {
    return !m_trays.empty();
  }
  // The notification service once the first notification was shown (tests read its bound).
  const NotificationClient* notification_client() const {
    return m_notifications.get();
  }
  // The count on the desktop's launcher entry, kept for docks that start later.
  void set_launcher_count(std::optional<std::uint32_t> count);
  // The session bus, opened on first use.
  Result<GDBusConnection*> session_bus();
  void deliver_second_instance(std::vector<std::string> args, std::string working_directory);
  // For replies that may come after the backend is gone: empty by then.
  std::weak_ptr<GtkBackend*> weak_handle() const {
    return m_self;
  }
  // The web process's request guard is installed: it reports top-level requests it stopped.
  bool request_guard_ready() const {
    return m_request_guard_ready;
  }
  // Whether `url` is of an origin a window was opened on (a blob: by the origin inside it).
  bool is_home(const web::Url& url) const {
    return web_process::is_home(url, m_homes);
  }
  const std::string& approval_token() const {
    return m_approval_token;
  }
  // Where a kept download goes: the user's download folder, never the home folder itself.
  static std::string download_folder();

 private:
  static gboolean drain_queue(gpointer self);
  void run_posted();
  WebKitWebContext* web_context();
  void add_home(const std::optional<web::Url>& start);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                                  GtkBackend* self) noexcept;

  std::thread::id m_main_thread;
  bool m_toolkit_ready = false;
  BackendHost* m_host = nullptr;
  bool m_host_ready = false;
  std::vector<std::pair<std::vector<std::string>, std::string>> m_early_launches;

  mutable std::mutex m_queue_mutex;
  std::deque<std::function<void()>> m_queue;
  bool m_drain_scheduled = false;
  guint m_drain_source = 0;
  guint m_ready_source = 0;
  bool m_loop_ended = false;
  bool m_loop_running = false;
  int m_exit_code = 0;
  bool m_restart = false;
  std::unique_ptr<WorkerPool> m_pool;

  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> m_windows;
  std::map<std::string, std::unique_ptr<NativeTray>, std::less<>> m_trays;
  int m_next_tray = 0;
  bool m_web_context_ready = false;
  bool m_request_guard_ready = false;
  std::string m_approval_token;
  // The origin of each window's start address: top-level requests there leave without asking.
  std::vector<web::Url> m_homes;
  GObjectPtr<WebKitWebContext> m_web_context;

  GObjectPtr<GDBusConnection> m_bus;
  guint m_single_instance_object = 0;
  std::string m_identifier;
  std::string m_product_name;
  std::optional<Image> m_default_icon;
  std::set<std::string> m_schemes;
  std::shared_ptr<NotificationClient> m_notifications;
  std::shared_ptr<LauncherEntry> m_launcher;
  std::shared_ptr<GtkBackend*> m_self = std::make_shared<GtkBackend*>(this);

  friend struct NativeTray;
};

// The D-Bus interfaces the backend serves, as introspection XML (the files under dbus/).
extern const std::string_view single_instance_xml;
extern const std::string_view status_notifier_item_xml;

// Helpers shared by the backend's files.
// The error of a window operation on a label no window has.
Status no_window(std::string_view label);
// The web view's address as the engine reports it (empty for none).
std::string view_address(WebKitWebView* view);
// The web view's settings (navigation.cpp), its navigation signals connected, and an address the shell
// itself loads in it.
GObjectPtr<WebKitSettings> view_settings();
void connect_navigation(NativeWindow* record);
void load_in_window(NativeWindow* record, const char* uri);
// The top document's own navigation to another origin, stopped in the page by the bridge's world.
void page_navigation_stopped(NativeWindow* record, const std::string& uri, bool user_initiated);
// The bridge's content manager, handler and page scripts for a new window (bridge.cpp), and their removal.
Status set_up_bridge(NativeWindow* record, const PageScripts& scripts);
void tear_down_bridge(NativeWindow* record);
// Drops the context-menu items that open or save an address around the link policy.
void remove_items_around_policy(WebKitContextMenu* menu);
// A mailto address without the parameters that would attach the user's files.
std::string without_mail_attachments(std::string_view url);
// A file name from a page's suggestion: the last path element, never empty, hidden or a directory link, its
// control characters replaced, at most max_file_name bytes with its extension kept.
inline constexpr std::size_t max_file_name = 255;
std::string safe_file_name(std::string_view suggested);
// `name`, or "stem (N).ext" for the first N that names no existing file in `folder`; the stem shortened
// so that the name stays within max_file_name bytes.
std::string free_file_name(const std::string& folder, const std::string& name);
// Whether a download was asked for by the window's top document `top`: the engine tells only the request's
// Referer, which is the asking document's address when it is of the download's origin.
bool requested_by_top_document(const web::Url& top, const char* referrer);
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const Image& image);
// Straight-alpha "over" of a badge onto the bottom-right corner of a base icon.
Image compose_badge(const std::optional<Image>& base, const Image& badge);
// The running program's absolute path.
std::string program_path();
// The folder of one kind of engine module ("web-process", "gio-modules") in the running program's own
// tree; empty when the program's path is unknown.
std::string engine_module_dir(std::string_view kind);
// The web process's request guard in that tree (the file may be missing).
std::string request_guard_path();
// Exec= value of a desktop entry: the program and its arguments, quoted as the entry format wants.
std::string desktop_exec_line(const std::string& program, const std::vector<std::string>& args,
                              std::string_view field_code);
// Writes the file so that a reader sees either the old or the new content, never a part.
Status write_file_atomically(const std::string& path, std::string_view content);
// A name usable as a D-Bus bus-name element or a file stem, made from the identifier.
std::string dbus_safe(std::string_view identifier);

}  // namespace corvanta::platform::gtk

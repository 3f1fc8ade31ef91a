// Windows and web views: creation from a definition, window operations, the top-level navigation and
// new-window hooks, page loads, and the command bridge's native end.

#include <nlohmann/json.hpp>

#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/launcher.h"

namespace corvanta::platform::gtk {

extern const std::string_view bridge_world_js;
extern const std::string_view page_shim_js;

namespace {

constexpr const char* bridge_world = "corvanta-bridge";
constexpr const char* handler_name = "corvanta";

Status no_window(std::string_view label) {
  return make_error("window `" + std::string(label) + "` not found");
}

// Schemes whose documents the engine itself loads; every other scheme goes through the hook before the
// engine tries it (the engine cannot tell top-level from frame navigations at that point).
bool engine_loads(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob";
}

std::optional<web::Url> parse(const char* uri) {
  if (!uri || !*uri) return web::parse_url("about:blank");
  return web::parse_url(uri);
}

// The web view's address as the engine reports it (empty for none).
std::string address_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

std::string scheme_of(const char* uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri ? uri : ""));
  if (!scheme) return {};
  std::string s(scheme.get());
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

// Is the record still the live one for its label? Hooks run shell code that may change the window table.
bool alive(GtkBackend* backend, WindowRecord* record, const std::string& label) {
  return backend->find_window(label) == record;
}

// The main frame is about to load `uri` (start or redirect): the top-level navigation hook decides.
void check_top_level(WindowRecord* record) {
  auto* backend = record->backend;
  const std::string label = record->label;
  const char* raw = webkit_web_view_get_uri(record->view);
  auto url = parse(raw);
  bool allowed = false;
  auto generation = record->nav_generation;
  try {
    if (url && backend->host()) allowed = backend->host()->on_navigation(label, *url);
  } catch (...) {
    // A hook that fails has not allowed the navigation.
    allowed = false;
  }
  if (!alive(backend, record, label)) return;
  if (allowed) return;
  // A hook that loaded another address into this window (the sign-in redirect) has already replaced
  // the refused load; stopping now would stop that one.
  if (record->nav_generation != generation) return;
  record->suppress_finish = true;
  webkit_web_view_stop_loading(record->view);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  auto* backend = record->backend;
  const std::string label = record->label;
  try {
    switch (event) {
      case WEBKIT_LOAD_STARTED: {
        record->document.load_started();
        record->suppress_finish = false;
        check_top_level(record);
        if (!alive(backend, record, label) || record->suppress_finish) return;
        if (auto url = parse(webkit_web_view_get_uri(record->view)); url && backend->host())
          backend->host()->on_page_load(label, *url, PageLoadStage::Started);
        break;
      }
      case WEBKIT_LOAD_REDIRECTED:
        check_top_level(record);
        break;
      case WEBKIT_LOAD_COMMITTED:
        // Only here does the page on screen change; a load refused, stopped, answered 204 or turned
        // into a download never gets this far.
        record->document.committed(address_of(record->view));
        if (backend->host()) backend->host()->on_page_committed(label);
        break;
      case WEBKIT_LOAD_FINISHED: {
        if (record->suppress_finish) {
          // A refused load: the page on screen stays, whatever address the view still reports.
          record->document.load_ended(record->document.href(), false);
          record->suppress_finish = false;
          return;
        }
        record->document.load_ended(address_of(record->view), webkit_web_view_is_loading(record->view));
        if (record->document.url() && backend->host())
          backend->host()->on_page_load(label, *record->document.url(), PageLoadStage::Finished);
        break;
      }
    }
  } catch (...) {
  }
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->document.address_changed(address_of(view), webkit_web_view_is_loading(view));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  auto* backend = record->backend;
  const std::string label = record->label;
  try {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Never a window for a page's request: the hook is told, then the request is refused.
      webkit_policy_decision_ignore(decision);
      if (auto url = parse(uri); url && backend->host()) backend->host()->on_new_window(label, *url, {});
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (engine_loads(scheme_of(uri))) return FALSE;  // decided when the main frame starts the load
      auto url = parse(uri);
      bool allowed = url && backend->host() && backend->host()->on_navigation(label, *url);
      if (allowed) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
  } catch (...) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// window.open() reaches the embedder here rather than as a policy decision.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  try {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (auto url = parse(uri); url && record->backend->host())
      record->backend->host()->on_new_window(record->label, *url, {});
  } catch (...) {
  }
  return nullptr;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  try {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    auto envelope = nlohmann::json::parse(text.get(), nullptr, false);
    if (!envelope.is_object()) return;
    auto href = envelope.find("href");
    auto message = envelope.find("message");
    if (href == envelope.end() || message == envelope.end() || !href->is_string() || !message->is_string())
      return;
    // The call's origin is what this web view committed, and only when the calling document is that
    // page. A late message from a page that has since been replaced has no one left to answer it.
    const auto& from = href->get_ref<const std::string&>();
    if (!record->document.from_committed(from, address_of(record->view))) return;
    if (record->backend->host())
      record->backend->host()->on_page_message(record->label, record->document.url(),
                                               message->get_ref<const std::string&>());
  } catch (...) {
  }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  try {
    if (record->backend->host() && record->backend->host()->on_close_requested(record->label)) return TRUE;
  } catch (...) {
    return TRUE;
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->backend->window_destroyed(record);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (!record->maximized && !record->fullscreen && gtk_widget_get_visible(widget)) {
    gtk_window_get_size(GTK_WINDOW(widget), &record->width, &record->height);
    gtk_window_get_position(GTK_WINDOW(widget), &record->x, &record->y);
    record->have_position = true;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  record->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  record->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  return FALSE;
}

void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
  std::string text(source);
  auto* script = world
                     ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                        nullptr, nullptr)
                     : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// A normal, persistent profile of this application: cookies (SQLite), local storage and IndexedDB under
// the user's data folder, the caches under the cache folder, both per identifier. Only the running
// instance creates windows, so a second process never opens the same files.
GObjectPtr<WebKitWebContext> make_profile_context(const std::string& identifier) {
  GCharPtr data(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  GCharPtr cache(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> manager(
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                               data.get(), "base-cache-directory", cache.get(), nullptr)));
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
  GCharPtr cookies(g_build_filename(data.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

}  // namespace

WebKitWebContext* GtkBackend::web_context() {
  if (!m_web_context) m_web_context = make_profile_context(identifier());
  auto* context = m_web_context.get();
  if (!m_web_context_ready) {
    m_web_context_ready = true;
    // One application, no back/forward browsing between sites: the engine's small cache model.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
#ifdef CORVANTA_TRUSTED_CERT_FILE
    // Test and demo builds only: exactly this certificate, for exactly the workspace host. A build
    // without the setting has no code that trusts anything beyond the system's store.
    GErrorPtr error;
    GObjectPtr<GTlsCertificate> cert(g_tls_certificate_new_from_file(CORVANTA_TRUSTED_CERT_FILE, out(error)));
    if (cert) webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), CORVANTA_WORKSPACE_HOST);
#endif
  }
  return context;
}

Status GtkBackend::create_window(const WindowOptions& options, const PageScripts& scripts) {
  const auto& spec = options.spec;
  if (!m_toolkit_ready) return make_error("no display to open a window on");
  if (m_windows.count(spec.label))
    return make_error("a window with the label `" + spec.label + "` already exists");

  auto record = std::make_unique<WindowRecord>();
  record->backend = this;
  record->label = spec.label;
  record->base_icon = m_default_icon;

  record->content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
  auto* content = record->content.get();
  g_signal_connect(content, "script-message-received::corvanta", G_CALLBACK(on_script_message), record.get());
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, handler_name,
                                                                            bridge_world))
    return make_error("the page bridge could not be registered");
  add_script(content, bridge_world_js, bridge_world);
  add_script(content, page_shim_js, nullptr);
  for (auto source : scripts.sources) add_script(content, source, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                            "user-content-manager", content, nullptr));
  record->view = view;
  // A web view asks for no size of its own, and GTK gives a window that cannot be resized and whose
  // content asks for nothing at least 200 pixels a side: 360 x 176 came up 360 x 200.
  gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);

  auto* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  record->window = GObjectPtr<GtkWidget>::ref(widget);
  auto* window = GTK_WINDOW(widget);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  record->width = static_cast<int>(spec.width);
  record->height = static_cast<int>(spec.height);
  GdkGeometry hints{};
  int mask = 0;
  if (spec.min_width || spec.min_height) {
    hints.min_width = static_cast<int>(spec.min_width.value_or(0));
    hints.min_height = static_cast<int>(spec.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_width || spec.max_height) {
    hints.max_width = static_cast<int>(spec.max_width.value_or(G_MAXINT16));
    hints.max_height = static_cast<int>(spec.max_height.value_or(G_MAXINT16));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (spec.x && spec.y) {
    gtk_window_move(window, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
  } else if (spec.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(window, spec.focus);
  if (spec.maximized) gtk_window_maximize(window);
  if (spec.fullscreen) gtk_window_fullscreen(window);

  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), record.get());
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), record.get());
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), record.get());
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), record.get());
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), record.get());
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), record.get());
  g_signal_connect(view, "create", G_CALLBACK(on_create), record.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), record.get());
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), record.get());

  gtk_widget_show(GTK_WIDGET(view));
  auto* raw = record.get();
  m_windows.emplace(spec.label, std::move(record));
  if (spec.visible) gtk_widget_show(widget);

  std::string start = spec.url ? std::string(spec.url->href()) : std::string("about:blank");
  webkit_web_view_load_uri(view, start.c_str());
  raw->nav_generation++;
  return {};
}

void GtkBackend::window_destroyed(WindowRecord* record) {
  auto it = m_windows.find(record->label);
  if (it == m_windows.end() || it->second.get() != record) return;
  auto owned = std::move(it->second);
  m_windows.erase(it);
  g_signal_handlers_disconnect_by_data(owned->content.get(), owned.get());
  g_signal_handlers_disconnect_by_data(owned->view, owned.get());
  g_signal_handlers_disconnect_by_data(owned->window.get(), owned.get());
  webkit_user_content_manager_unregister_script_message_handler_in_world(owned->content.get(), handler_name,
                                                                         bridge_world);
  try {
    if (m_host) m_host->on_destroyed(owned->label);
  } catch (...) {
  }
}

Status GtkBackend::destroy_window(std::string_view label) {
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_widget_destroy(record->window.get());
  return {};
}

Status GtkBackend::show_window(std::string_view label) {
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_widget_show(record->window.get());
  return {};
}

Status GtkBackend::hide_window(std::string_view label) {
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_widget_hide(record->window.get());
  return {};
}

Status GtkBackend::unminimize_window(std::string_view label) {
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_window_deiconify(GTK_WINDOW(record->window.get()));
  return {};
}

Status GtkBackend::focus_window(std::string_view label) {
  auto* record = find_window(label);
  if (!record) return no_window(label);
  gtk_window_present_with_time(GTK_WINDOW(record->window.get()), GDK_CURRENT_TIME);
  return {};
}

Status GtkBackend::navigate_window(std::string_view label, const web::Url& url) {
  auto* record = find_window(label);
  if (!record) return no_window(label);
  std::string href(url.href());
  record->nav_generation++;
  webkit_web_view_load_uri(record->view, href.c_str());
  return {};
}

Status GtkBackend::request_attention(std::string_view label, std::optional<AttentionType> type) {
  auto* record = find_window(label);
  if (!record) return no_window(label);
  // X11 has one hint for both kinds; the desktop decides how loud it is. Focusing clears it.
  gtk_window_set_urgency_hint(GTK_WINDOW(record->window.get()), type.has_value());
  return {};
}

Status GtkBackend::set_overlay_icon(std::string_view label, const std::optional<Image>& icon,
                                    std::optional<std::uint32_t> count) {
  auto* record = find_window(label);
  if (!record) return no_window(label);
  auto* window = GTK_WINDOW(record->window.get());
  if (icon) {
    if (auto status = check_image(*icon); !status) return status;
    auto composed = compose_badge(record->base_icon, *icon);
    auto pixbuf = pixbuf_from_rgba(composed);
    if (!pixbuf) return make_error("the badge image could not be made");
    gtk_window_set_icon(window, pixbuf.get());
  } else if (record->base_icon) {
    auto pixbuf = pixbuf_from_rgba(*record->base_icon);
    gtk_window_set_icon(window, pixbuf.get());
  } else {
    gtk_window_set_icon(window, nullptr);
  }
  if (auto bus = session_bus()) update_launcher_entry(*bus, identifier(), count);
  return {};
}

Status GtkBackend::deliver_to_page(std::string_view label, std::string_view message) {
  auto* record = find_window(label);
  if (!record) return no_window(label);
  std::string text(message);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return make_error("page messages must be UTF-8");
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(text.c_str()));
  // The message travels as the function's argument; it is never part of the script's source.
  webkit_web_view_call_async_javascript_function(record->view, "window.__corvanta_receive(m)", -1,
                                                 g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
  return {};
}

std::optional<web::Url> GtkBackend::window_url(std::string_view label) {
  auto* record = find_window(label);
  if (!record) return std::nullopt;
  return record->document.url();
}

}  // namespace corvanta::platform::gtk

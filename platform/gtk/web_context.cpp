// The web context all windows share: the application's persistent profile, the engine's settings for it, the
// request guard's folder and its start data.

#include <sys/random.h>

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/signal.h"
#include "platform/gtk/start_marks.h"

namespace corvanta::platform::gtk {

namespace {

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
  if (!m_web_context) {
    mark_start("web context: start");
    m_web_context = make_profile_context(identifier());
  }
  auto* context = m_web_context.get();
  if (!m_web_context_ready) {
    m_web_context_ready = true;
    // One application, no back/forward browsing between sites: the engine's small cache model.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Web content runs in the engine's sandbox (bubblewrap): namespaces of its own and no view of the
    // user's files beyond what the engine binds in.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // The request guard decides top-level requests in the web process, before they leave.
    const std::string dir = engine_module_dir("web-process");
    m_request_guard_ready = g_file_test(request_guard_path().c_str(), G_FILE_TEST_IS_REGULAR);
    if (m_request_guard_ready)
      webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    else
      g_warning(
          "the web process request guard is missing from %s: schemes the engine cannot load are refused",
          dir.c_str());
    // The token the guard lets through once: unguessable, so no page can mark its own requests approved.
    guint8 random[32];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      g_error("no random bytes for the request guard's token");
    GCharPtr token(g_compute_checksum_for_data(G_CHECKSUM_SHA256, random, sizeof random));
    m_approval_token = token.get();
    connect_signal(context, "download-started", &GtkBackend::on_download_started, this);
#ifdef CORVANTA_TRUSTED_CERT_FILE
    // Test and demo builds only: exactly this certificate, for exactly the hosts named with it. A build
    // without the setting has no code that trusts anything beyond the system's store.
    GErrorPtr error;
    GObjectPtr<GTlsCertificate> cert(g_tls_certificate_new_from_file(CORVANTA_TRUSTED_CERT_FILE, out(error)));
    GStrvPtr hosts(g_strsplit(CORVANTA_TRUSTED_CERT_HOSTS, ",", -1));
    for (char** host = hosts.get(); cert && *host; ++host)
      if (**host) webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), *host);
#endif
    mark_start("web context: ready");
  }
  return context;
}

void GtkBackend::add_home(const std::optional<web::Url>& start) {
  if (!start || web_process::origin_key(*start).empty() || is_home(*start)) return;
  m_homes.push_back(*start);
  // The home's name is looked up by the network process while the window is built and the web process
  // starts, instead of when the first request needs it.
  if (start->host_kind() == web::HostKind::Domain)
    webkit_web_context_prefetch_dns(web_context(), std::string(start->host()).c_str());
  GVariantBuilder homes;
  g_variant_builder_init(&homes, G_VARIANT_TYPE("as"));
  for (const auto& home : m_homes) g_variant_builder_add(&homes, "s", web_process::origin_key(home).c_str());
  // Read by each web process as it starts; a window's process starts with its web view.
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context(), g_variant_new(web_process::start_data_type, &homes, m_approval_token.c_str()));
}

}  // namespace corvanta::platform::gtk

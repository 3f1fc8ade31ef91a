// Loaded by the engine into every web content process of the backend's web context. It sees each request
// before it leaves the machine, which the UI process cannot do for navigations a page starts: there the
// engine tells neither which frame navigates nor, at load start, where to (WebKitGTK 2.50).
//
// - A top-level document request (the main frame's own load, its redirects included) leaves only when it
//   goes to the scheme and host a window was opened on, or when the UI process marked it as already
//   allowed; any other is cancelled here and reported to the UI process, whose navigation hook decides.
// - A request for a scheme the engine cannot load (mailto, tel, the shell's own scheme, ...) never leaves:
//   from the top document it is reported to the hook, from a frame it is dropped.
// Sub-frames and sub-resources of http, https, blob, data and about are left to the engine.

#include <webkit2/webkit-web-extension.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* top_level_message = "corvanta-top-level";
constexpr const char* approval_header = "X-Corvanta-Approved";

struct Rules {
  std::vector<std::string> home;  // "scheme://host" a window was opened on
  std::string token;              // marks a load the UI process has allowed
};

Rules& rules() {
  static Rules r;
  return r;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(g_ascii_tolower(c));
  return text;
}

std::string scheme_of(const char* uri) {
  char* scheme = g_uri_parse_scheme(uri);
  std::string result = scheme ? lower(scheme) : std::string();
  g_free(scheme);
  return result;
}

std::string home_key(const char* uri) {
  char* scheme = nullptr;
  char* host = nullptr;
  std::string key;
  if (g_uri_split(uri, G_URI_FLAGS_ENCODED, &scheme, nullptr, &host, nullptr, nullptr, nullptr, nullptr,
                  nullptr) &&
      scheme && host)
    key = lower(scheme) + "://" + lower(host);
  g_free(scheme);
  g_free(host);
  return key;
}

bool is_home(const char* uri) {
  const auto key = home_key(uri);
  for (const auto& home : rules().home)
    if (!key.empty() && key == home) return true;
  return false;
}

void report(WebKitWebPage* page, const char* uri) {
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(top_level_message, g_variant_new("(s)", uri)), nullptr, nullptr, nullptr);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return TRUE;
  auto* headers = webkit_uri_request_get_http_headers(request);
  bool approved = false;
  if (headers) {
    const char* mark = soup_message_headers_get_one(headers, approval_header);
    approved = mark && !rules().token.empty() && rules().token == mark;
    // Never sent on, whoever set it.
    soup_message_headers_remove(headers, approval_header);
  }
  const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  // The engine marks the main frame's document requests "document" (a frame's are "iframe"); where it sets
  // no mark (schemes it cannot load), the main frame's provisional address is the request's own.
  // Deprecated for the page's DOM API going away; it is still the one view of the main frame's address.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* main = webkit_web_page_get_main_frame(page);
  const char* main_uri = main ? webkit_frame_get_uri(main) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  const bool top =
      dest ? std::string_view(dest) == "document" : (main_uri && std::string_view(main_uri) == uri);

  const auto scheme = scheme_of(uri);
  if (scheme == "http" || scheme == "https") {
    if (!top || approved || is_home(uri)) return FALSE;
    report(page, uri);
    return TRUE;
  }
  if (scheme == "blob" || scheme == "data" || scheme == "about") return FALSE;
  if (top) report(page, uri);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* value = const_cast<GVariant*>(data);
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("(ass)"))) {
    GVariantIter* homes = nullptr;
    const char* token = nullptr;
    g_variant_get(value, "(as&s)", &homes, &token);
    const char* home = nullptr;
    while (g_variant_iter_loop(homes, "&s", &home)) rules().home.emplace_back(home);
    g_variant_iter_free(homes);
    rules().token = token;
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

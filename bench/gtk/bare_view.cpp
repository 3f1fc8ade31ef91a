// The engine's bare script-message round trip, as a program of its own so that the benchmark's driver
// links no WebKit: one web view loads the bare page, a plain handler answers each message through the
// same kind of reply call the shell uses, and the page's timings go to the output file as JSON.
// With --churn=N it is the day of use's peer for call windows instead: beside one view that stays on the
// page, it opens N windows one after another, each with a web view of its own on the page (at URL/i), and
// closes each after --hold-ms; after the first tenth and at the end it writes "checkpoint K" to the marks
// file and waits, so that its memory can be read while nothing runs.
//
//   corvanta_bench_bare_view --url=URL --cert=PEM --out=FILE
//   corvanta_bench_bare_view --url=URL --cert=PEM --churn=N --marks=FILE [--hold-ms=300]

#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

struct Context {
  WebKitWebView* view = nullptr;
  std::string out;
  bool done = false;
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* c = static_cast<Context*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string s(text);
  g_free(text);
  if (s.rfind("done:", 0) == 0) {
    std::ofstream(c->out) << s.substr(5);
    c->done = true;
    return;
  }
  auto id = nlohmann::json::parse(s, nullptr, false).value("id", nlohmann::json());
  std::string reply = nlohmann::json{{"kind", "reply"}, {"id", id}, {"ok", true}, {"value", "x"}}.dump();
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "m", g_variant_new_string(reply.c_str()));
  // As the shell does: the engine does not sink the arguments.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&b));
  webkit_web_view_call_async_javascript_function(c->view, "window.__r(m)", -1, arguments, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  g_variant_unref(arguments);
}

void spin_ms(int ms) {
  bool done = false;
  g_timeout_add(
      static_cast<guint>(ms),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

GtkWidget* open_window(const std::string& url) {
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, url.c_str());
  return window;
}

void checkpoint(const std::string& marks, int k) {
  std::ofstream(marks, std::ios::app) << "checkpoint " << k << std::endl;
  spin_ms(8000);
}

int churn(const std::string& url, int count, int hold_ms, const std::string& marks) {
  auto* main_window = open_window(url);
  spin_ms(1000);
  for (int i = 0; i < count; ++i) {
    if (i == count / 10) checkpoint(marks, i);
    // Each call has an address of its own, as the shell's call windows have.
    auto* window = open_window(url + "/" + std::to_string(i));
    spin_ms(hold_ms);
    gtk_widget_destroy(window);
    spin_ms(50);
  }
  checkpoint(marks, count);
  gtk_widget_destroy(main_window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string url, cert_path, marks;
  int churn_count = 0, hold_ms = 300;
  Context ctx;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--url=", 0) == 0) url = a.substr(6);
    if (a.rfind("--cert=", 0) == 0) cert_path = a.substr(7);
    if (a.rfind("--out=", 0) == 0) ctx.out = a.substr(6);
    if (a.rfind("--churn=", 0) == 0) churn_count = std::stoi(a.substr(8));
    if (a.rfind("--hold-ms=", 0) == 0) hold_ms = std::stoi(a.substr(10));
    if (a.rfind("--marks=", 0) == 0) marks = a.substr(8);
  }
  if (url.empty() || (churn_count > 0 ? marks.empty() : ctx.out.empty()) ||
      !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "usage: corvanta_bench_bare_view --url=URL --cert=PEM (--out=FILE | --churn=N --marks=FILE) "
                 "(needs a display)\n");
    return 2;
  }
  auto* context = webkit_web_context_get_default();
  if (GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_path.c_str(), nullptr)) {
    webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
    g_object_unref(cert);
  }
  if (churn_count > 0) return churn(url, churn_count, hold_ms, marks);
  auto* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), &ctx);
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  ctx.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(ctx.view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(ctx.view, url.c_str());
  while (!ctx.done) g_main_context_iteration(nullptr, TRUE);
  gtk_widget_destroy(window);
  g_object_unref(content);
  return 0;
}

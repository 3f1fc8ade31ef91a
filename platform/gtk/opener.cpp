#include "platform/gtk/environment.h"
#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

std::string without_mail_attachments(std::string_view url) {
  std::string text(url);
  if (g_ascii_strncasecmp(text.c_str(), "mailto:", 7) != 0) return text;
  const auto question = text.find('?');
  if (question == std::string::npos) return text;
  const auto hash = text.find('#', question);
  const std::string query =
      text.substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
  std::string kept;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const std::string key = pair.substr(0, pair.find('='));
    // Mail programs read "attach" or "attachment" (any case, percent-encoded or not) as files to attach.
    GCharPtr decoded(g_uri_unescape_string(key.c_str(), nullptr));
    GCharPtr lower(g_ascii_strdown(decoded ? decoded.get() : key.c_str(), -1));
    const std::string name = lower.get();
    const bool attaches = name == "attach" || name == "attachment" || !decoded;
    if (!attaches && !pair.empty()) {
      if (!kept.empty()) kept += '&';
      kept += pair;
    }
    start = end + 1;
  }
  std::string result = text.substr(0, question);
  if (!kept.empty()) result += "?" + kept;
  if (hash != std::string::npos) result += text.substr(hash);
  return result;
}

Status GtkBackend::open_url(std::string_view url) {
  expect_main_thread();
  // A page must not attach the user's files to a mail, whichever way the address got here.
  std::string text = without_mail_attachments(url);
  if (text.empty() || text.find('\0') != std::string::npos) return make_error("not an address");
  GErrorPtr error;
  // The desktop's default handler for the scheme, as mimeapps.list names it; no application is chosen here.
  // It runs with the user's environment, not with the variables meant for the engine.
  auto context = original_launch_context();
  if (!g_app_info_launch_default_for_uri(text.c_str(), context.get(), out(error)))
    return make_error(message_of(error));
  return {};
}

}  // namespace corvanta::platform::gtk

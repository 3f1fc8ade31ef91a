// Downloads. One is kept only when its address is of a window's own origin (the scheme and host the window
// was opened on, or a blob: of that origin); a data: address has no origin of its own, so any frame could
// make one, and it is refused like every other. A kept download goes into the user's download folder under a
// name that replaces no file, and appears under that name only once it is complete.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {
namespace {

constexpr const char* saving_key = "corvanta-saving";

std::string origin_key(const char* uri) {
  GCharPtr scheme, host;
  char* raw_scheme = nullptr;
  char* raw_host = nullptr;
  if (!uri || !g_uri_split(uri, G_URI_FLAGS_ENCODED, &raw_scheme, nullptr, &raw_host, nullptr, nullptr,
                           nullptr, nullptr, nullptr)) {
    g_free(raw_scheme);
    g_free(raw_host);
    return {};
  }
  scheme.reset(raw_scheme);
  host.reset(raw_host);
  if (!scheme || !host) return {};
  GCharPtr lower_scheme(g_ascii_strdown(scheme.get(), -1));
  GCharPtr lower_host(g_ascii_strdown(host.get(), -1));
  return std::string(lower_scheme.get()) + "://" + lower_host.get();
}

// A blob's origin is the one in its address: blob:https://host:port/uuid.
std::string download_origin(const char* uri) {
  if (!uri) return {};
  if (g_ascii_strncasecmp(uri, "blob:", 5) == 0) return origin_key(uri + 5);
  if (g_ascii_strncasecmp(uri, "http:", 5) == 0 || g_ascii_strncasecmp(uri, "https:", 6) == 0)
    return origin_key(uri);
  return {};
}

// One kept download: written under a hidden partial name, linked to its final name when complete.
struct Saving {
  std::string folder;
  std::string name;
  std::string partial;
  bool failed = false;
};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto* saving = static_cast<Saving*>(g_object_get_data(G_OBJECT(download), saving_key));
  if (!saving) return TRUE;
  saving->folder = GtkBackend::download_folder();
  saving->name = safe_file_name(suggested ? suggested : "");
  if (g_mkdir_with_parents(saving->folder.c_str(), 0700) != 0) {
    webkit_download_cancel(download);
    return TRUE;
  }
  GCharPtr path(g_build_filename(saving->folder.c_str(), (".corvanta-XXXXXX.part"), nullptr));
  const int fd = g_mkstemp_full(path.get(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    webkit_download_cancel(download);
    return TRUE;
  }
  close(fd);
  saving->partial = path.get();
  GCharPtr uri(g_filename_to_uri(saving->partial.c_str(), nullptr, nullptr));
  // The partial file is ours, made empty just now: the engine may write over it, and over nothing else.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  if (auto* saving = static_cast<Saving*>(g_object_get_data(G_OBJECT(download), saving_key)))
    saving->failed = true;
}

void on_finished(WebKitDownload* download, gpointer) {
  auto* saving = static_cast<Saving*>(g_object_get_data(G_OBJECT(download), saving_key));
  if (!saving || saving->partial.empty()) return;
  if (!saving->failed) {
    // link() never replaces: a name taken meanwhile moves on to the next number.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const auto name = free_file_name(saving->folder, saving->name);
      GCharPtr target(g_build_filename(saving->folder.c_str(), name.c_str(), nullptr));
      if (link(saving->partial.c_str(), target.get()) == 0 || errno != EEXIST) break;
    }
  }
  unlink(saving->partial.c_str());
  saving->partial.clear();
}

}  // namespace

std::string GtkBackend::download_folder() {
  std::string home = g_get_home_dir();
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  auto trimmed = [](std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  };
  // An unset download folder, or one set to the home folder itself (xdg-user-dirs' way of turning it off).
  if (!dir || !*dir || trimmed(dir) == trimmed(home)) return trimmed(home) + "/Downloads";
  return trimmed(dir);
}

void GtkBackend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const auto origin = download_origin(uri);
  if (origin.empty() || !backend->m_homes.count(origin)) {
    webkit_download_cancel(download);
    return;
  }
  g_object_set_data_full(G_OBJECT(download), saving_key, new Saving,
                         [](gpointer saving) { delete static_cast<Saving*>(saving); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

std::string safe_file_name(std::string_view suggested) {
  std::string name(suggested);
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  std::string clean;
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7f) clean.push_back(static_cast<char>(c));
  // No hidden files and no "." or "..".
  const auto first = clean.find_first_not_of(". ");
  clean = first == std::string::npos ? std::string() : clean.substr(first);
  while (!clean.empty() && (clean.back() == ' ' || clean.back() == '.')) clean.pop_back();
  if (clean.empty() || !g_utf8_validate(clean.data(), static_cast<gssize>(clean.size()), nullptr))
    return "download";
  return clean;
}

std::string free_file_name(const std::string& folder, const std::string& name) {
  auto taken = [&](const std::string& candidate) {
    GCharPtr path(g_build_filename(folder.c_str(), candidate.c_str(), nullptr));
    return g_file_test(path.get(), G_FILE_TEST_EXISTS) || g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK);
  };
  if (!taken(name)) return name;
  const auto dot = name.rfind('.');
  const auto stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const auto ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  for (int n = 1;; ++n) {
    auto candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace corvanta::platform::gtk

// Downloads. One is kept only when the window's top document asked for it, that document is of the origin a
// window was opened on, and so is the download's address (a blob: by the origin inside it). A frame of any
// other origin, with or without a click, saves nothing. A data: address has no origin of its own, so any
// frame could make one, and it is refused like every other. A kept download goes into the user's download
// folder under a name that replaces no file and fits the file system, and appears under that name only once
// it is complete; one that cannot be kept says why in one log line.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/signal.h"
#include "platform/gtk/web_process/protocol.h"

namespace corvanta::platform::gtk {
namespace {

constexpr const char* saving_key = "corvanta-saving";

// One kept download: written under a hidden partial name, linked to its final name when complete.
struct Saving {
  std::string folder;
  std::string name;
  std::string partial;
  bool failed = false;
};

// The one line a download that was to be kept and is not leaves behind.
void not_kept(const std::string& name, const std::string& why) {
  g_warning("download \"%s\" not kept: %s", name.c_str(), why.c_str());
}

// Where the engine writes a kept download; false when no place could be made for it.
bool choose_destination(WebKitDownload* download, const gchar* suggested) {
  auto* saving = static_cast<Saving*>(g_object_get_data(G_OBJECT(download), saving_key));
  if (!saving) return true;
  saving->folder = GtkBackend::download_folder();
  saving->name = safe_file_name(suggested ? suggested : "");
  if (g_mkdir_with_parents(saving->folder.c_str(), 0700) != 0) {
    not_kept(saving->name, saving->folder + ": " + g_strerror(errno));
    return false;
  }
  GCharPtr path(g_build_filename(saving->folder.c_str(), (".corvanta-XXXXXX.part"), nullptr));
  const int fd = g_mkstemp_full(path.get(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    not_kept(saving->name, saving->folder + ": " + g_strerror(errno));
    return false;
  }
  close(fd);
  saving->partial = path.get();
  GCharPtr uri(g_filename_to_uri(saving->partial.c_str(), nullptr, nullptr));
  // The partial file is ours, made empty just now: the engine may write over it, and over nothing else.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return true;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) noexcept {
  // A download with nowhere to go is cancelled.
  if (!guarded("download: decide-destination", false,
               [&] { return choose_destination(download, suggested); }))
    webkit_download_cancel(download);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) noexcept {
  auto* saving = static_cast<Saving*>(g_object_get_data(G_OBJECT(download), saving_key));
  if (!saving) return;
  saving->failed = true;
  // A download cancelled for want of a place has said so already.
  if (saving->partial.empty()) return;
  guarded("download: failed", [&] { not_kept(saving->name, error ? error->message : "failed"); });
}

// Links a complete download to its final name and lets the partial name go.
void keep_download(WebKitDownload* download) {
  auto* saving = static_cast<Saving*>(g_object_get_data(G_OBJECT(download), saving_key));
  if (!saving || saving->partial.empty()) return;
  if (!saving->failed) {
    // link() never replaces: a name taken meanwhile moves on to the next number.
    int error = EEXIST;
    for (int attempt = 0; attempt < 1000 && error == EEXIST; ++attempt) {
      const auto name = free_file_name(saving->folder, saving->name);
      GCharPtr target(g_build_filename(saving->folder.c_str(), name.c_str(), nullptr));
      error = link(saving->partial.c_str(), target.get()) == 0 ? 0 : errno;
    }
    if (error) not_kept(saving->name, g_strerror(error));
  }
  unlink(saving->partial.c_str());
  saving->partial.clear();
}

void on_finished(WebKitDownload* download, gpointer) noexcept {
  guarded("download: finished", [&] { keep_download(download); });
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

void GtkBackend::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                     GtkBackend* backend) noexcept {
  // A download that cannot be judged is not kept.
  const bool kept = guarded("download: download-started", false, [&] {
    auto* request = webkit_download_get_request(download);
    const char* uri = webkit_uri_request_get_uri(request);
    const auto url = uri ? web::parse_url(uri) : std::nullopt;
    if (!url || (url->scheme() != "http" && url->scheme() != "https" && url->scheme() != "blob") ||
        !backend->is_home(*url))
      return false;
    // Who asked: the top document of the window the download came from, itself of a home origin.
    WebKitWebView* view = webkit_download_get_web_view(download);
    const NativeWindow* window = nullptr;
    for (const auto& [label, record] : backend->m_windows)
      if (record->view == view) window = record.get();
    if (!window || !window->navigation.document().url() ||
        !backend->is_home(*window->navigation.document().url()))
      return false;
    auto* headers = webkit_uri_request_get_http_headers(request);
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    // The engine sends a blob's download without a Referer. Only a document of the blob's own origin can make
    // one, so a frame of another origin cannot ask for a workspace blob either.
    const bool blob_without_referrer = url->scheme() == "blob" && !referrer;
    if (!blob_without_referrer && !requested_by_top_document(*window->navigation.document().url(), referrer))
      return false;
    g_object_set_data_full(G_OBJECT(download), saving_key, new Saving,
                           [](gpointer saving) { delete static_cast<Saving*>(saving); });
    return true;
  });
  if (!kept) {
    webkit_download_cancel(download);
    return;
  }
  connect_signal(download, "decide-destination", on_decide_destination);
  connect_signal(download, "failed", on_failed);
  connect_signal(download, "finished", on_finished);
}

namespace {

// An extension longer than this is part of the name: a long name is shortened from its end instead.
constexpr std::size_t max_extension = 32;

// Splits "stem.ext" at its last dot; a leading dot starts no extension.
std::pair<std::string, std::string> split_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > max_extension) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// The stem cut to `room` bytes on a character boundary (the name is valid UTF-8).
std::string cut_to(std::string stem, std::size_t room) {
  if (stem.size() <= room) return stem;
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xc0) == 0x80) --end;
  stem.resize(end);
  return stem;
}

// stem + middle + ext, the stem shortened so that the whole fits in a file name.
std::string fit_name(const std::string& stem, const std::string& middle, const std::string& ext) {
  const auto fixed = middle.size() + ext.size();
  return cut_to(stem, fixed < max_file_name ? max_file_name - fixed : 0) + middle + ext;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  std::string name(suggested);
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  // A control character would make a name the file manager and the shell show wrongly; it is replaced,
  // so that the name keeps its shape.
  for (auto& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  // No hidden files and no "." or "..".
  const auto first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    return "download";
  const auto [stem, ext] = split_extension(name);
  return fit_name(stem, {}, ext);
}

std::string free_file_name(const std::string& folder, const std::string& name) {
  auto taken = [&](const std::string& candidate) {
    GCharPtr path(g_build_filename(folder.c_str(), candidate.c_str(), nullptr));
    return g_file_test(path.get(), G_FILE_TEST_EXISTS) || g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK);
  };
  if (!taken(name)) return name;
  const auto [stem, ext] = split_extension(name);
  for (int n = 1;; ++n) {
    auto candidate = fit_name(stem, " (" + std::to_string(n) + ")", ext);
    if (!taken(candidate)) return candidate;
  }
}

bool requested_by_top_document(const web::Url& top, const char* referrer) {
  // The Referer never carries the fragment; a document that sends none, or only its origin, is not told
  // apart from a frame and is not taken for the top.
  const auto from = referrer ? web::parse_url(referrer) : std::nullopt;
  if (!from) return false;
  auto href = std::string(top.href());
  if (top.has_fragment()) href.resize(href.size() - top.fragment().size() - 1);
  return from->href() == href;
}

}  // namespace corvanta::platform::gtk

// Small file helpers shared by the services: the program's path and its modules' folders, desktop-entry
// command lines, and atomic replacement of a file.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

std::string program_path() {
  GCharPtr path(g_file_read_link("/proc/self/exe", nullptr));
  return path ? std::string(path.get()) : std::string();
}

std::string engine_module_dir(std::string_view kind) {
  // Where the program itself is, never where it was built: a moved or installed program must not load
  // whatever someone later puts into its old build folder.
  const auto program = program_path();
  const auto slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string dir =
      program.substr(0, slash + 1) + CORVANTA_MODULE_DIR_FROM_PROGRAM + "/" + std::string(kind);
  GCharPtr canonical(g_canonicalize_filename(dir.c_str(), nullptr));
  return canonical.get();
}

std::string request_guard_path() {
  const auto dir = engine_module_dir("web-process");
  return dir.empty() ? std::string() : dir + "/libcorvanta-request-guard.so";
}

namespace {
// One argument as the desktop entry format quotes it (before the key file's own escaping).
std::string quote_exec_argument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';  // a literal percent is written twice
    out += c;
  }
  out += '"';
  return out;
}
}  // namespace

std::string desktop_exec_line(const std::string& program, const std::vector<std::string>& args,
                              std::string_view field_code) {
  std::string line = quote_exec_argument(program);
  for (const auto& arg : args) line += " " + quote_exec_argument(arg);
  if (!field_code.empty()) line += " " + std::string(field_code);
  return line;
}

Status write_file_atomically(const std::string& path, std::string_view content) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    return make_error("cannot create " + dir + ": " + std::strerror(errno));
  // A temporary file synced and renamed over the old one: a reader sees the old content or the new.
  GErrorPtr error;
  if (!g_file_set_contents_full(
          path.c_str(), content.data(), static_cast<gssize>(content.size()),
          static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE),
          0600, out(error)))
    return make_error("cannot write " + path + ": " + message_of(error));
  // GLib syncs the file, not the folder that names it: without this a power cut can undo the rename, and a
  // change the caller reported as made (launch at login switched on, say) would quietly come undone.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return {};
}

std::string dbus_safe(std::string_view identifier) {
  std::string out;
  bool element_start = true;
  for (char c : identifier) {
    if (c == '.') {
      if (element_start) out += '_';
      out += '.';
      element_start = true;
      continue;
    }
    bool ok = g_ascii_isalnum(c) || c == '_' || c == '-';
    if (element_start && g_ascii_isdigit(c)) out += '_';
    out += ok ? c : '_';
    element_start = false;
  }
  if (out.empty() || element_start) out += '_';
  return out;
}

}  // namespace corvanta::platform::gtk

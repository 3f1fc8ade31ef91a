// Small file helpers shared by the services: the program's path, desktop-entry command lines, and
// atomic replacement of a file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

std::string program_path() {
  std::string buffer(PATH_MAX, '\0');
  auto n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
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
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return make_error("cannot write " + path + ": " + std::strerror(errno));
  auto fail = [&](const char* what) {
    std::string error = std::string(what) + " " + path + ": " + std::strerror(errno);
    close(fd);
    unlink(temp.c_str());
    return make_error(error);
  };
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    auto n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the name points at it, or a crash could leave an empty file.
  if (fsync(fd) != 0) return fail("cannot sync");
  if (close(fd) != 0) {
    unlink(temp.c_str());
    return make_error("cannot close " + path + ": " + std::strerror(errno));
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    std::string error = "cannot replace " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return make_error(error);
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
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

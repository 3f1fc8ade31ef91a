// The updater on Linux: the feed and the package over HTTPS with libcurl, and the installation of a
// verified package: an installer program (ELF or "#!" script) or a zip archive holding one, written into
// the user's cache folder and started there.

// CURL as a type of its own, so that its owner below is not a pointer to void.
#define CURL_STRICTER
#include "platform/gtk/updater.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/gtk/environment.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

// These specialisations let GPtr own libcurl and libzip handles, each freed by its library's own
// function; zip_discard closes an archive without writing any changes back.
template <>
struct GFree<CURL> : GFreeWith<CURL, curl_easy_cleanup> {};
template <>
struct GFree<curl_slist> : GFreeWith<curl_slist, curl_slist_free_all> {};
template <>
struct GFree<zip_t> : GFreeWith<zip_t, zip_discard> {};
template <>
struct GFree<zip_file_t> : GFreeWith<zip_file_t, zip_fclose> {};
template <>
struct GFree<zip_source_t> : GFreeWith<zip_source_t, zip_source_free> {};

namespace {

// --- HTTPS -----------------------------------------------------------------------------------------------

void curl_ready() {
  // libcurl needs its global initialisation before any handle is made, and that initialisation
  // must not run twice at once; call_once covers both for every transport.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared between get and collect through CURLOPT_WRITEDATA; too_large lets get tell the size limit
// apart from other write errors.
struct Body {
  CURL* handle = nullptr;
  std::size_t max_bytes = 0;
  RawBytes bytes;
  bool reserved = false;
  bool too_large = false;
};

// The body is collected once: the announced length is reserved up front (it is within the limit, or
// libcurl has refused the answer), so the download does not peak at twice the package while it grows.
// Nothing may escape into libcurl: an error ends the transfer with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // Written as a subtraction so that it cannot overflow: each append is checked, so bytes.size()
  // never exceeds max_bytes. With a limit of 100 and 90 bytes held, a 20-byte chunk is refused,
  // and a return other than n makes libcurl stop with a write error.
  if (n > body->max_bytes - body->bytes.size()) {
    body->too_large = true;
    return 0;
  }
  try {
    if (!body->reserved) {
      body->reserved = true;
      curl_off_t length = -1;
      // The length is -1 when the server announces none; only a positive length within the limit
      // is reserved.
      if (curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
          length > 0 && static_cast<std::uint64_t>(length) <= body->max_bytes)
        body->bytes.reserve(static_cast<std::size_t>(length));
    }
    body->bytes.insert(body->bytes.end(), reinterpret_cast<const std::uint8_t*>(data),
                       reinterpret_cast<const std::uint8_t*>(data) + n);
  } catch (...) {
    // An allocation failure also stops the transfer, but too_large stays false, so get reports it
    // as a failed request with libcurl's text.
    return 0;
  }
  return n;
}

class CurlTransport final : public updater::Transport {
 public:
  explicit CurlTransport(TransportOptions options) : m_options(std::move(options)) { curl_ready(); }

  // A transfer or size failure is an error; any HTTP status, 404 included, comes back with its
  // body for the caller to judge.
  Result<updater::HttpResponse> get(const std::string& url, std::string_view accept,
                                    std::string_view user_agent, const updater::Limits& limits) override {
    GPtr<CURL> handle(curl_easy_init());
    if (!handle) return make_error("cannot start an HTTPS request");
    CURL* h = handle.get();
    // libcurl writes its detailed message here on failure; zeroed, so an empty first byte means it
    // left none.
    char error[CURL_ERROR_SIZE] = {};
    const std::string agent(user_agent);
    // libcurl keeps a pointer to this list rather than a copy, so it must live until
    // curl_easy_perform returns; it does, as a local of this call.
    GPtr<curl_slist> headers(curl_slist_append(nullptr, ("Accept: " + std::string(accept)).c_str()));
    Body body;
    body.handle = h;
    body.max_bytes = limits.max_bytes;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    // libcurl then installs no signal handlers and raises no SIGALRM for name-lookup timeouts.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // HTTPS from the first request to the last redirect.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, m_options.max_redirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // With a configured file, only that bundle's certificates are trusted, and the default
    // certificate folder is switched off.
    if (m_options.trusted_cert_file) {
      curl_easy_setopt(h, CURLOPT_CAINFO, m_options.trusted_cert_file->c_str());
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
    // A transfer slower than the low-speed rate for the whole low-speed time is abandoned;
    // CURLOPT_TIMEOUT_MS caps the entire request, redirects included.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, m_options.low_speed_bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_options.low_speed_time.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
    // An announced length over the limit is refused before the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

    CURLcode code = curl_easy_perform(h);
    // Checked before the general failure: a limit hit inside collect shows up as a write error,
    // which would otherwise read as an ordinary failed request.
    if (body.too_large || code == CURLE_FILESIZE_EXCEEDED)
      return make_error("the answer from " + url + " is larger than " + std::to_string(limits.max_bytes) +
                        " bytes");
    if (code != CURLE_OK) {
      // libcurl's detailed message is preferred; the generic text for the code is used when the
      // buffer stayed empty.
      std::string text = error[0] ? error : curl_easy_strerror(code);
      return make_error("the request to " + url + " failed: " + text);
    }
    long status = 0;
    // After redirects this is the status of the last response.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return updater::HttpResponse{status, std::move(body.bytes)};
  }

 private:
  TransportOptions m_options;
};

// --- Installation ----------------------------------------------------------------------------------------

std::string system_error(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

bool is_program(std::span<const std::uint8_t> bytes) {
  auto kind = package_kind(bytes);
  return kind == PackageKind::Elf || kind == PackageKind::Script;
}

// Reads the archive straight from the package's memory and looks for exactly one installer program
// among its top-level files; files that are not programs are skipped, and a second program is an
// error.
Result<RawBytes> program_in_zip(const RawBytes& package, std::size_t max_entry_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which stays owned by `package` and outlives the
  // archive.
  GPtr<zip_source_t> source(zip_source_buffer_create(package.data(), package.size(), 0, &error));
  GPtr<zip_t> archive(source ? zip_open_from_source(source.get(), ZIP_RDONLY, &error) : nullptr);
  if (!archive) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return make_error("the zip archive cannot be read: " + text);
  }
  // The archive owns its source from here.
  (void)source.release();
  zip_error_fini(&error);

  std::optional<RawBytes> found;
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    // An entry whose name or size libzip cannot report is skipped.
    if (!(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) continue;
    std::string_view name(stat.name);
    // Only files at the top level count; folders and what they hold do not.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
      continue;
    // Declared before anything is inflated: a few hundred bytes may claim terabytes.
    if (stat.size > max_entry_bytes)
      return make_error("a file in the zip archive declares " + std::to_string(stat.size) +
                        " bytes, more than the " + std::to_string(max_entry_bytes) + " a package may hold");
    GPtr<zip_file_t> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!file)
      return make_error("the zip archive cannot be read: " + std::string(zip_strerror(archive.get())));
    // The buffer is sized from the declared size, and the read must fill it exactly; a short read
    // from a damaged entry is an error.
    RawBytes content(static_cast<std::size_t>(stat.size));
    // An empty entry is not read; with no bytes it is not a program either, so it is skipped.
    zip_int64_t read = content.empty() ? 0 : zip_fread(file.get(), content.data(), content.size());
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
      return make_error("the zip archive cannot be read: " + std::string(zip_file_strerror(file.get())));
    if (!is_program(content)) continue;
    if (found) return make_error("the zip archive holds more than one installer program");
    found = std::move(content);
  }
  if (!found) return make_error("the zip archive holds no installer program at its top level");
  return std::move(*found);
}

// Repeats until every byte is written, since a write may take only part of the buffer, and retries
// after an interrupted write.
Status write_all(int fd, const RawBytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(system_error("cannot write the installer", errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// Fields other than the certificate file keep the defaults TransportOptions gives them.
TransportOptions build_transport_options() {
  TransportOptions options;
#ifdef CORVANTA_TRUSTED_CERT_FILE
  options.trusted_cert_file = CORVANTA_TRUSTED_CERT_FILE;
#endif
  return options;
}

std::shared_ptr<updater::Transport> make_curl_transport(TransportOptions options) {
  return std::make_shared<CurlTransport>(std::move(options));
}

// Decided by the first bytes alone: a body starting "#!/bin/sh" is a Script, and anything shorter
// than a magic cannot match it.
PackageKind package_kind(std::span<const std::uint8_t> bytes) {
  auto starts = [&](std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (starts("\x7F"
             "ELF"))
    return PackageKind::Elf;
  if (starts("#!")) return PackageKind::Script;
  if (starts("PK\x03\x04")) return PackageKind::Zip;
  return PackageKind::Unknown;
}

// An ELF program or a script is the installer as it came; a zip is searched, and any other kind is
// refused.
Result<RawBytes> installer_program(const RawBytes& package, std::size_t max_entry_bytes) {
  switch (package_kind(package)) {
    case PackageKind::Elf:
    case PackageKind::Script:
      return package;
    case PackageKind::Zip:
      return program_in_zip(package, max_entry_bytes);
    case PackageKind::Unknown:
      break;
  }
  return make_error("the update package is neither an installer program nor a zip archive holding one");
}

std::string installer_folder(const std::string& identifier) {
  // With a cache folder of /home/u/.cache and identifier app.id, this gives
  // /home/u/.cache/app.id/updates.
  return (std::filesystem::path(g_get_user_cache_dir()) / identifier / "updates").string();
}

namespace {

// Owns one descriptor.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// A folder no one but this user can change: owned by them, writable by no one else.
Status check_private(int dir_fd, const std::string& path) {
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0) return make_error(system_error("cannot look at " + path, errno));
  if (!S_ISDIR(st.st_mode)) return make_error(path + " is not a folder");
  if (st.st_uid != ::geteuid()) return make_error(path + " belongs to another user");
  // Write access for the group or for others is refused; read access is allowed here.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return make_error(path + " can be changed by other users");
  return {};
}

// What earlier installations left: every entry of the folder, removed.
void remove_leftovers(int dir_fd, const std::string& path) {
  // fdopendir takes over the descriptor it is given, and closedir closes it; the dup keeps the
  // caller's dir_fd open.
  Fd listing(::dup(dir_fd));
  if (listing.get() < 0) return;
  DIR* dir = ::fdopendir(listing.get());
  if (!dir) return;
  (void)listing.release();
  std::vector<std::string> names;
  // All names are collected before anything is removed, so the listing is not changed while it is
  // read.
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  std::error_code ignored;
  // Removal goes by path and its errors are ignored: a leftover that cannot be removed does not
  // stop the installation.
  for (const auto& name : names) std::filesystem::remove_all(std::filesystem::path(path) / name, ignored);
}

}  // namespace

// Makes the updates folder and its parent, checks both through opened descriptors, empties the
// folder, then writes the program into a new install-XXXXXX folder and returns the installer's
// full path.
Result<std::string> write_private_program(const RawBytes& program, const std::string& folder) {
  const std::string parent = std::filesystem::path(folder).parent_path().string();
  // A parent that is missing is made with mode 0700; an existing one keeps its mode but must still
  // pass check_private below.
  if (g_mkdir_with_parents(parent.c_str(), 0700) != 0)
    return make_error(system_error("cannot make the folder " + parent, errno));
  // A folder that already exists is accepted here; check_private decides below whether it may be
  // used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return make_error(system_error("cannot make the installer's folder " + folder, errno));
  // Opened without following a link, then judged by what was opened: the path cannot be swapped between.
  Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.get() < 0) return make_error(system_error("cannot open " + parent, errno));
  if (Status ok = check_private(parent_fd.get(), parent); !ok) return std::move(ok).take_error();
  // Opened by name relative to the parent that was just checked; O_NOFOLLOW refuses a symbolic
  // link standing in the folder's place.
  Fd folder_fd(::openat(parent_fd.get(), std::filesystem::path(folder).filename().c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder_fd.get() < 0) return make_error(system_error("cannot open " + folder, errno));
  if (Status ok = check_private(folder_fd.get(), folder); !ok) return std::move(ok).take_error();
  // Ours: nobody else needs to see into it.
  if (::fchmod(folder_fd.get(), 0700) != 0)
    return make_error(system_error("cannot make " + folder + " private", errno));
  // Each installation clears the folder first, so older installer folders do not accumulate.
  remove_leftovers(folder_fd.get(), folder);

  std::string dir = folder + "/install-XXXXXX";
  // mkdtemp replaces the X's with a unique suffix and makes the folder with mode 0700.
  if (!::mkdtemp(dir.data()))
    return make_error(system_error("cannot make a folder for the installer", errno));
  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir_fd.get() < 0) return make_error(system_error("cannot open the installer's folder", errno));
  // O_EXCL fails if anything at all already has the name, so the file written is always a new one.
  Fd fd(::openat(dir_fd.get(), "installer", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (fd.get() < 0) return make_error(system_error("cannot create the installer", errno));
  // The first failure is kept: a failed fchmod replaces a successful write, and a failed close
  // counts only when nothing failed before it.
  Status written = write_all(fd.get(), program);
  // The umask may have taken bits off the creation mode.
  if (written && ::fchmod(fd.get(), 0700) != 0)
    written = make_error(system_error("cannot make the installer runnable", errno));
  // close can report a write error that was deferred until then.
  if (::close(fd.release()) != 0 && written)
    written = make_error(system_error("cannot write the installer", errno));
  if (!written) return std::move(written).take_error();
  return dir + "/installer";
}

// argv and envp are made from copies, since posix_spawn takes mutable char pointers; argv[0] is
// the installer's own path.
Status start_detached(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment) {
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment;
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The installer starts with no signals blocked, every signal at its default action, and a
  // session of its own, so signals sent to the app's process group or session do not reach it.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads from /dev/null; standard output and standard error stay those of this
  // process.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Descriptors opened without close-on-exec (the engine's, a library's) stay with this process.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  int result = 0;
  // Another thread's fork may briefly hold the file open for writing (until its exec closes it).
  for (int attempt = 0; attempt < 20; ++attempt) {
    pid_t pid = 0;
    result = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
    if (result != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (result != 0) return make_error(system_error("cannot start the installer", result));
  return {};
}

Status install_package(const RawBytes& package, const std::vector<std::string>& args,
                       const std::string& folder) {
  // Each step's error is returned unchanged; success means the installer has started, not that it
  // has finished.
  auto program = installer_program(package);
  if (!program) return std::move(program).take_error();
  auto path = write_private_program(*program, folder);
  if (!path) return std::move(path).take_error();
  // The installer gets the environment from original_environment(), not this process's current
  // one.
  return start_detached(*path, args, original_environment());
}

// Reads entry.windows.installMode; a missing or unknown value means passive, so {"windows":
// {"installMode": "quiet"}} gives "--quiet".
std::string install_mode_argument(const Json& entry) {
  std::string mode = "passive";
  if (entry.is_object()) {
    auto windows = entry.find("windows");
    if (windows != entry.end() && windows->is_object()) {
      auto it = windows->find("installMode");
      if (it != windows->end() && it->is_string()) mode = it->get<std::string>();
    }
  }
  if (mode == "basicUi") return "--basic-ui";
  if (mode == "quiet") return "--quiet";
  return "--passive";
}

UpdaterFactory GtkBackend::updater_factory() {
  // The argument and folder are worked out once per updater and copied into the install callback;
  // every call of the transport lambda makes a new libcurl transport.
  return [](App& app, const Json& entry) -> Result<std::shared_ptr<UpdaterService>> {
    const std::string argument = install_mode_argument(entry);
    const std::string folder = installer_folder(app.settings().identifier);
    auto service = updater::application_feed_updater(
        app, entry, "linux", [] { return make_curl_transport(build_transport_options()); },
        [argument, folder](const OfferedUpdate&, const RawBytes& package) {
          return install_package(package, {argument}, folder);
        });
#ifdef CORVANTA_UPDATE_DEADLINE_SECONDS
    // A test build's own, so that its cases need not wait out the production deadlines.
    service->set_deadlines(std::chrono::seconds(CORVANTA_UPDATE_DEADLINE_SECONDS),
                           std::chrono::seconds(CORVANTA_UPDATE_DEADLINE_SECONDS));
#endif
    return std::shared_ptr<UpdaterService>(std::move(service));
  };
}

}  // namespace corvanta::platform::gtk

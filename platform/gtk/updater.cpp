// The updater on Linux: the feed and the package over HTTPS with libcurl, and the installation of a
// verified package: an installer program (ELF or "#!" script) or a zip archive holding one.

#include "platform/gtk/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/core/app_core.h"
#include "platform/gtk/gtk_backend.h"

extern char** environ;

namespace corvanta::platform::gtk {

namespace {

// --- HTTPS -----------------------------------------------------------------------------------------------

void curl_ready() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Body {
  CURL* handle = nullptr;
  RawBytes bytes;
  bool reserved = false;
};

// The body is collected once: the announced length is reserved up front (within reason), so the
// download does not peak at twice the package while the vector grows.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (!body->reserved) {
    body->reserved = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0 && length <= (curl_off_t{1} << 32))
      body->bytes.reserve(static_cast<std::size_t>(length));
  }
  try {
    body->bytes.insert(body->bytes.end(), reinterpret_cast<const std::uint8_t*>(data),
                       reinterpret_cast<const std::uint8_t*>(data) + n);
  } catch (const std::bad_alloc&) {
    return 0;  // ends the transfer with a write error
  }
  return n;
}

class CurlTransport final : public updater::Transport {
 public:
  explicit CurlTransport(TransportOptions options) : m_options(std::move(options)) { curl_ready(); }

  Result<updater::HttpResponse> get(const std::string& url, std::string_view accept,
                                    std::string_view user_agent) override {
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return make_error("cannot start an HTTPS request");
    CURL* h = handle.get();
    char error[CURL_ERROR_SIZE] = {};
    const std::string agent(user_agent);
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, ("Accept: " + std::string(accept)).c_str()));
    Body body;
    body.handle = h;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // HTTPS from the first request to the last redirect.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, m_options.max_redirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_options.trusted_cert_file) {
      curl_easy_setopt(h, CURLOPT_CAINFO, m_options.trusted_cert_file->c_str());
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, m_options.low_speed_bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_options.low_speed_time.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
      std::string text = error[0] ? error : curl_easy_strerror(code);
      return make_error("the request to " + url + " failed: " + text);
    }
    long status = 0;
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

struct ZipArchiveDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileDeleter {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

Result<RawBytes> program_in_zip(const RawBytes& package) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return make_error("the zip archive cannot be read: " + text);
  }
  std::unique_ptr<zip_t, ZipArchiveDeleter> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return make_error("the zip archive cannot be read: " + text);
  }
  zip_error_fini(&error);

  std::optional<RawBytes> found;
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    if (!(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) continue;
    std::string_view name(stat.name);
    // Only files at the top level count; folders and what they hold do not.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
      continue;
    if (stat.size > std::numeric_limits<std::size_t>::max() / 2)
      return make_error("a file in the zip archive is too large");
    std::unique_ptr<zip_file_t, ZipFileDeleter> file(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!file)
      return make_error("the zip archive cannot be read: " + std::string(zip_strerror(archive.get())));
    RawBytes content(static_cast<std::size_t>(stat.size));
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

std::string temporary_parent() {
  const char* dir = std::getenv("TMPDIR");
  return dir && dir[0] == '/' ? dir : "/tmp";
}

}  // namespace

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

Result<RawBytes> installer_program(const RawBytes& package) {
  switch (package_kind(package)) {
    case PackageKind::Elf:
    case PackageKind::Script:
      return package;
    case PackageKind::Zip:
      return program_in_zip(package);
    case PackageKind::Unknown:
      break;
  }
  return make_error("the update package is neither an installer program nor a zip archive holding one");
}

Result<std::string> write_private_program(const RawBytes& program, const std::string& parent) {
  std::string dir = parent + "/corvanta-update-XXXXXX";
  if (!::mkdtemp(dir.data()))
    return make_error(system_error("cannot make a folder for the installer", errno));
  // mkdtemp makes the folder 0700; opening it without following a link pins it for the file's creation.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return make_error(system_error("cannot open the installer's folder", errno));
  int fd = ::openat(dir_fd, "installer", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  int open_error = errno;
  ::close(dir_fd);
  if (fd < 0) return make_error(system_error("cannot create the installer", open_error));
  Status written = write_all(fd, program);
  // The umask may have taken bits off the creation mode.
  if (written && ::fchmod(fd, 0700) != 0)
    written = make_error(system_error("cannot make the installer runnable", errno));
  if (::close(fd) != 0 && written) written = make_error(system_error("cannot write the installer", errno));
  if (!written) return std::move(written).take_error();
  return dir + "/installer";
}

Status start_detached(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  int result = 0;
  // Another thread's fork may briefly hold the file open for writing (until its exec closes it).
  for (int attempt = 0; attempt < 20; ++attempt) {
    pid_t pid = 0;
    result = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    if (result != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (result != 0) return make_error(system_error("cannot start the installer", result));
  return {};
}

Status install_package(const RawBytes& package, const std::vector<std::string>& args,
                       const std::string& parent, const InstallSteps& steps) {
  auto program = installer_program(package);
  if (!program) return std::move(program).take_error();
  auto path = write_private_program(*program, parent);
  if (!path) return std::move(path).take_error();
  if (steps.before_start) steps.before_start();
  Status started = start_detached(*path, args);
  if (!started) return started;
  if (steps.after_start) steps.after_start();
  return {};
}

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
  return [](App& app, const Json& entry) -> Result<std::shared_ptr<UpdaterService>> {
    std::weak_ptr<AppCore> weak = core_of(app);
    const std::string argument = install_mode_argument(entry);
    auto installer = [weak, argument](const OfferedUpdate&, const RawBytes& package) -> Status {
      auto core = weak.lock();
      if (!core) return make_error("the application has ended");
      InstallSteps steps;
      steps.before_start = [core] { core->save_window_states(); };
      steps.after_start = [core] {
        // The installer runs: close the windows and end here with 0, as the installed program will start
        // anew.
        core->close_all_windows();
        std::fflush(nullptr);
        ::_exit(0);
      };
      return install_package(package, {argument}, temporary_parent(), steps);
    };
    return std::shared_ptr<UpdaterService>(std::make_shared<updater::FeedUpdaterService>(
        entry, app.package().version.to_string(), "linux", std::string(updater::build_arch()),
        [] { return make_curl_transport(build_transport_options()); }, std::move(installer)));
  };
}

}  // namespace corvanta::platform::gtk

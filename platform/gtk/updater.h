#pragma once
// The Linux half of the updater: HTTPS through libcurl and the installation of a verified package.
// Private to platform/gtk and its tests.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/updater.h"

namespace corvanta::platform::gtk {

struct TransportOptions {
  // Exactly this certificate (PEM) is trusted; the system's store when absent.
  std::optional<std::string> trusted_cert_file;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A transfer slower than this for that long ends with an error: a stalled server cannot hold a check.
  long low_speed_bytes_per_second = 1000;
  std::chrono::seconds low_speed_time{30};
  long max_redirects = 5;
};

// The options of this build: the system store, or the fixture's certificate in a test build.
TransportOptions build_transport_options();

// HTTPS only, also after redirects.
std::shared_ptr<updater::Transport> make_curl_transport(TransportOptions options);

enum class PackageKind { Elf, Script, Zip, Unknown };
PackageKind package_kind(std::span<const std::uint8_t> bytes);

// The installer program of a package: the package itself when it is a program, or the one program at the
// top level of a zip archive.
Result<RawBytes> installer_program(const RawBytes& package);

// Writes the program as a file of its own (0700) in a new private directory (0700) under `parent`;
// returns the file's path.
Result<std::string> write_private_program(const RawBytes& program, const std::string& parent);

// Starts the program in a session of its own, not waited for.
Status start_detached(const std::string& path, const std::vector<std::string>& args);

struct InstallSteps {
  // Runs once the installer is written, before it starts (the window state is saved).
  std::function<void()> before_start;
  // Runs once the installer has started; the real one ends the process.
  std::function<void()> after_start;
};

// The whole installation; returns only when it failed (or when after_start returns, in tests).
Status install_package(const RawBytes& package, const std::vector<std::string>& args,
                       const std::string& parent, const InstallSteps& steps);

// The installer's argument for the configured install mode ("passive" -> "--passive").
std::string install_mode_argument(const Json& entry);

}  // namespace corvanta::platform::gtk

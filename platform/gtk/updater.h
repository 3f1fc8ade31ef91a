#pragma once
// The Linux half of the updater: HTTPS through libcurl, and the installer of a verified package written
// into a private folder and started. Private to platform/gtk and its tests.

#include <chrono>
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

// HTTPS only, also after redirects; each request within its limits (updater::Limits).
std::shared_ptr<updater::Transport> make_curl_transport(TransportOptions options);

enum class PackageKind { Elf, Script, Zip, Unknown };
PackageKind package_kind(std::span<const std::uint8_t> bytes);

// The installer program of a package: the package itself when it is a program, or the one program at the
// top level of a zip archive (an entry declaring more than `max_entry_bytes` is refused unread).
Result<RawBytes> installer_program(const RawBytes& package,
                                   std::size_t max_entry_bytes = updater::max_package_bytes);

// The folder the installers are written to: "updates" in the user's cache folder for this program
// ($XDG_CACHE_HOME/<identifier>, ~/.cache/<identifier> by default).
std::string installer_folder(const std::string& identifier);

// Writes the program as a file of its own (0700) in a new folder (0700) under `folder`, which is made
// private to the user first (0700) and emptied of what earlier installations left; refused when someone
// else owns it or its parent, or could write to either. Returns the program's path.
Result<std::string> write_private_program(const RawBytes& program, const std::string& folder);

// Starts the program in a session of its own, not waited for, with exactly `environment` ("NAME=value"
// entries) and no descriptors but standard input (/dev/null), output and error.
Status start_detached(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment);

// The whole installation: the program, written under `folder` and started with the environment this
// process was started with. Success means it has started.
Status install_package(const RawBytes& package, const std::vector<std::string>& args,
                       const std::string& folder);

// The installer's argument for the configured install mode ("passive" -> "--passive").
std::string install_mode_argument(const Json& entry);

}  // namespace corvanta::platform::gtk

#pragma once
// The updater's backend-independent half: the settings of the configuration's "updater" entry, the feed
// address, the release description and the check-download-install flow over a transport and an installer
// that the backend supplies, and what happens to the windows and the process once the installer runs.
// The package's verification is in minisign.h. Internal to platform/ (and its tests and fuzz).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/http_status.h"
#include "platform/core/minisign.h"
#include "platform/updater.h"
#include "platform/web/semver.h"

namespace corvanta::platform::updater {

// The configuration's "updater" entry: where the feed is and the key packages must be signed with.
struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
};
Result<Settings> read_settings(const Json& entry);

// "{{target}}", "{{arch}}" and "{{current_version}}" replaced, in plain and percent-encoded form.
std::string expand_endpoint(std::string_view endpoint, std::string_view version, std::string_view target,
                            std::string_view arch);

// The architecture this program was built for, as the feed names it ("x86_64", "aarch64", ...).
std::string_view build_arch();

// What the update host may send. A feed is a small JSON text; a package is held whole in memory.
inline constexpr std::size_t max_feed_bytes = 64 * 1024;
inline constexpr std::size_t max_package_bytes = std::size_t{256} * 1024 * 1024;
// The whole answer, from the request to its last byte: a server that trickles just above the transport's
// low-speed limit cannot hold a check for ever.
inline constexpr std::chrono::seconds feed_deadline{60};
inline constexpr std::chrono::seconds download_deadline{30 * 60};

// The longest field of a release description that is read (a longer one is an error).
inline constexpr std::size_t max_version_length = 64;
inline constexpr std::size_t max_date_length = 64;
inline constexpr std::size_t max_notes_length = 16 * 1024;
inline constexpr std::size_t max_url_length = 2048;
inline constexpr std::size_t max_signature_length = 4096;

// A release description from the feed. Nothing when `version` is not greater than `current`; an error
// for anything that cannot be read, including a package address that is not https and a field over its
// length above.
Result<std::optional<OfferedUpdate>> read_release(std::string_view body, const web::Version& current,
                                                  std::string_view platform_key);

// One request's bounds: the body's size (refused when announced over it, stopped when it passes it) and
// the whole answer's time.
struct Limits {
  std::size_t max_bytes = 0;
  std::chrono::milliseconds deadline{0};
};

struct HttpResponse {
  long status = 0;
  RawBytes body;
};

// One GET over HTTPS. Any thread.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<HttpResponse> get(const std::string& url, std::string_view accept,
                                   std::string_view user_agent, const Limits& limits) = 0;
};

// Writes and starts the verified package's installer; success means it has started. The backend's.
using Installer = std::function<Status(const OfferedUpdate& update, const RawBytes& package)>;

// Around the installer's start: what is saved before it, and what ends the program once it runs (the
// application's own ends the process and does not return).
struct InstallHooks {
  std::function<void()> before_start;
  std::function<void()> after_start;
};

struct Options {
  Settings settings;
  std::string current_version;
  std::string target;
  std::string arch;
  std::chrono::milliseconds feed_deadline = updater::feed_deadline;
  std::chrono::milliseconds download_deadline = updater::download_deadline;
};

class FeedUpdater final : public Updater {
 public:
  FeedUpdater(Options options, std::shared_ptr<Transport> transport, Installer installer,
              InstallHooks hooks = {});

  Result<std::optional<OfferedUpdate>> check() override;
  Result<RawBytes> download(const OfferedUpdate& update) override;
  Status install(const OfferedUpdate& update, const RawBytes& package) override;

 private:
  std::string user_agent() const;

  Options m_options;
  std::shared_ptr<Transport> m_transport;
  Installer m_installer;
  InstallHooks m_hooks;
};

// A new FeedUpdater for every build(), from the "updater" entry (read at each build, so an entry that
// cannot be read fails the run, not the start), the running version and the backend's parts.
class FeedUpdaterService final : public UpdaterService {
 public:
  using TransportFactory = std::function<std::shared_ptr<Transport>()>;
  FeedUpdaterService(Json entry, std::string current_version, std::string target, std::string arch,
                     TransportFactory transport, Installer installer, InstallHooks hooks = {});
  // The request deadlines of the updaters built from now on (a test build's shorter ones). Before the
  // first build().
  void set_deadlines(std::chrono::milliseconds feed, std::chrono::milliseconds download);
  Result<std::unique_ptr<Updater>> build() override;

 private:
  Json m_entry;
  std::string m_current_version, m_target, m_arch;
  TransportFactory m_transport;
  Installer m_installer;
  InstallHooks m_hooks;
  std::chrono::milliseconds m_feed_deadline = feed_deadline, m_download_deadline = download_deadline;
};

// The running application's feed updater: the backend brings the transport and the installer, the
// application decides the rest. The windows' state is saved before the installer starts; once it has
// started, the windows close and the process ends with 0, as the installed program starts anew.
std::shared_ptr<FeedUpdaterService> application_feed_updater(const App& app, Json entry, std::string target,
                                                             FeedUpdaterService::TransportFactory transport,
                                                             Installer installer);

}  // namespace corvanta::platform::updater

#pragma once
// The updater's backend-independent half: the settings of the configuration's "updater" entry, the feed
// address, the release description, the minisign verification and the check-download-install flow over a
// transport and an installer that the backend supplies. Internal to platform/ (and its tests and fuzz).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A release description from the feed. Nothing when `version` is not greater than `current`; an error
// for anything that cannot be read, including a package address that is not https.
Result<std::optional<OfferedUpdate>> read_release(std::string_view body, const web::Version& current,
                                                  std::string_view platform_key);

// Verifies `data` against a minisign signature with a minisign public key, both given as base64 of the
// files minisign writes. Both algorithms ("Ed" over the data, "ED" over its BLAKE2b-512) and the trusted
// comment's global signature are checked.
Status verify_signature(std::span<const std::uint8_t> data, std::string_view signature_base64,
                        std::string_view pubkey_base64);

// "404 Not Found": the code and the standard reason phrase (the code alone when it has none).
std::string status_text(long code);

struct HttpResponse {
  long status = 0;
  RawBytes body;
};

// One GET over HTTPS. Any thread.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<HttpResponse> get(const std::string& url, std::string_view accept,
                                   std::string_view user_agent) = 0;
};

// Writes and starts the verified package; a successful start does not return.
using Installer = std::function<Status(const OfferedUpdate& update, const RawBytes& package)>;

struct Options {
  Settings settings;
  std::string current_version;
  std::string target;
  std::string arch;
};

class FeedUpdater final : public Updater {
 public:
  FeedUpdater(Options options, std::shared_ptr<Transport> transport, Installer installer);

  Result<std::optional<OfferedUpdate>> check() override;
  Result<RawBytes> download(const OfferedUpdate& update) override;
  Status install(const OfferedUpdate& update, const RawBytes& package) override;

 private:
  std::string user_agent() const;

  Options m_options;
  std::shared_ptr<Transport> m_transport;
  Installer m_installer;
};

// A new FeedUpdater for every build(), from the "updater" entry (read at each build, so an entry that
// cannot be read fails the run, not the start), the running version and the backend's parts.
class FeedUpdaterService final : public UpdaterService {
 public:
  using TransportFactory = std::function<std::shared_ptr<Transport>()>;
  FeedUpdaterService(Json entry, std::string current_version, std::string target, std::string arch,
                     TransportFactory transport, Installer installer);
  Result<std::unique_ptr<Updater>> build() override;

 private:
  Json m_entry;
  std::string m_current_version, m_target, m_arch;
  TransportFactory m_transport;
  Installer m_installer;
};

}  // namespace corvanta::platform::updater

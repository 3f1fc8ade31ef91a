#pragma once
// The updater the setup hook registers into the running application.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/bridge.h"
#include "platform/json.h"
#include "platform/result.h"

namespace corvanta::platform {

class App;

// The updater's description of an offered update.
struct OfferedUpdate {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string pub_date;
  std::string download_url;
  std::string signature;
  Json raw;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Workers only (the update thread, a tray task): each waits for the network.
  virtual Result<std::optional<OfferedUpdate>> check() = 0;
  virtual Result<RawBytes> download(const OfferedUpdate& update) = 0;
  // Starts the installer and ends the process; returns only with an error. Main thread only.
  virtual Status install(const OfferedUpdate& update, const RawBytes& package) = 0;
};

// Builds an updater from the configuration's "updater" entry for each run.
class UpdaterService {
 public:
  virtual ~UpdaterService() = default;
  // any thread: at once.
  virtual Result<std::unique_ptr<Updater>> build() = 0;
};

using UpdaterFactory = std::function<Result<std::shared_ptr<UpdaterService>>(App& app, const Json& settings)>;

}  // namespace corvanta::platform

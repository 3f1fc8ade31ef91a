// The updater: the service the setup hook registers, and its backend-independent half (feed address,
// release description, the check/download/install flow, the end of the program once the installer runs).

#include "platform/core/updater.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <tuple>

#include "platform/core/app_core.h"
#include "platform/web/url.h"

namespace corvanta::platform::updater {

namespace {

// Each search resumes just past the inserted text, so text that the replacement itself contains is
// not replaced again; replacing "a" with "aa" in "a" gives "aa".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// An absent key and a non-string value both give nullopt.
std::optional<std::string> string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A text field of the release, at most `limit` bytes: nothing when absent, an error when too long.
Result<std::optional<std::string>> bounded_member(const Json& object, const char* key, std::size_t limit) {
  // A non-string value also counts as absent; only a string over the limit is an error.
  auto text = string_member(object, key);
  if (text && text->size() > limit)
    return make_error(std::string("the release's ") + key + " is longer than " + std::to_string(limit) +
                      " bytes");
  return text;
}

// A view over the body's bytes without copying; it is valid only while the body lives.
std::string_view text_of(const RawBytes& body) {
  return std::string_view(reinterpret_cast<const char*>(body.data()), body.size());
}

}  // namespace

// A single non-string endpoint fails the whole settings instead of being skipped. The public key
// only has to be a string here; its content is checked when a package is verified.
Result<Settings> read_settings(const Json& entry) {
  if (!entry.is_object()) return make_error("the updater settings are not an object");
  Settings settings;
  auto endpoints = entry.find("endpoints");
  if (endpoints == entry.end() || !endpoints->is_array() || endpoints->empty())
    return make_error("the updater settings name no endpoint");
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return make_error("an updater endpoint is not a text");
    settings.endpoints.push_back(endpoint.get<std::string>());
  }
  auto pubkey = string_member(entry, "pubkey");
  if (!pubkey) return make_error("the updater settings have no public key");
  settings.pubkey = std::move(*pubkey);
  return settings;
}

std::string expand_endpoint(std::string_view endpoint, std::string_view version, std::string_view target,
                            std::string_view arch) {
  std::string out(endpoint);
  const std::pair<std::string_view, std::string_view> values[] = {
      {"current_version", version}, {"target", target}, {"arch", arch}};
  for (const auto& [name, value] : values) {
    const std::string names(name);
    replace_all(out, "{{" + names + "}}", value);
    replace_all(out, "%7B%7B" + names + "%7D%7D", value);
    replace_all(out, "%7b%7b" + names + "%7d%7d", value);
  }
  return out;
}

// Chosen at compile time for the architecture the program is built for; an unlisted architecture
// stops the build.
std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
#error "unknown architecture: add its feed name here"
#endif
}

Result<std::optional<OfferedUpdate>> read_release(std::string_view body, const web::Version& current,
                                                  std::string_view platform_key) {
  // Parses without exceptions: invalid JSON gives a discarded value, reported as an error.
  Json release = Json::parse(body, nullptr, false);
  if (release.is_discarded()) return make_error("the release description is not JSON");
  if (!release.is_object()) return make_error("the release description is not a JSON object");

  auto version_text = bounded_member(release, "version", max_version_length);
  if (!version_text) return std::move(version_text).take_error();
  if (!*version_text) return make_error("the release description has no version");
  auto version = web::parse_version(**version_text);
  if (!version) return make_error("the release version is not a semantic version: " + **version_text);

  OfferedUpdate update;
  // The parsed version's to_string, not the feed's raw text, is what download later hands to
  // verify_package as the version the signature must be bound to.
  update.version = version->to_string();
  update.current_version = current.to_string();
  // notes and pub_date are optional: absent or null is skipped, but a present value of another
  // type is an error.
  for (auto [key, field, limit] : {std::tuple{"notes", &update.notes, max_notes_length},
                                   std::tuple{"pub_date", &update.pub_date, max_date_length}}) {
    auto it = release.find(key);
    if (it == release.end() || it->is_null()) continue;
    if (!it->is_string()) return make_error(std::string("the release's ") + key + " is not a text");
    auto text = bounded_member(release, key, limit);
    if (!text) return std::move(text).take_error();
    *field = std::move(**text);
  }

  // Without a platforms object, url and signature are read from the top level. With one, the entry
  // named by platform_key must exist and is read instead, and top-level url and signature are
  // ignored.
  const Json* source = &release;
  auto platforms = release.find("platforms");
  if (platforms != release.end()) {
    if (!platforms->is_object()) return make_error("the release's platforms are not an object");
    auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end() || !entry->is_object())
      return make_error("the release has no package for " + std::string(platform_key));
    source = &*entry;
  }
  auto url = bounded_member(*source, "url", max_url_length);
  if (!url) return std::move(url).take_error();
  auto signature = bounded_member(*source, "signature", max_signature_length);
  if (!signature) return std::move(signature).take_error();
  if (!*url) return make_error("the release has no package address");
  if (!*signature) return make_error("the release has no package signature");
  auto parsed = web::parse_url(**url);
  if (!parsed) return make_error("the package address is not a URL: " + **url);
  // Only https package addresses are accepted; download checks this again.
  if (parsed->scheme() != "https") return make_error("the package address is not https: " + **url);
  update.download_url = std::string(parsed->href());
  update.signature = std::move(**signature);
  update.raw = std::move(release);

  // The whole description is validated first, so a malformed feed fails even when it offers
  // nothing newer. An equal or older version gives an empty optional, not an error.
  if (*version <= current) return std::optional<OfferedUpdate>();
  return std::optional<OfferedUpdate>(std::move(update));
}

// --- FeedUpdater -----------------------------------------------------------------------------------------

FeedUpdater::FeedUpdater(Options options, std::shared_ptr<Transport> transport, Installer installer,
                         InstallHooks hooks)
    : m_options(std::move(options)),
      m_transport(std::move(transport)),
      m_installer(std::move(installer)),
      m_hooks(std::move(hooks)) {}

// Sent on every request, e.g. "corvanta-updater/1.2.0".
std::string FeedUpdater::user_agent() const {
  return "corvanta-updater/" + m_options.current_version;
}

Result<std::optional<OfferedUpdate>> FeedUpdater::check() {
  auto current = web::parse_version(m_options.current_version);
  if (!current)
    return make_error("the running version is not a semantic version: " + m_options.current_version);
  // For example, target "linux" and arch "x86_64" give "linux-x86_64", the key looked up under
  // platforms.
  const std::string platform_key = m_options.target + "-" + m_options.arch;

  // Endpoints are tried in order; the first that answers decides.
  std::optional<Error> last_error;
  for (const auto& endpoint : m_options.settings.endpoints) {
    const std::string address =
        expand_endpoint(endpoint, m_options.current_version, m_options.target, m_options.arch);
    auto url = web::parse_url(address);
    // An unparsable or non-https expanded address becomes the remembered error, and the next
    // endpoint is tried.
    if (!url || url->scheme() != "https") {
      last_error = make_error("the update endpoint is not an https address: " + address);
      continue;
    }
    auto response = m_transport->get(std::string(url->href()), "application/json", user_agent(),
                                     Limits{max_feed_bytes, m_options.feed_deadline});
    if (!response) {
      last_error = std::move(response).take_error();
      continue;
    }
    // 204 means no update and ends the check without trying later endpoints.
    if (response->status == 204) return std::optional<OfferedUpdate>();
    if (response->status < 200 || response->status > 299) {
      last_error = make_error("Update check failed with status: " + status_text(response->status));
      continue;
    }
    // Any 2xx answer decides even when its body is invalid: read_release's error is returned and
    // later endpoints are not tried.
    return read_release(text_of(response->body), *current, platform_key);
  }
  // When every endpoint failed, the last failure is reported; the fallback message is reached only
  // with an empty endpoint list.
  return last_error ? std::move(*last_error) : make_error("the updater has no endpoint");
}

Result<RawBytes> FeedUpdater::download(const OfferedUpdate& update) {
  auto url = web::parse_url(update.download_url);
  if (!url || url->scheme() != "https")
    return make_error("the package address is not an https address: " + update.download_url);
  auto response = m_transport->get(std::string(url->href()), "application/octet-stream", user_agent(),
                                   Limits{max_package_bytes, m_options.download_deadline});
  if (!response) return std::move(response).take_error();
  if (response->status < 200 || response->status > 299)
    return make_error("Download request failed with status: " + status_text(response->status));
  RawBytes package = std::move(response->body);
  // The size is checked again here, whatever the transport enforced with its limit.
  if (package.size() > max_package_bytes) return make_error("the package is larger than its limit");
  // The signature must carry the trusted comment for update.version, so a package signed for
  // another version fails.
  Status verified = verify_package(package, update.signature, m_options.settings.pubkey, update.version);
  if (!verified) return std::move(verified).take_error();
  return package;
}

Status FeedUpdater::install(const OfferedUpdate& update, const RawBytes& package) {
  if (!m_installer) return make_error("this platform cannot install updates");
  // Nothing the installation throws (an allocation that fails, say) may lose the update without a word.
  try {
    // Exceptions from before_start are caught too; if it or the installer fails, after_start does
    // not run.
    if (m_hooks.before_start) m_hooks.before_start();
    Status started = m_installer(update, package);
    if (!started) return started;
  } catch (const std::exception& e) {
    return make_error(std::string("the installer cannot be written: ") + e.what());
  }
  // Runs only after the installer started; in the application's hooks it ends the process, so with
  // those hooks install returns only on failure.
  if (m_hooks.after_start) m_hooks.after_start();
  return {};
}

FeedUpdaterService::FeedUpdaterService(Json entry, std::string current_version, std::string target,
                                       std::string arch, TransportFactory transport, Installer installer,
                                       InstallHooks hooks)
    : m_entry(std::move(entry)),
      m_current_version(std::move(current_version)),
      m_target(std::move(target)),
      m_arch(std::move(arch)),
      m_transport(std::move(transport)),
      m_installer(std::move(installer)),
      m_hooks(std::move(hooks)) {}

// Read by each later build, so updaters built before the call keep their old deadlines.
void FeedUpdaterService::set_deadlines(std::chrono::milliseconds feed, std::chrono::milliseconds download) {
  m_feed_deadline = feed;
  m_download_deadline = download;
}

// Each build reads the settings afresh and asks the factory for a new transport; a missing factory
// and a null transport are both errors.
Result<std::unique_ptr<Updater>> FeedUpdaterService::build() {
  auto settings = read_settings(m_entry);
  if (!settings) return std::move(settings).take_error();
  auto transport = m_transport ? m_transport() : nullptr;
  if (!transport) return make_error("the updater has no network transport");
  Options options{std::move(*settings), m_current_version,  m_target, m_arch,
                  m_feed_deadline,      m_download_deadline};
  return std::unique_ptr<Updater>(
      std::make_unique<FeedUpdater>(std::move(options), std::move(transport), m_installer, m_hooks));
}

std::shared_ptr<FeedUpdaterService> application_feed_updater(const App& app, Json entry, std::string target,
                                                             FeedUpdaterService::TransportFactory transport,
                                                             Installer installer) {
  // The hooks hold the core weakly. Once the core is gone, before_start does nothing and
  // after_start still flushes and exits.
  std::weak_ptr<AppCore> weak = core_of(app);
  InstallHooks hooks;
  hooks.before_start = [weak] {
    if (auto core = weak.lock()) core->save_window_states();
  };
  hooks.after_start = [weak] {
    if (auto core = weak.lock()) core->close_all_windows();
    // At once, from here: other threads (a check, the engine's) are still running, and the installer is
    // about to replace this program.
    std::fflush(nullptr);
    ::_exit(0);
  };
  // The running version comes from the app's package and the architecture from the build.
  return std::make_shared<FeedUpdaterService>(std::move(entry), app.package().version.to_string(),
                                              std::move(target), std::string(build_arch()),
                                              std::move(transport), std::move(installer), std::move(hooks));
}

}  // namespace corvanta::platform::updater

namespace corvanta::platform {

namespace {

// Stands in where neither the builder nor the backend brings an updater: it registers, and every run
// fails plainly.
class UnavailableUpdaterService final : public UpdaterService {
 public:
  // Every updater built from this service fails with the same error.
  Result<std::unique_ptr<Updater>> build() override {
    return make_error("no updater is built into this program");
  }
};

Result<std::shared_ptr<UpdaterService>> unavailable_updater(App&, const Json&) {
  return std::shared_ptr<UpdaterService>(std::make_shared<UnavailableUpdaterService>());
}

}  // namespace

// Read and replaced under m_mutex; a caller's shared copy stays valid if the service is replaced.
std::shared_ptr<UpdaterService> AppCore::updater() const {
  std::lock_guard lock(m_mutex);
  return m_updater;
}

void AppCore::set_updater(std::shared_ptr<UpdaterService> updater) {
  std::lock_guard lock(m_mutex);
  m_updater = std::move(updater);
}

// Labels are collected under the lock and the windows destroyed after it is released, so the
// backend is not called with m_mutex held; a failed destruction is ignored.
void AppCore::close_all_windows() {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [label, record] : m_windows) labels.push_back(label);
  }
  for (const auto& label : labels) (void)backend->destroy_window(label);
}

Status App::register_updater() {
  if (m_core->updater()) return {};
  // The builder's (a test's own), else the backend's, else the stand-in.
  UpdaterFactory factory = m_core->services.updater_factory;
  if (!factory) factory = m_core->backend->updater_factory();
  if (!factory) factory = unavailable_updater;
  const auto& plugins = m_core->context.settings.plugins;
  auto entry = plugins.find("updater");
  if (entry == plugins.end()) return make_error("the configuration has no updater settings");
  App self = *this;  // the factory takes a mutable handle
  auto service = factory(self, entry->second);
  if (!service) return std::move(service).take_error();
  // Only a successful factory result is stored; after a failure nothing is registered, and a later
  // call tries again.
  m_core->set_updater(std::move(service.value()));
  return {};
}

std::shared_ptr<UpdaterService> App::updater() const {
  return m_core->updater();
}

}  // namespace corvanta::platform

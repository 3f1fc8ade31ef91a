// The updater: the service the setup hook registers, and its backend-independent half (feed address,
// release description, minisign verification, the check/download/install flow).

#include "platform/core/updater.h"

#include <sodium.h>

#include <array>
#include <mutex>

#include "platform/core/app_core.h"
#include "platform/web/url.h"

namespace corvanta::platform::updater {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Standard base64 with its padding, or without padding when the length says there is none; nothing
// else (no blanks, no line breaks, no other alphabet, no bits left over).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const int variant =
      text.size() % 4 == 0 ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end, variant) !=
      0)
    return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

// The lines of a minisign file: each ends in a line feed, the last one's may be missing.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the id as a little-endian number.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = id.size(); i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 0xF];
  }
  return out;
}

Result<PublicKey> read_public_key(std::string_view base64) {
  auto file = decode_base64(base64);
  if (!file) return make_error("the public key is not valid base64");
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
    return make_error("the public key is not a minisign public-key file");
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES)
    return make_error("the public key is not a minisign public key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return make_error("the public key is not an Ed25519 key");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, crypto_sign_PUBLICKEYBYTES, key.key.begin());
  return key;
}

Result<Signature> read_signature(std::string_view base64) {
  auto file = decode_base64(base64);
  if (!file) return make_error("the signature is not valid base64");
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
    return make_error("the signature is not a minisign signature file");
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 2 + 8 + crypto_sign_BYTES)
    return make_error("the signature line cannot be read");
  Signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
    sig.prehashed = false;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
    sig.prehashed = true;
  else
    return make_error("the signature uses an unknown algorithm");
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, crypto_sign_BYTES, sig.signature.begin());
  sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return make_error("the trusted comment's signature cannot be read");
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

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
  Json release = Json::parse(body, nullptr, false);
  if (release.is_discarded()) return make_error("the release description is not JSON");
  if (!release.is_object()) return make_error("the release description is not a JSON object");

  auto version_text = string_member(release, "version");
  if (!version_text) return make_error("the release description has no version");
  auto version = web::parse_version(*version_text);
  if (!version) return make_error("the release version is not a semantic version: " + *version_text);

  OfferedUpdate update;
  update.version = version->to_string();
  update.current_version = current.to_string();
  for (auto [key, field] : {std::pair{"notes", &update.notes}, std::pair{"pub_date", &update.pub_date}}) {
    auto it = release.find(key);
    if (it == release.end() || it->is_null()) continue;
    if (!it->is_string()) return make_error(std::string("the release's ") + key + " is not a text");
    *field = it->get<std::string>();
  }

  const Json* source = &release;
  auto platforms = release.find("platforms");
  if (platforms != release.end()) {
    if (!platforms->is_object()) return make_error("the release's platforms are not an object");
    auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end() || !entry->is_object())
      return make_error("the release has no package for " + std::string(platform_key));
    source = &*entry;
  }
  auto url = string_member(*source, "url");
  auto signature = string_member(*source, "signature");
  if (!url) return make_error("the release has no package address");
  if (!signature) return make_error("the release has no package signature");
  auto parsed = web::parse_url(*url);
  if (!parsed) return make_error("the package address is not a URL: " + *url);
  if (parsed->scheme() != "https") return make_error("the package address is not https: " + *url);
  update.download_url = std::string(parsed->href());
  update.signature = std::move(*signature);
  update.raw = std::move(release);

  if (*version <= current) return std::optional<OfferedUpdate>();
  return std::optional<OfferedUpdate>(std::move(update));
}

Status verify_signature(std::span<const std::uint8_t> data, std::string_view signature_base64,
                        std::string_view pubkey_base64) {
  if (!sodium_ready()) return make_error("the signature library cannot start");
  auto key = read_public_key(pubkey_base64);
  if (!key) return std::move(key).take_error();
  auto sig = read_signature(signature_base64);
  if (!sig) return std::move(sig).take_error();
  if (sig->key_id != key->key_id)
    return make_error("the package is signed with another key (" + hex_id(sig->key_id) + ", expected " +
                      hex_id(key->key_id) + ")");

  int verified = -1;
  if (sig->prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified =
        crypto_sign_verify_detached(sig->signature.data(), digest.data(), digest.size(), key->key.data());
  } else {
    verified = crypto_sign_verify_detached(sig->signature.data(), data.data(), data.size(), key->key.data());
  }
  if (verified != 0) return make_error("the package's signature does not match");

  std::vector<std::uint8_t> global(sig->signature.begin(), sig->signature.end());
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global.data(), global.size(),
                                  key->key.data()) != 0)
    return make_error("the signature's trusted comment does not match");
  return {};
}

std::string status_text(long code) {
  static constexpr std::pair<long, std::string_view> phrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [number, phrase] : phrases)
    if (number == code) return std::to_string(code) + " " + std::string(phrase);
  return std::to_string(code);
}

// --- FeedUpdater -----------------------------------------------------------------------------------------

FeedUpdater::FeedUpdater(Options options, std::shared_ptr<Transport> transport, Installer installer)
    : m_options(std::move(options)), m_transport(std::move(transport)), m_installer(std::move(installer)) {}

std::string FeedUpdater::user_agent() const {
  return "corvanta-updater/" + m_options.current_version;
}

Result<std::optional<OfferedUpdate>> FeedUpdater::check() {
  auto current = web::parse_version(m_options.current_version);
  if (!current)
    return make_error("the running version is not a semantic version: " + m_options.current_version);
  const std::string platform_key = m_options.target + "-" + m_options.arch;

  // Endpoints are tried in order; the first that answers decides.
  std::optional<Error> last_error;
  for (const auto& endpoint : m_options.settings.endpoints) {
    const std::string address =
        expand_endpoint(endpoint, m_options.current_version, m_options.target, m_options.arch);
    auto url = web::parse_url(address);
    if (!url || url->scheme() != "https") {
      last_error = make_error("the update endpoint is not an https address: " + address);
      continue;
    }
    auto response = m_transport->get(std::string(url->href()), "application/json", user_agent());
    if (!response) {
      last_error = std::move(response).take_error();
      continue;
    }
    if (response->status == 204) return std::optional<OfferedUpdate>();
    if (response->status < 200 || response->status > 299) {
      last_error = make_error("Update check failed with status: " + status_text(response->status));
      continue;
    }
    const auto& body = response->body;
    return read_release(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), *current,
                        platform_key);
  }
  return last_error ? std::move(*last_error) : make_error("the updater has no endpoint");
}

Result<RawBytes> FeedUpdater::download(const OfferedUpdate& update) {
  auto url = web::parse_url(update.download_url);
  if (!url || url->scheme() != "https")
    return make_error("the package address is not an https address: " + update.download_url);
  auto response = m_transport->get(std::string(url->href()), "application/octet-stream", user_agent());
  if (!response) return std::move(response).take_error();
  if (response->status < 200 || response->status > 299)
    return make_error("Download request failed with status: " + status_text(response->status));
  RawBytes package = std::move(response->body);
  Status verified = verify_signature(package, update.signature, m_options.settings.pubkey);
  if (!verified) return std::move(verified).take_error();
  return package;
}

Status FeedUpdater::install(const OfferedUpdate& update, const RawBytes& package) {
  if (!m_installer) return make_error("this platform cannot install updates");
  return m_installer(update, package);
}

FeedUpdaterService::FeedUpdaterService(Json entry, std::string current_version, std::string target,
                                       std::string arch, TransportFactory transport, Installer installer)
    : m_entry(std::move(entry)),
      m_current_version(std::move(current_version)),
      m_target(std::move(target)),
      m_arch(std::move(arch)),
      m_transport(std::move(transport)),
      m_installer(std::move(installer)) {}

Result<std::unique_ptr<Updater>> FeedUpdaterService::build() {
  auto settings = read_settings(m_entry);
  if (!settings) return std::move(settings).take_error();
  auto transport = m_transport ? m_transport() : nullptr;
  if (!transport) return make_error("the updater has no network transport");
  Options options{std::move(*settings), m_current_version, m_target, m_arch};
  return std::unique_ptr<Updater>(
      std::make_unique<FeedUpdater>(std::move(options), std::move(transport), m_installer));
}

}  // namespace corvanta::platform::updater

namespace corvanta::platform {

namespace {

// Stands in where neither the builder nor the backend brings an updater: it registers, and every run
// fails plainly.
class UnavailableUpdaterService final : public UpdaterService {
 public:
  Result<std::unique_ptr<Updater>> build() override {
    return make_error("no updater is built into this program");
  }
};

Result<std::shared_ptr<UpdaterService>> unavailable_updater(App&, const Json&) {
  return std::shared_ptr<UpdaterService>(std::make_shared<UnavailableUpdaterService>());
}

}  // namespace

std::shared_ptr<UpdaterService> AppCore::updater() const {
  std::lock_guard lock(m_mutex);
  return m_updater;
}

void AppCore::set_updater(std::shared_ptr<UpdaterService> updater) {
  std::lock_guard lock(m_mutex);
  m_updater = std::move(updater);
}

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
  m_core->set_updater(std::move(service.value()));
  return {};
}

std::shared_ptr<UpdaterService> App::updater() const {
  return m_core->updater();
}

}  // namespace corvanta::platform

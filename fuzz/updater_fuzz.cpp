// Release descriptions and signature/key texts from the network, through the updater's parser and
// verifier. Properties: nothing crashes or trips a sanitizer; an offered update is always newer than the
// running version and has an https package address; no input verifies under the fixed key (nobody here
// holds its secret half); under a key made here, a package signed with any trusted comment verifies for
// an offered version exactly when the comment is "corvanta " and that version.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/updater.h"
#include "platform/web/url.h"
#include "tests/fixtures/updates/minisign_tool.h"

namespace {

using namespace corvanta::platform;

using corvanta::testing::base64;

// The project's public key file (its secret key is kept nowhere).
const std::string fixed_key = base64(
    "untrusted comment: minisign public key: 7D55D59739AA3BED\n"
    "RWTtO6o5l9VVfa+GgkltP7KLvdnJz7W98ELR89srynB70h01Oa00ZSQy\n");

// A key pair of this process, and minisign's files made with it (prehashed form).
struct OwnKey {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  std::string id = "\x01\x02\x03\x04\x05\x06\x07\x08";
  OwnKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk.data(), sk.data());
  }
  std::string pubkey() const {
    return base64("untrusted comment: own key\n" +
                  base64("Ed" + id + std::string(reinterpret_cast<const char*>(pk.data()), pk.size())) +
                  "\n");
  }
  std::string signature(std::string_view package, std::string_view comment) const {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(package.data()),
                       package.size(), nullptr, 0);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk.data());
    std::string global_input(reinterpret_cast<const char*>(sig), sizeof sig);
    global_input += comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), sk.data());
    return base64("untrusted comment: signature\n" +
                  base64("ED" + id + std::string(reinterpret_cast<const char*>(sig), sizeof sig)) +
                  "\ntrusted comment: " + std::string(comment) + "\n" +
                  base64(std::string_view(reinterpret_cast<const char*>(global), sizeof global)) + "\n");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  static const corvanta::web::Version current = *corvanta::web::parse_version("1.0.0");
  switch (data[0] % 5) {
    case 0: {  // a release description
      auto release = updater::read_release(input, current, "linux-x86_64");
      if (release.ok() && release->has_value()) {
        const auto& update = **release;
        auto version = corvanta::web::parse_version(update.version);
        if (!version || !(*version > current)) std::abort();
        auto url = corvanta::web::parse_url(update.download_url);
        if (!url || url->scheme() != "https") std::abort();
      }
      break;
    }
    case 1: {  // a signature file (encoded here, so the fuzzer works on its lines) under the fixed key
      const std::size_t split = input.find('\x01');
      std::string_view package =
          split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
      std::string_view signature = input.substr(0, split);
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()),
                                                package.size());
      if (updater::verify_package(bytes, base64(signature), fixed_key, "1.2.0").ok()) std::abort();
      break;
    }
    case 2: {  // a key file and a signature file, both encoded here
      const std::size_t split = input.find('\x01');
      if (split == std::string_view::npos) break;
      (void)updater::verify_package({}, base64(input.substr(split + 1)), base64(input.substr(0, split)),
                                    "1.2.0");
      break;
    }
    case 3: {  // the texts as they come: base64 or not
      const std::size_t split = input.find('\x01');
      if (split == std::string_view::npos) break;
      (void)updater::verify_package({}, input.substr(split + 1), input.substr(0, split), "1.2.0");
      break;
    }
    default: {  // the version binding: a trusted comment, an offered version and a package, signed here
      static const OwnKey key;
      const std::size_t first = input.find('\x01');
      if (first == std::string_view::npos) break;
      const std::size_t second = input.find('\x01', first + 1);
      const std::string_view comment = input.substr(0, first);
      const std::string_view version = input.substr(
          first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
      const std::string_view package =
          second == std::string_view::npos ? std::string_view() : input.substr(second + 1);
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()),
                                                package.size());
      const bool verified =
          updater::verify_package(bytes, key.signature(package, comment), key.pubkey(), version).ok();
      const bool binds = comment.find('\n') == std::string_view::npos &&
                         comment == updater::package_trusted_comment(version);
      if (verified != binds) std::abort();
      break;
    }
  }
  return 0;
}

// Release descriptions and signature/key texts from the network, through the updater's parser and
// verifier. Properties: nothing crashes or trips a sanitizer; an offered update is always newer than the
// running version and has an https package address; no input verifies under the fixed key (nobody here
// holds its secret half).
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  static const corvanta::web::Version current = *corvanta::web::parse_version("1.0.0");
  switch (data[0] % 4) {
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
      if (updater::verify_signature(bytes, base64(signature), fixed_key).ok()) std::abort();
      break;
    }
    case 2: {  // a key file and a signature file, both encoded here
      const std::size_t split = input.find('\x01');
      if (split == std::string_view::npos) break;
      (void)updater::verify_signature({}, base64(input.substr(split + 1)), base64(input.substr(0, split)));
      break;
    }
    default: {  // the texts as they come: base64 or not
      const std::size_t split = input.find('\x01');
      if (split == std::string_view::npos) break;
      (void)updater::verify_signature({}, input.substr(split + 1), input.substr(0, split));
      break;
    }
  }
  return 0;
}

// libFuzzer target for the URL parser: no input may crash it, and a parsed URL's serialization must
// parse back to the same serialization.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/web/form_urlencoded.h"
#include "platform/web/url.h"

namespace {

using corvanta::web::parse_url;
using corvanta::web::Url;

void check_round_trip(const Url& url) {
  // Read every accessor, so that a bad offset shows up under the sanitizers.
  std::size_t total = url.scheme().size() + url.username().size() + url.password().size() +
                      url.host().size() + url.path().size() + url.query().size() + url.fragment().size() +
                      url.origin().size();
  if (total > url.href().size() * 2 + 64) std::abort();
  (void)corvanta::web::form_value(url.query(), "path");
  const auto again = parse_url(url.href());
  if (!again || again->href() != url.href()) {
    std::fprintf(stderr, "serialization does not read back: \"%.*s\" -> \"%.*s\"\n",
                 static_cast<int>(url.href().size()), url.href().data(),
                 again ? static_cast<int>(again->href().size()) : 7,
                 again ? again->href().data() : "failure");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto special_base = parse_url("https://user:pass@example.com:8080/dir/file?query#fragment");
  static const auto file_base = parse_url("file:///C:/dir/file");
  static const auto opaque_base = parse_url("mailto:someone@example.com");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const Url* base : {static_cast<const Url*>(nullptr), &*special_base, &*file_base, &*opaque_base}) {
    const auto url = parse_url(input, base);
    if (url) check_round_trip(*url);
  }
  return 0;
}

/*
 * Checks the application settings that build_settings makes from fixed_settings_texts(), and the
 * plugin settings from build_plugin_settings. It covers names and identity, the main window
 * definition, its URLs, the bundle icons, parse failures, and the deep-link and updater
 * configuration. Values defined by the build are compared with the runtime ones so the two agree.
 * The last test decodes the updater public key with a local base64 decoder and checks it against a
 * key file and its line layout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "config/build_settings.h"
#include "config/settings.h"

namespace corvanta::config {
namespace {

// Built from workspace_authority, so the expected URLs follow the configured authority.
const std::string https_origin = "https://" + std::string(workspace_authority);

// Builds a fresh settings value on each call; a failure is reported with its error text.
platform::AppSettings settings() {
  auto result = build_settings(fixed_settings_texts());
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return std::move(result).value();
}

TEST(Settings, NamesAndIdentity) {
  auto s = settings();
  EXPECT_EQ(s.product_name, "Corvanta");
  EXPECT_EQ(s.version, "1.0.0");
  EXPECT_EQ(s.identifier, "com.corvanta.workspace");
}

// The installed desktop entry, its icons and the package are named in the build files: the same names.
TEST(Settings, TheInstallRulesNameTheSameApplication) {
  auto s = settings();
  // These macros come from the build definitions that name the installed desktop entry, the icons
  // and the package.
  EXPECT_EQ(s.identifier, CORVANTA_INSTALLED_APP_ID);
  EXPECT_EQ(s.product_name, CORVANTA_INSTALLED_PRODUCT_NAME);
  EXPECT_EQ(s.version, CORVANTA_PACKAGE_VERSION);
}

TEST(Settings, MainWindowIsTheDefaultDefinitionWithTheListedFieldsChanged) {
  auto s = settings();
  // Exactly one window is defined.
  ASSERT_EQ(s.windows.size(), 1u);

  // Every field not named here keeps the platform's default, "extra" included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
  EXPECT_EQ(s.windows[0], (platform::WindowSpec{.label = "main",
                                                .url = web::parse_url(https_origin + "/workspace"),
                                                .title = "Corvanta",
                                                .width = 1280.0,
                                                .height = 820.0,
                                                .min_width = 960.0,
                                                .min_height = 600.0,
                                                .create = false,
                                                .center = true}));
#pragma GCC diagnostic pop
}

TEST(Settings, MainWindowUrlAndFrontendOriginPrintBackAsTheirText) {
  auto s = settings();
  const auto& url = *s.windows[0].url;
  // href prints the normalised text, and path gives just the path part.
  EXPECT_EQ(url.href(), https_origin + "/workspace");
  EXPECT_EQ(url.path(), "/workspace");

  ASSERT_TRUE(s.frontend_origin);
  // An origin with an empty path prints back with a trailing "/".
  EXPECT_EQ(s.frontend_origin->href(), https_origin + "/");
  EXPECT_EQ(url.host(), s.frontend_origin->host());
  EXPECT_EQ(url.host(), workspace_host);
  // Compares the effective port, whether it was written in the URL or implied by the scheme, with
  // workspace_port.
  EXPECT_EQ(url.port_or_default(), std::optional<std::uint16_t>(workspace_port));
}

TEST(Settings, MinimumSizeIsBelowTheInitialSize) {
  auto s = settings();
  const auto& main = s.windows[0];
  EXPECT_LT(*main.min_width, main.width);
  EXPECT_LT(*main.min_height, main.height);
  // No position and no maximum size are set.
  EXPECT_FALSE(main.x || main.y || main.max_width || main.max_height);
}

TEST(Settings, BundleIcons) {
  // The order of the list is part of the expectation.
  EXPECT_EQ(settings().bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
}

TEST(Settings, UnparsableTextsFail) {
  // The first pair has a space in the host and the second has an origin with no scheme. Either
  // text alone is enough to fail the build, and the error must say "does not parse".
  for (auto [main_url, origin] : {std::pair{"https://exa mple.com/workspace", "https://example.com/"},
                                  std::pair{"https://example.com/workspace", "no scheme here"}}) {
    auto result = build_settings(SettingsTexts{main_url, origin});
    ASSERT_FALSE(result.ok()) << main_url << " " << origin;
    EXPECT_NE(result.error().find("does not parse"), std::string::npos) << result.error();
  }
}

TEST(PluginSettings, ExactlyDeepLinkAndUpdater) {
  auto plugins = build_plugin_settings();
  // Keys are matched exactly, so case or underscore variants of the two names count as absent.
  EXPECT_EQ(plugins.size(), 2u);
  for (const char* present : {"updater", "deep-link"}) EXPECT_TRUE(plugins.contains(present)) << present;
  for (const char* absent :
       {"single-instance", "notification", "opener", "window-state", "autostart", "Updater", "deep_link"}) {
    EXPECT_FALSE(plugins.contains(absent)) << absent;
  }
}

TEST(PluginSettings, DeepLinkSchemes) {
  auto plugins = build_plugin_settings();
  EXPECT_EQ(plugins.at("deep-link"), nlohmann::json::parse(R"({"desktop":{"schemes":["corvanta"]}})"));
}

TEST(PluginSettings, UpdaterSerialisesWithKeysInOrder) {
  auto plugins = build_plugin_settings();
  const auto& updater = plugins.at("updater");
  std::string expected = R"({"endpoints":[")" + update_endpoint() + R"("],"pubkey":")" +
                         std::string(updater_pubkey) + R"(","windows":{"installMode":"passive"}})";
  // The whole dumped text is compared, with no whitespace, so key order and string escaping both
  // matter.
  EXPECT_EQ(updater.dump(), expected);
}

TEST(PluginSettings, Endpoint) {
  // The placeholders in double braces stay unexpanded in the stored endpoint.
  const std::string endpoint = build_plugin_settings().at("updater")["endpoints"][0];
  EXPECT_EQ(endpoint, "https://" + std::string(update_authority) +
                          "/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}");
}

// Adds 6 bits per character to acc and emits a byte whenever 8 or more bits are held, so bits
// always falls back below 8. High bits shifting out of the 32-bit word are never read, and
// leftover bits below 8 at the end are dropped. '=' is not in the alphabet, so only unpadded text
// decodes.
std::string base64_decode(std::string_view text) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    auto index = alphabet.find(c);
    // The marker text fails every comparison that follows.
    if (index == std::string_view::npos) return "<bad character>";
    acc = (acc << 6) | static_cast<std::uint32_t>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

TEST(PluginSettings, PublicKeyIsTheBase64OfAMinisignKeyFile) {
  const std::string pubkey = build_plugin_settings().at("updater")["pubkey"];
  EXPECT_EQ(pubkey, updater_pubkey);
  // 152 characters carry 152 * 6 = 912 bits, exactly 114 bytes, so no padding is needed.
  ASSERT_EQ(pubkey.size(), 152u);
  EXPECT_EQ(pubkey.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            std::string::npos);

  const std::string file = base64_decode(pubkey);
  ASSERT_EQ(file.size(), 114u);
  std::ifstream in(CORVANTA_TEST_PUBKEY_FILE, std::ios::binary);
  // The decoded text must equal the key file byte for byte.
  EXPECT_EQ(file, std::string(std::istreambuf_iterator<char>(in), {}));

  // The 114 bytes split into two 57-byte lines, each ending in a newline.
  const std::string comment = file.substr(0, 57);
  // The key line is 56 base64 characters plus its newline.
  const std::string key_line = file.substr(57);
  ASSERT_EQ(comment.back(), '\n');
  ASSERT_EQ(key_line.back(), '\n');
  EXPECT_TRUE(comment.starts_with("untrusted comment: ")) << comment;

  // The key line: "Ed", the key id (little-endian), the 32-byte public key.
  const std::string key = base64_decode(key_line.substr(0, 56));
  // 56 characters give 336 bits, 42 bytes: 2 for "Ed", 8 for the key id and 32 for the key.
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  std::uint64_t id = 0;
  // Reading bytes 9 down to 2 puts byte 9 in the top of id, turning the stored little-endian id
  // into a number.
  for (int i = 9; i >= 2; --i) id = (id << 8) | static_cast<unsigned char>(key[static_cast<std::size_t>(i)]);
  char hex[17];
  // Sixteen uppercase hex digits need a 17-byte buffer to hold the terminating NUL.
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(id));
  // The comment line must end with that hex id followed by its newline.
  EXPECT_TRUE(comment.ends_with(std::string(hex) + "\n")) << "comment does not name key " << hex;
}

}  // namespace
}  // namespace corvanta::config

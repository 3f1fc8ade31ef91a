/*
 * Checks build_context and the configuration thread. Two builds must give equal records held in
 * separate access objects, with a fixed package identity and icon, no extra values and an empty
 * asset table. EmbeddedAssets lookups are tested on a small table of their own. Each broken fixed
 * text must fail the build with a BuildError naming it. Run through run_on_config_thread, the same
 * failure comes back as an error with a fixed prefix. The thread tests read their stack size and
 * name from inside the callable.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "config/context_builder.h"
#include "icons/window_icon.h"
#include "permissions/access_authority.h"

namespace corvanta::config {
namespace {

const AccessAuthority& authority_of(const platform::AppContext& context) {
  // A failed cast records a test failure. The callers need the concrete type for equality and
  // origin checks.
  const auto* authority = dynamic_cast<const AccessAuthority*>(context.access.get());
  EXPECT_NE(authority, nullptr);
  return *authority;
}

TEST(Context, TwoBuildsGiveEqualRecords) {
  auto a = build_context(make_empty_asset_table());
  auto b = build_context(make_empty_asset_table());
  EXPECT_EQ(a.settings, b.settings);
  EXPECT_EQ(a.package, b.package);
  EXPECT_EQ(a.default_window_icon, b.default_window_icon);
  // The authorities are equal by value but distinct objects, because each build makes its own.
  EXPECT_EQ(authority_of(a), authority_of(b));
  EXPECT_NE(a.access.get(), b.access.get());
  ASSERT_TRUE(a.assets && b.assets);
  EXPECT_EQ(a.assets->files(), b.assets->files());
}

TEST(Context, PackageIdentity) {
  auto context = build_context(make_empty_asset_table());
  const auto& package = context.package;
  EXPECT_EQ(package.name, "Corvanta");
  EXPECT_EQ(package.name, context.settings.product_name);
  EXPECT_EQ(package.version, *web::parse_version("1.0.0"));
  // "1.0.0" gives major 1, minor 0 and patch 0, with no pre-release or build part, and prints back
  // the same text.
  EXPECT_EQ(package.version.major, 1u);
  EXPECT_EQ(package.version.minor, 0u);
  EXPECT_EQ(package.version.patch, 0u);
  EXPECT_TRUE(package.version.pre_release.empty() && package.version.build.empty());
  EXPECT_EQ(package.version.to_string(), "1.0.0");
  EXPECT_EQ(package.version.to_string(), context.settings.version);
  EXPECT_EQ(package.authors, "Corvanta");
  EXPECT_EQ(package.description, "Corvanta workspace for desktop");
  EXPECT_EQ(package.package_name, "corvanta-desktop");
}

TEST(Context, DefaultWindowIconIsTheFixedBytesInPlace) {
  auto context = build_context(make_empty_asset_table());
  ASSERT_TRUE(context.default_window_icon);
  const auto& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width(), 32u);
  EXPECT_EQ(icon.height(), 32u);
  // 32 × 32 pixels × 4 RGBA bytes = 4096 bytes.
  ASSERT_EQ(icon.rgba().size(), 4096u);
  // The icon borrows the table's bytes: its data pointer is window_icon_rgba's own, not a copy.
  EXPECT_TRUE(icon.is_borrowed());
  EXPECT_EQ(icon.rgba().data(), window_icon_rgba.data());
  // The four corner pixels 0, 31, 992 (31 × 32) and 1023 are zero in every channel. Each byte's
  // index is pixel × 4 + channel.
  for (std::size_t pixel : {0u, 31u, 31u * 32u, 32u * 32u - 1u}) {
    for (std::size_t byte = 0; byte < 4; ++byte) EXPECT_EQ(icon.rgba()[pixel * 4 + byte], 0) << pixel;
  }
  // Not a blank square: the middle of the icon is opaque.
  EXPECT_EQ(icon.rgba()[(16 * 32 + 4) * 4 + 3], 255);
}

TEST(Context, FurtherValuesAbsentAndAssetsEmpty) {
  auto context = build_context(make_empty_asset_table());
  EXPECT_FALSE(context.extra_bytes);
  EXPECT_FALSE(context.extra_image);
  EXPECT_FALSE(context.extra_texts);
  ASSERT_TRUE(context.assets);
  // Every lookup misses on the empty table, with and without a leading slash and for the root and
  // empty paths.
  for (const char* path : {"index.html", "/", "", "/index.html", "favicon.ico"}) {
    EXPECT_FALSE(context.assets->find(path)) << path;
    EXPECT_TRUE(context.assets->csp_hashes(path).empty()) << path;
  }
  EXPECT_TRUE(context.assets->files().empty());
}

TEST(Context, AccessAuthorityJudgesByTheFrontendOrigin) {
  auto context = build_context(make_empty_asset_table());
  EXPECT_EQ(authority_of(context).frontend_origin(), *context.settings.frontend_origin);
}

// The lookups themselves, on a table that has content.
TEST(EmbeddedAssets, LookupsOnFixedTables) {
  // Two files, one hash that applies to every page, and one extra hash for index.html only.
  static constexpr EmbeddedFile files[] = {{"a.js", "A"}, {"index.html", "<html>"}};
  static constexpr std::string_view every[] = {"'sha256-every'"};
  static constexpr std::string_view index_hashes[] = {"'sha256-index'"};
  static constexpr PageHashes pages[] = {{"index.html", index_hashes}};
  EmbeddedAssets assets(files, every, pages);
  EXPECT_EQ(assets.find("index.html"), std::optional<std::string_view>("<html>"));
  EXPECT_FALSE(assets.find("b.js"));
  EXPECT_EQ(assets.files(), (std::vector<std::string_view>{"a.js", "index.html"}));
  // A page's hashes list the shared ones first, then its own. A file without an entry of its own
  // gets only the shared hashes.
  EXPECT_EQ(assets.csp_hashes("index.html"),
            (std::vector<std::string_view>{"'sha256-every'", "'sha256-index'"}));
  EXPECT_EQ(assets.csp_hashes("a.js"), (std::vector<std::string_view>{"'sha256-every'"}));
}

struct BrokenText {
  const char* name;
  void (*apply)(ContextTexts&);
  const char* expected_in_error;
};

TEST(Context, AnyFixedTextThatDoesNotParseFailsTheWholeBuild) {
  // Each case breaks one text in an otherwise valid set and names a word the error message must
  // contain.
  const BrokenText cases[] = {
      {"main window URL", [](ContextTexts& t) { t.settings.main_window_url = "https://bad host/workspace"; },
       "window \"main\""},
      {"front-end origin", [](ContextTexts& t) { t.settings.frontend_origin = "workspace/"; },
       "front-end origin"},
      {"version", [](ContextTexts& t) { t.version = "1.0"; }, "version"},
      {"version with v", [](ContextTexts& t) { t.version = "v1.0.0"; }, "version"},
      {"origin pattern",
       [](ContextTexts& t) { t.access.workspace_origin_pattern = "https://(x|y).example/*"; },
       "origin pattern"},
  };
  for (const auto& c : cases) {
    auto texts = fixed_context_texts();
    c.apply(texts);
    // Called directly, the failure surfaces as a BuildError exception.
    try {
      (void)build_context_from(texts, make_empty_asset_table());
      ADD_FAILURE() << c.name << ": built";
    } catch (const BuildError& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected_in_error), std::string::npos)
          << c.name << ": " << error.what();
    }
    // On the configuration thread, the same failure is caught and returned as an error result.
    auto result = run_on_config_thread([&] { return build_context_from(texts, make_empty_asset_table()); });
    if (result.ok()) {
      ADD_FAILURE() << c.name << ": built on the configuration thread";
      continue;
    }
    EXPECT_TRUE(result.error().starts_with("the generated application context failed during creation: "))
        << result.error();
  }
}

TEST(ConfigThread, BuildsOnAnEightMebibyteStack) {
  std::size_t stack_size = 0;
  auto result = run_on_config_thread([&] {
    pthread_attr_t attr;
    // pthread_getattr_np reports the calling thread's stack size. If it fails, the size stays zero
    // and the check below fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack_size);
      pthread_attr_destroy(&attr);
    }
    return build_context(make_empty_asset_table());
  });
  ASSERT_TRUE(result.ok()) << result.error();
  // 8388608 bytes = 8 × 1024 × 1024, eight mebibytes.
  EXPECT_GE(stack_size, std::size_t{8388608});
  EXPECT_EQ(config_thread_stack_size, 8388608u);
}

TEST(ConfigThread, IsNamedForWhatItCreates) {
  std::string name;
  auto result = run_on_config_thread([&] {
    // On Linux a thread name takes at most 16 bytes including the terminator, and
    // "gen-app-context" is 15 characters.
    char buffer[16] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0) name = buffer;
    return build_context(make_empty_asset_table());
  });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(name, "gen-app-context");
}

TEST(ConfigThread, BuildContextOnItsThread) {
  auto result = build_context_on_config_thread(make_empty_asset_table());
  ASSERT_TRUE(result.ok()) << result.error();
  // The first configured window is "main".
  EXPECT_EQ(result->settings.windows.at(0).label, "main");
  EXPECT_TRUE(result->access);
  EXPECT_EQ(result->package, build_context(make_empty_asset_table()).package);
}

TEST(ConfigThread, AnyExceptionBecomesAnError) {
  // Even an exception that is not a BuildError, such as bad_alloc, becomes an error with the same
  // prefix.
  auto result = run_on_config_thread([]() -> platform::AppContext { throw std::bad_alloc(); });
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("the generated application context failed during creation: "));
}

}  // namespace
}  // namespace corvanta::config

#pragma once
// Builds the AppContext the application is made from: settings, package identity, window icon, assets
// and the access authority. Everything is fixed data; every start builds a record of the same content.

#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "permissions/access_list.h"
#include "platform/app_context.h"
#include "platform/result.h"

namespace corvanta::config {

struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

// Web content the program would serve itself: files by path, content-security hashes for every page and
// hashes per page path. Both tables are fixed at build time and sorted by path.
class EmbeddedAssets final : public platform::AssetTable {
 public:
  EmbeddedAssets() = default;
  EmbeddedAssets(std::span<const EmbeddedFile> files, std::span<const std::string_view> every_page,
                 std::span<const PageHashes> per_page)
      : m_files(files), m_every_page(every_page), m_per_page(per_page) {}

  std::optional<std::string_view> find(std::string_view path) const override;
  std::vector<std::string_view> files() const override;
  std::vector<std::string_view> csp_hashes(std::string_view page_path) const override;

 private:
  std::span<const EmbeddedFile> m_files;
  std::span<const std::string_view> m_every_page;
  std::span<const PageHashes> m_per_page;
};

// This shell serves no web content of its own: all three parts are empty.
EmbeddedAssets make_empty_asset_table();

// A fixed text that does not parse: a programming error, never a run-time condition.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws BuildError; never returns a partial record.
platform::AppContext build_context(EmbeddedAssets assets);

inline constexpr std::size_t config_thread_stack_size = 8 * 1024 * 1024;
// What the thread creates, as the system shows it (at most 15 characters).
inline constexpr const char* config_thread_name = "gen-app-context";

// Runs `build` on a joined thread named `config_thread_name` with an 8 MiB stack. The error texts are the
// ones start-up prints before it exits with 101.
Result<platform::AppContext> run_on_config_thread(std::function<platform::AppContext()> build);
Result<platform::AppContext> build_context_on_config_thread(EmbeddedAssets assets);

// Every text build_context parses. Exposed so a test can change one and see the build fail.
struct ContextTexts {
  SettingsTexts settings;
  std::string version;
  AccessListTexts access;
};
ContextTexts fixed_context_texts();
platform::AppContext build_context_from(const ContextTexts& texts, EmbeddedAssets assets);

}  // namespace corvanta::config

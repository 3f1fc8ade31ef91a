/*
 * Turns the fixed build texts and an embedded asset table into the platform's application context,
 * and can run that build on a dedicated thread with a configured stack size. build_context_from
 * parses the settings, the version, the permission manifests and the access list in that order,
 * and throws BuildError at the first one that fails. run_on_config_thread catches any exception on
 * its thread and hands it back as an error Result, so callers see failures only as values.
 * EmbeddedAssets looks up files and per-page hashes by binary search, so both tables must be
 * sorted by path.
 */
#include "config/context_builder.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "config/build_settings.h"
#include "icons/window_icon.h"
#include "permissions/access_authority.h"
#include "permissions/manifest.h"

namespace corvanta::config {

// Binary search on path, which works only while m_files is sorted by path. An absent path gives
// nullopt, and a found one gives a view of the stored bytes.
std::optional<std::string_view> EmbeddedAssets::find(std::string_view path) const {
  auto it = std::lower_bound(m_files.begin(), m_files.end(), path,
                             [](const EmbeddedFile& file, std::string_view p) { return file.path < p; });
  if (it == m_files.end() || it->path != path) return std::nullopt;
  return it->bytes;
}

std::vector<std::string_view> EmbeddedAssets::files() const {
  std::vector<std::string_view> paths;
  paths.reserve(m_files.size());
  for (const auto& file : m_files) paths.push_back(file.path);
  return paths;
}

// The hashes shared by every page come first, then the page's own. A page with no entry of its own
// gets just the shared ones.
std::vector<std::string_view> EmbeddedAssets::csp_hashes(std::string_view page_path) const {
  std::vector<std::string_view> hashes(m_every_page.begin(), m_every_page.end());
  auto it = std::lower_bound(m_per_page.begin(), m_per_page.end(), page_path,
                             [](const PageHashes& page, std::string_view p) { return page.path < p; });
  if (it != m_per_page.end() && it->path == page_path)
    hashes.insert(hashes.end(), it->hashes.begin(), it->hashes.end());
  return hashes;
}

EmbeddedAssets make_empty_asset_table() {
  return EmbeddedAssets{};
}

ContextTexts fixed_context_texts() {
  ContextTexts texts;
  texts.settings = fixed_settings_texts();
  texts.version = std::string(version_text);
  texts.access.workspace_origin_pattern = "https://" + std::string(workspace_authority) + "/*";
  return texts;
}

platform::AppContext build_context_from(const ContextTexts& texts, EmbeddedAssets assets) {
  auto settings = build_settings(texts.settings);
  if (!settings) throw BuildError(settings.error());

  auto owned_assets = std::make_unique<EmbeddedAssets>(std::move(assets));

  auto version = web::parse_version(texts.version);
  if (!version) throw BuildError("the package version does not parse: " + texts.version);
  platform::PackageIdentity package{
      .name = settings->product_name,
      .version = std::move(*version),
      .authors = "Corvanta",
      .description = "Corvanta workspace for desktop",
      .package_name = "corvanta-desktop",
  };

  auto manifests = build_manifest_map();
  if (!manifests) throw BuildError(manifests.error());
  auto list = build_access_list(*manifests, texts.access);
  if (!list) throw BuildError(list.error());
  auto authority = std::make_shared<const AccessAuthority>(
      std::move(manifests).value(), std::move(list).value(), *settings->frontend_origin);

  platform::AppContext context;
  context.settings = std::move(settings).value();
  context.package = std::move(package);
  context.default_window_icon =
      platform::Image::borrowed(window_icon_rgba, window_icon_size, window_icon_size);
  context.access = std::move(authority);
  context.assets = std::move(owned_assets);
  return context;
}

platform::AppContext build_context(EmbeddedAssets assets) {
  return build_context_from(fixed_context_texts(), std::move(assets));
}

namespace {

// Shared with the thread through a pointer. The caller reads result only after pthread_join, so it
// needs no lock.
struct ThreadJob {
  std::function<platform::AppContext()> build;
  std::optional<Result<platform::AppContext>> result;
};

void* config_thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  (void)pthread_setname_np(pthread_self(), config_thread_name);
  // Nothing may escape the thread: a failed build becomes an error for the caller to report.
  try {
    job->result.emplace(job->build());
  } catch (const std::exception& error) {
    job->result.emplace(make_error(error.what()));
  } catch (...) {
    job->result.emplace(make_error("unknown failure"));
  }
  return nullptr;
}

}  // namespace

Result<platform::AppContext> run_on_config_thread(std::function<platform::AppContext()> build) {
  ThreadJob job{std::move(build), std::nullopt};

  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    return make_error("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  }
  int rc = pthread_attr_setstacksize(&attr, config_thread_stack_size);
  pthread_t thread{};
  // The thread is created only if the stack size was accepted. The attribute object is destroyed
  // on both paths.
  if (rc == 0) rc = pthread_create(&thread, &attr, config_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return make_error("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  // job lives on this stack frame, so the join must finish before returning. The join is also the
  // point at which the thread's write to result becomes visible here.
  pthread_join(thread, nullptr);

  // result is always set here, because each path in config_thread_main, normal or throwing,
  // emplaces a value.
  if (!job.result->ok()) {
    return make_error("the generated application context failed during creation: " + job.result->error());
  }
  return std::move(*job.result);
}

Result<platform::AppContext> build_context_on_config_thread(EmbeddedAssets assets) {
  // The lambda is mutable so that it can move the captured assets on into build_context instead of
  // copying the table.
  return run_on_config_thread(
      [assets = std::move(assets)]() mutable { return build_context(std::move(assets)); });
}

}  // namespace corvanta::config

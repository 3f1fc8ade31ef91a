/*
 * Keeps the label-to-path record of secondary windows in the app's OpenWindows state, guarded by
 * its mutex. Both functions do nothing when that state is absent.
 */
#include "src/windows/open_windows.h"

namespace corvanta::shell {

void record_open_window(const platform::App& app, std::string_view label, std::string path) {
  auto windows = app.state<OpenWindows>();
  if (!windows) return;
  const std::lock_guard lock(windows->mutex);
  windows->paths.insert_or_assign(std::string(label), std::move(path));
}

std::optional<std::string> remove_open_window(const platform::App& app, std::string_view label) {
  auto windows = app.state<OpenWindows>();
  if (!windows) return std::nullopt;
  const std::lock_guard lock(windows->mutex);
  const auto it = windows->paths.find(std::string(label));
  if (it == windows->paths.end()) return std::nullopt;
  // The path is moved out while the iterator still points at the entry, then the entry is erased.
  std::string path = std::move(it->second);
  windows->paths.erase(it);
  return path;
}

}  // namespace corvanta::shell

/*
 * Reads /dev/dri's names with list_folder, judges them with should_disable_dmabuf_renderer, and
 * renderer_defaults turns a yes into the variables to set.
 */
#include "platform/gtk/renderer_default.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvanta::platform::gtk {

bool should_disable_dmabuf_renderer(const std::optional<std::vector<std::string>>& dri_entries,
                                    const char* user_value) {
  if (user_value || !dri_entries) return false;
  // rfind at position 0 is a prefix test: {"card0"} gives true, {"card0", "renderD128"} gives
  // false.
  return std::none_of(dri_entries->begin(), dri_entries->end(),
                      [](const std::string& name) { return name.rfind("renderD", 0) == 0; });
}

std::optional<std::vector<std::string>> list_folder(const std::string& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) {
    // A missing folder counts as empty, so the renderer is turned off.
    if (error == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  if (error) return std::nullopt;
  return names;
}

Environment renderer_defaults(const std::optional<std::vector<std::string>>& dri_entries,
                              const std::function<const char*(const char*)>& user_value) {
  if (!should_disable_dmabuf_renderer(dri_entries, user_value(dmabuf_renderer_variable))) return {};
  Environment set{{dmabuf_renderer_variable, "1"}};
  // Each later variable is added only when the user left it unset.
  if (!user_value(gdk_gl_variable)) set.emplace_back(gdk_gl_variable, "disable");
  if (!user_value(render_device_variable)) set.emplace_back(render_device_variable, "none");
  return set;
}

}  // namespace corvanta::platform::gtk

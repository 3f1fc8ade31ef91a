#pragma once
// The web engine's renderer on machines without a GPU: what to set, decided from /dev/dri and the user's
// own values. No GLib here: the benchmark driver decides the same way for the programs it compares.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::platform::gtk {

// Without a GPU, WebKitGTK's DMA-BUF renderer sets up software GL in every process (about 100 ms and 100 MiB
// at start), so it is turned off unless the user chose. With it off nothing in the UI process draws with GL,
// and software GL (Mesa with LLVM, about 20 MiB) is kept out of that process too.

// The variable WebKitGTK reads; any value but "0" turns the DMA-BUF renderer off.
inline constexpr const char* dmabuf_renderer_variable = "WEBKIT_DISABLE_DMABUF_RENDERER";
// GTK's own GL (GtkGLArea and DMA-BUF frames): opened with the display otherwise.
inline constexpr const char* gdk_gl_variable = "GDK_GL";
// The engine's UI process otherwise opens a GL display only to ask which render node to hand the web
// process; a value that names no device node tells it there is none, as the GL display would.
inline constexpr const char* render_device_variable = "WEBKIT_WEB_RENDER_DEVICE_FILE";

// Whether to turn the DMA-BUF renderer off, given the names in /dev/dri (empty when the folder is missing,
// nothing when it could not be read) and the user's own value of the variable (null when unset). An
// unreadable folder decides nothing: the machine may well have a GPU.
bool should_disable_dmabuf_renderer(const std::optional<std::vector<std::string>>& dri_entries,
                                    const char* user_value);

// The names in `folder`: empty when it does not exist, nothing when it cannot be read.
std::optional<std::vector<std::string>> list_folder(const std::string& folder);

using Environment = std::vector<std::pair<std::string, std::string>>;

// The variables to set when the DMA-BUF renderer is turned off (see above); a variable the user set
// (`user_value` gives it, null when unset) is never among them.
Environment renderer_defaults(const std::optional<std::vector<std::string>>& dri_entries,
                              const std::function<const char*(const char*)>& user_value);

}  // namespace corvanta::platform::gtk

// The platform's core web-view component.
#include "permissions/component_table.h"

namespace corvanta::config {
namespace {

// clang-format off
constexpr std::string_view commands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
    "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show", "webview_size"
};
// Only four of the 18 commands; the rest, such as "create_webview", get allow and deny entries but
// no access-list key.
constexpr std::string_view defaults[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"
};
// clang-format on

}  // namespace

// The granted keys are "plugin:webview|get_all_webviews" and the other three defaults.
constexpr ComponentTable core_webview_table{.key = "core:webview",
                                            .commands = commands,
                                            .default_commands = defaults,
                                            .granted = Granted::default_group};

}  // namespace corvanta::config

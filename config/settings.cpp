#include "config/settings.h"

#include "config/build_settings.h"

namespace corvanta::config {

SettingsTexts fixed_settings_texts() {
  const std::string origin = "https://" + std::string(workspace_authority);
  return SettingsTexts{.main_window_url = origin + "/workspace", .frontend_origin = origin + "/"};
}

std::string update_endpoint() {
  return "https://" + std::string(update_authority) + std::string(update_path_template);
}

platform::PluginSettings build_plugin_settings() {
  platform::PluginSettings plugins;

  // Inner values first, each complete before it goes into its parent.
  auto schemes = nlohmann::json::array({deep_link_scheme});
  auto desktop = nlohmann::json::object({{"schemes", std::move(schemes)}});
  auto deep_link = nlohmann::json::object({{"desktop", std::move(desktop)}});
  plugins.emplace("deep-link", std::move(deep_link));

  auto updater = nlohmann::json::object();
  updater["endpoints"] = nlohmann::json::array({update_endpoint()});
  updater["pubkey"] = updater_pubkey;
  updater["windows"] = nlohmann::json::object({{"installMode", "passive"}});
  plugins.emplace("updater", std::move(updater));

  return plugins;
}

Result<platform::AppSettings> build_settings(const SettingsTexts& texts) {
  platform::AppSettings settings;
  settings.product_name = product_name;
  settings.version = version_text;
  settings.identifier = identifier;

  auto url = web::parse_url(texts.main_window_url);
  if (!url) return make_error("the URL of the window \"main\" does not parse: " + texts.main_window_url);
  platform::WindowSpec main;
  main.label = "main";
  main.url = std::move(url);
  main.title = product_name;
  main.width = 1280.0;
  main.height = 820.0;
  main.min_width = 960.0;
  main.min_height = 600.0;
  // The shell creates the window itself once the event loop runs, with its navigation policy attached.
  main.create = false;
  main.center = true;
  settings.windows.push_back(std::move(main));

  auto origin = web::parse_url(texts.frontend_origin);
  if (!origin) return make_error("the front-end origin does not parse: " + texts.frontend_origin);
  settings.frontend_origin = std::move(origin);

  settings.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
  settings.plugins = build_plugin_settings();
  return settings;
}

}  // namespace corvanta::config

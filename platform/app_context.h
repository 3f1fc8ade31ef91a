#pragma once
// The record the application is built from: settings, identity, icon, assets and the access policy.
// The configuration fills it once at start-up; afterwards it is only read.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/access.h"
#include "platform/image.h"
#include "platform/web/semver.h"
#include "platform/web/url.h"

namespace corvanta::platform {

// A window definition as the window builder reads it. Defaults are the platform's.
struct WindowSpec {
  std::string label = "main";
  // Absent means the platform's local start page; this shell always gives an external address.
  std::optional<web::Url> url;
  std::string title = "Corvanta";
  double width = 800.0;
  double height = 600.0;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool create = true;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // The remaining fields of the definition (identical defaults in every window this shell makes).
  nlohmann::json extra = nlohmann::json::object();

  bool operator==(const WindowSpec&) const = default;
};

using PluginSettings = std::unordered_map<std::string, nlohmann::json>;

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSpec> windows;
  std::optional<web::Url> frontend_origin;
  std::vector<std::string> bundle_icons;
  PluginSettings plugins;

  bool operator==(const AppSettings&) const = default;
};

struct PackageIdentity {
  std::string name;
  web::Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;

  bool operator==(const PackageIdentity&) const = default;
};

// Web files the program would serve itself. This shell serves none.
class AssetTable {
 public:
  virtual ~AssetTable() = default;
  virtual std::optional<std::string_view> find(std::string_view path) const = 0;
  virtual std::vector<std::string_view> files() const = 0;
  virtual std::vector<std::string_view> csp_hashes(std::string_view page_path) const = 0;
};

struct AppContext {
  AppSettings settings;
  PackageIdentity package;
  std::optional<Image> default_window_icon;
  std::shared_ptr<const AccessPolicy> access;
  std::unique_ptr<AssetTable> assets;
  // Present in the record, never read by this shell: all three stay absent.
  std::optional<std::vector<std::uint8_t>> extra_bytes;
  std::optional<Image> extra_image;
  std::optional<std::vector<std::string_view>> extra_texts;
};

}  // namespace corvanta::platform

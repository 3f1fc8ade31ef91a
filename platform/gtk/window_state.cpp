// Window state in a JSON file in the user's configuration folder, one entry per label. The file is
// replaced atomically, so an interrupted save leaves the previous one whole.

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/gtk/gtk_backend.h"

namespace corvanta::platform::gtk {

namespace {

// The file sits in a folder named by the identifier inside the user's configuration folder, so
// save and restore for one application share one file.
std::string state_path(const std::string& identifier) {
  return std::string(g_get_user_config_dir()) + "/" + identifier + "/window-state.json";
}

// Reading never fails. A missing file, text that does not parse (exceptions are off) or a
// top-level value other than an object all read as an empty object, so a save then starts the file
// afresh.
nlohmann::json read_state(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nlohmann::json::object();
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

// Only a JSON integer within ±100000 counts. A missing key, a float, a string or 200000 gives
// nullopt, and checking the range before the cast keeps the narrowing to int exact.
std::optional<int> int_field(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<long long>();
  if (v < -100000 || v > 100000) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<bool> bool_field(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace

Status GtkBackend::save_window_state(std::string_view label, const WindowStateFlags& flags) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return make_error("window `" + std::string(label) + "` not found");
  auto* window = GTK_WINDOW(record->window.get());
  const auto path = state_path(identifier());
  // The whole file is read and rewritten. Other labels' entries are kept, while this label's entry
  // is rebuilt from scratch, so a field whose flag is off drops out of the file.
  auto state = read_state(path);
  nlohmann::json entry = nlohmann::json::object();
  if (flags.size) {
    int w = record->width, h = record->height;
    // A recorded size of zero or less falls back to the size GTK reports.
    if (w <= 0 || h <= 0) gtk_window_get_size(window, &w, &h);
    entry["width"] = w;
    entry["height"] = h;
  }
  // With no known position, no x or y is written, and a later restore leaves the position alone.
  if (flags.position && record->have_position) {
    entry["x"] = record->x;
    entry["y"] = record->y;
  }
  if (flags.maximized) entry["maximized"] = record->maximized;
  if (flags.visible) entry["visible"] = static_cast<bool>(gtk_widget_get_visible(record->window.get()));
  if (flags.decorations) entry["decorations"] = static_cast<bool>(gtk_window_get_decorated(window));
  if (flags.fullscreen) entry["fullscreen"] = record->fullscreen;
  state[std::string(label)] = std::move(entry);
  return write_file_atomically(path, state.dump(2) + "\n");
}

Status GtkBackend::restore_window_state(std::string_view label, const WindowStateFlags& flags) {
  expect_main_thread();
  auto* record = find_window(label);
  if (!record) return make_error("window `" + std::string(label) + "` not found");
  auto state = read_state(state_path(identifier()));
  auto it = state.find(std::string(label));
  // A missing or malformed entry is not an error; nothing changes.
  if (it == state.end() || !it->is_object()) return {};
  const auto& entry = *it;
  auto* window = GTK_WINDOW(record->window.get());
  if (flags.size) {
    auto w = int_field(entry, "width"), h = int_field(entry, "height");
    // Width and height apply only as a pair of positive values, and the record is updated to
    // match.
    if (w && h && *w > 0 && *h > 0) {
      gtk_window_resize(window, *w, *h);
      record->width = *w;
      record->height = *h;
    }
  }
  if (flags.position) {
    auto x = int_field(entry, "x"), y = int_field(entry, "y");
    if (x && y) {
      gtk_window_move(window, *x, *y);
      record->x = *x;
      record->y = *y;
      record->have_position = true;
    }
  }
  if (flags.decorations)
    if (auto d = bool_field(entry, "decorations")) gtk_window_set_decorated(window, *d);
  // For maximized and fullscreen only a true value acts: false neither unmaximizes nor leaves
  // fullscreen, whereas visible is applied both ways.
  if (flags.maximized)
    if (auto m = bool_field(entry, "maximized"); m && *m) gtk_window_maximize(window);
  if (flags.fullscreen)
    if (auto f = bool_field(entry, "fullscreen"); f && *f) gtk_window_fullscreen(window);
  if (flags.visible) {
    if (auto v = bool_field(entry, "visible")) {
      if (*v) {
        gtk_widget_show(record->window.get());
      } else {
        gtk_widget_hide(record->window.get());
      }
    }
  }
  return {};
}

}  // namespace corvanta::platform::gtk

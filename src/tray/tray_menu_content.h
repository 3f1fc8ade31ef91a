#pragma once
// What the page puts into the tray menu with set_tray_menu: the eight captions and the three lists, and
// the strict reader of its JSON forms (an object of fields, or an array of them in field order).

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/app.h"
#include "platform/result.h"

namespace corvanta::shell {

// Field names as the page writes them.
struct TrayLabels {
  std::string open;
  std::string goTo;
  std::string recentProjects;
  std::string status;
  std::string startAtLogin;
  std::string checkForUpdates;
  std::string restartToUpdate;
  std::string quit;

  bool operator==(const TrayLabels&) const = default;
};

struct TrayEntry {
  std::string id;
  std::string label;

  bool operator==(const TrayEntry&) const = default;
};

struct TrayMenuContent {
  TrayLabels labels;
  std::vector<TrayEntry> pages;
  std::vector<TrayEntry> projects;
  std::vector<TrayEntry> statuses;

  bool operator==(const TrayMenuContent&) const = default;
};

// The English captions the menu shows while the page has sent nothing.
TrayLabels default_tray_labels();

// The readers return the record or the first reason met ("missing field `quit`", "invalid type: integer
// `5`, expected a string", "invalid length 7, expected struct TrayLabels with 8 elements", ...). Object
// keys are visited in ascending byte order, unknown keys are skipped unread. They hold no state.
Result<TrayMenuContent> tray_menu_content_from_object(const platform::Json& object);
Result<TrayMenuContent> tray_menu_content_from_array(const platform::Json& array);
Result<TrayLabels> tray_labels_from_object(const platform::Json& object);
Result<TrayLabels> tray_labels_from_array(const platform::Json& array);
// The caption field a key names; none for every other key.
std::optional<std::string TrayLabels::*> match_tray_labels_field(std::string_view key);
Result<TrayEntry> tray_entry_from_object(const platform::Json& object);
Result<TrayEntry> tray_entry_from_array(const platform::Json& array);
// A list field: must be an array; each element an entry in either form.
Result<std::vector<TrayEntry>> deserialize_tray_entries(const platform::Json& value);

// Reads the argument "content" of set_tray_menu from the call's arguments. The error is the page's
// rejection text: "invalid args `content` for command `set_tray_menu`: {reason}".
Result<TrayMenuContent> deserialize_tray_menu_content(
    const std::variant<platform::Json, platform::RawBytes>& args);

}  // namespace corvanta::shell

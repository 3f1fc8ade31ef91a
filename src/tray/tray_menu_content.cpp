#include "src/tray/tray_menu_content.h"

#include <array>
#include <cstddef>
#include <utility>

#include "src/commands/args.h"

namespace corvanta::shell {
namespace {

using platform::Json;

// One field of a record: its name as the page writes it, whether the page must send it, and its reader.
template <typename Record>
struct Field {
  std::string_view name;
  bool required;
  Status (*read)(const Json& value, Record& record);
};

Status read_string(const Json& value, std::string& out) {
  if (!value.is_string()) return make_error(invalid_type_text(value, "a string"));
  out = value.get_ref<const std::string&>();
  return {};
}

// Object form: keys in ascending byte order (the parsed object's own order), the last of repeated keys
// (the parser keeps only that one), unknown keys skipped without looking at their values. A missing
// field is reported only after every present key has been read, the first missing one in field order.
template <typename Record, std::size_t N>
Result<Record> read_object(const Json& object, const std::array<Field<Record>, N>& fields) {
  Record record{};
  std::array<bool, N> seen{};
  for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key != fields[i].name) continue;
      if (Status read = fields[i].read(value, record); !read) return std::move(read).take_error();
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen[i]) {
      std::string reason = "missing field `";
      reason.append(fields[i].name);
      reason += '`';
      return make_error(std::move(reason));
    }
  }
  return record;
}

// Positional form: the elements in field order; the length is judged only after the elements that
// belong to fields have been read.
template <typename Record, std::size_t N>
Result<Record> read_array(const Json& array, const std::array<Field<Record>, N>& fields,
                          std::string_view description) {
  Record record{};
  const std::size_t length = array.size();
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= length) {
      if (!fields[i].required) continue;
      std::string reason = "invalid length " + std::to_string(length) + ", expected ";
      reason.append(description);
      return make_error(std::move(reason));
    }
    if (Status read = fields[i].read(array[i], record); !read) return std::move(read).take_error();
  }
  if (length > N) {
    return make_error("invalid length " + std::to_string(length) + ", expected fewer elements in array");
  }
  return record;
}

template <typename Record, typename FromObject, typename FromArray>
Result<Record> read_either(const Json& value, std::string_view expected, FromObject from_object,
                           FromArray from_array) {
  if (value.is_object()) return from_object(value);
  if (value.is_array()) return from_array(value);
  return make_error(invalid_type_text(value, expected));
}

struct LabelField {
  std::string_view name;
  std::string TrayLabels::*member;
};

constexpr std::array<LabelField, 8> label_fields = {{
    {"open", &TrayLabels::open},
    {"goTo", &TrayLabels::goTo},
    {"recentProjects", &TrayLabels::recentProjects},
    {"status", &TrayLabels::status},
    {"startAtLogin", &TrayLabels::startAtLogin},
    {"checkForUpdates", &TrayLabels::checkForUpdates},
    {"restartToUpdate", &TrayLabels::restartToUpdate},
    {"quit", &TrayLabels::quit},
}};

template <std::size_t I>
Status read_label(const Json& value, TrayLabels& labels) {
  return read_string(value, labels.*(label_fields[I].member));
}

template <std::size_t... I>
constexpr std::array<Field<TrayLabels>, sizeof...(I)> make_label_reader_fields(std::index_sequence<I...>) {
  return {{Field<TrayLabels>{label_fields[I].name, true, &read_label<I>}...}};
}

constexpr auto labels_reader_fields =
    make_label_reader_fields(std::make_index_sequence<label_fields.size()>());

constexpr std::array<Field<TrayEntry>, 2> entry_fields = {{
    {"id", true, [](const Json& value, TrayEntry& entry) { return read_string(value, entry.id); }},
    {"label", true, [](const Json& value, TrayEntry& entry) { return read_string(value, entry.label); }},
}};

Result<TrayEntry> read_entry(const Json& value) {
  return read_either<TrayEntry>(value, "struct TrayEntry", tray_entry_from_object, tray_entry_from_array);
}

Status read_entries(const Json& value, std::vector<TrayEntry>& out) {
  auto entries = deserialize_tray_entries(value);
  if (!entries) return std::move(entries).take_error();
  out = std::move(entries).value();
  return {};
}

constexpr std::array<Field<TrayMenuContent>, 4> content_fields = {{
    {"labels", true,
     [](const Json& value, TrayMenuContent& content) -> Status {
       auto labels = read_either<TrayLabels>(value, "struct TrayLabels", tray_labels_from_object,
                                             tray_labels_from_array);
       if (!labels) return std::move(labels).take_error();
       content.labels = std::move(labels).value();
       return {};
     }},
    {"pages", false,
     [](const Json& value, TrayMenuContent& content) { return read_entries(value, content.pages); }},
    {"projects", false,
     [](const Json& value, TrayMenuContent& content) { return read_entries(value, content.projects); }},
    {"statuses", false,
     [](const Json& value, TrayMenuContent& content) { return read_entries(value, content.statuses); }},
}};

}  // namespace

TrayLabels default_tray_labels() {
  return TrayLabels{
      .open = "Open Corvanta",
      .goTo = "Go to",
      .recentProjects = "Recent projects",
      .status = "Status",
      .startAtLogin = "Start at login",
      .checkForUpdates = "Check for updates",
      .restartToUpdate = "Restart to update",
      .quit = "Quit",
  };
}

std::optional<std::string TrayLabels::*> match_tray_labels_field(std::string_view key) {
  for (const auto& field : label_fields) {
    if (key == field.name) return field.member;
  }
  return std::nullopt;
}

Result<TrayMenuContent> tray_menu_content_from_object(const Json& object) {
  return read_object(object, content_fields);
}

Result<TrayMenuContent> tray_menu_content_from_array(const Json& array) {
  return read_array(array, content_fields, "struct TrayMenuContent with 4 elements");
}

Result<TrayLabels> tray_labels_from_object(const Json& object) {
  return read_object(object, labels_reader_fields);
}

Result<TrayLabels> tray_labels_from_array(const Json& array) {
  return read_array(array, labels_reader_fields, "struct TrayLabels with 8 elements");
}

Result<TrayEntry> tray_entry_from_object(const Json& object) {
  return read_object(object, entry_fields);
}

Result<TrayEntry> tray_entry_from_array(const Json& array) {
  return read_array(array, entry_fields, "struct TrayEntry with 2 elements");
}

Result<std::vector<TrayEntry>> deserialize_tray_entries(const Json& value) {
  if (!value.is_array()) return make_error(invalid_type_text(value, "a sequence"));
  std::vector<TrayEntry> entries;
  entries.reserve(value.size());
  for (const Json& element : value) {
    auto entry = read_entry(element);
    if (!entry) return std::move(entry).take_error();
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

Result<TrayMenuContent> deserialize_tray_menu_content(const std::variant<Json, platform::RawBytes>& args) {
  const ArgReader reader("set_tray_menu", args);
  auto value = reader.required_value("content");
  if (!value) return std::move(value).take_error();
  auto content = read_either<TrayMenuContent>(**value, "struct TrayMenuContent",
                                              tray_menu_content_from_object, tray_menu_content_from_array);
  if (!content) return reader.wrap("content", content.error());
  return content;
}

}  // namespace corvanta::shell

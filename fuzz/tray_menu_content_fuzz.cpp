// libFuzzer target for the reader of the page's tray content: any JSON text gives either a content or
// exactly one rejection text, never a crash or an escaping exception; and a content that was read, written
// back in either form, reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "src/tray/tray_menu_content.h"

namespace {

using corvanta::platform::Json;
using corvanta::shell::TrayEntry;
using corvanta::shell::TrayLabels;
using corvanta::shell::TrayMenuContent;

constexpr std::string_view prefix = "invalid args `content` for command `set_tray_menu`: ";

Json labels_json(const TrayLabels& l, bool positional) {
  if (positional) {
    return Json::array({l.open, l.goTo, l.recentProjects, l.status, l.startAtLogin, l.checkForUpdates,
                        l.restartToUpdate, l.quit});
  }
  return {{"open", l.open},
          {"goTo", l.goTo},
          {"recentProjects", l.recentProjects},
          {"status", l.status},
          {"startAtLogin", l.startAtLogin},
          {"checkForUpdates", l.checkForUpdates},
          {"restartToUpdate", l.restartToUpdate},
          {"quit", l.quit}};
}

Json entries_json(const std::vector<TrayEntry>& entries, bool positional) {
  Json out = Json::array();
  for (const auto& entry : entries) {
    out.push_back(positional ? Json::array({entry.id, entry.label})
                             : Json{{"id", entry.id}, {"label", entry.label}});
  }
  return out;
}

Json content_json(const TrayMenuContent& c, bool positional) {
  if (positional) {
    return Json::array({labels_json(c.labels, true), entries_json(c.pages, true),
                        entries_json(c.projects, true), entries_json(c.statuses, true)});
  }
  return {{"labels", labels_json(c.labels, false)},
          {"pages", entries_json(c.pages, false)},
          {"projects", entries_json(c.projects, false)},
          {"statuses", entries_json(c.statuses, false)}};
}

void check_reads_back(const TrayMenuContent& content) {
  for (bool positional : {false, true}) {
    const std::variant<Json, corvanta::platform::RawBytes> args =
        Json{{"content", content_json(content, positional)}};
    auto again = corvanta::shell::deserialize_tray_menu_content(args);
    if (!again || !(again.value() == content)) {
      std::fprintf(stderr, "a content read does not read back (%s form): %s\n",
                   positional ? "positional" : "object", again ? "different content" : again.error().c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // The bridge refuses a message that does not parse before any command sees it.
  if (parsed.is_discarded()) return 0;
  // The page's value as the content itself, and as the whole arguments.
  for (Json args : {Json{{"content", parsed}}, parsed}) {
    const std::variant<Json, corvanta::platform::RawBytes> call_args = std::move(args);
    auto read = corvanta::shell::deserialize_tray_menu_content(call_args);
    if (read) {
      check_reads_back(read.value());
    } else if (!read.error().starts_with(prefix) || read.error().size() == prefix.size()) {
      std::fprintf(stderr, "a rejection without its wrapping: %s\n", read.error().c_str());
      std::abort();
    }
  }
  return 0;
}

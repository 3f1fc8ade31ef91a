#pragma once
// The shell started on the simulated backend, with the tray's menu read back as lines of text.

#include <string>
#include <vector>

#include "platform/app.h"
#include "src/tray/tray_menu.h"
#include "tests/shell/shell_fixture.h"

namespace corvanta::shell::testing {

// One line per entry, submenu items indented: `open "Open Corvanta"`, `---`, `[x] autostart "Start at
// login"`, `restart-update "Restart to update" disabled`, `go "Go to" >`.
inline void render_menu_items(const std::vector<platform::MenuItem>& items, const std::string& indent,
                              std::vector<std::string>& out) {
  for (const auto& item : items) {
    using Kind = platform::MenuItemKind;
    if (item.kind == Kind::Separator) {
      out.push_back(indent + "---");
      continue;
    }
    std::string line = indent;
    if (item.kind == Kind::Check) line += item.checked ? "[x] " : "[ ] ";
    line += item.id + " \"" + item.text + "\"";
    if (!item.enabled) line += " disabled";
    if (item.kind == Kind::Submenu) line += " >";
    out.push_back(line);
    if (item.kind == Kind::Submenu) render_menu_items(item.items, indent + "  ", out);
  }
}

inline std::vector<std::string> render_menu(const platform::Menu& menu) {
  std::vector<std::string> out;
  render_menu_items(menu.items(), "", out);
  return out;
}

inline const std::vector<std::string> default_go_lines = {
    R"(go "Go to" >)",
    R"(  page:/workspace "Dashboard")",
    R"(  page:/projects "Projects")",
    R"(  page:/messages "Messages")",
    R"(  page:/calendar "Calendar")",
    R"(  page:/desk "Desk")",
    R"(  page:/time "Time tracking")",
};

class TrayTest : public ShellTest {
 protected:
  // The menu the tray icon shows now.
  std::vector<std::string> tray_menu() const {
    const auto* tray = sim->tray(std::string(tray_icon_id));
    if (!tray || !tray->options.menu) return {"no tray or menu"};
    return render_menu(*tray->options.menu);
  }

  // The page calls set_tray_menu; returns the call's outcome.
  Json set_tray_menu(const Json& content) {
    return outcome(call("main", "set_tray_menu", {{"content", content}}));
  }
};

// Lines joined from pieces.
inline std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace corvanta::shell::testing

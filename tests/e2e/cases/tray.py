"""The tray item as a tray host reads it over D-Bus, the menu the page sets, the autostart item."""
import time

from gi.repository import GLib

from cases import case
from harness import wait_for
from helpers import (
    SNI,
    TITLE,
    WINDOW_ICON,
    answer,
    click_menu_row,
    menu_layout,
    menu_rows,
    tray_item,
    wait_loaded,
    wait_menu,
)


DEFAULT_MENU = [
    "Open Corvanta",
    "---",
    "Go to >",
    "  Dashboard",
    "  Projects",
    "  Messages",
    "  Calendar",
    "  Desk",
    "  Time tracking",
    "---",
    "[ ] Start at login",
    "Check for updates",
    "Restart to update (disabled)",
    "---",
    "Quit",
]

PAGE_CONTENT = {
    "labels": {
        "open": "Show_Corvanta",
        "goTo": "Jump to",
        "recentProjects": "Recent",
        "status": "My status",
        "startAtLogin": "Autostart",
        "checkForUpdates": "Updates?",
        "restartToUpdate": "Restart",
        "quit": "Leave",
    },
    "pages": [{"id": "/messages", "label": "Inbox"}, ["/calendar", "Agenda"]],
    "projects": [{"id": "p-1", "label": "Apollo_11"}],
    "statuses": [{"id": "away", "label": "Away"}, {"id": "busy", "label": "Busy"}],
}
PAGE_MENU = [
    "Show_Corvanta",
    "---",
    "Jump to >",
    "  Inbox",
    "  Agenda",
    "Recent >",
    "  Apollo_11",
    "My status >",
    "  Away",
    "  Busy",
    "---",
    "[ ] Autostart",
    "Updates?",
    "Restart (disabled)",
    "---",
    "Leave",
]


@case()
def tray_reads_over_dbus(s):
    s.launch()
    service, path = tray_item(s)
    assert s.get_property(service, path, SNI, "Id") == "main-tray"
    assert s.get_property(service, path, SNI, "ItemIsMenu") is False
    icon = s.get_property(service, path, SNI, "IconPixmap")
    assert icon and icon[0][0] == 32 and icon[0][1] == 32 and len(icon[0][2]) == 32 * 32 * 4, "icon as pixels"
    # ARGB in network order, pixel for pixel the window icon's drawing.
    argb = bytes(icon[0][2])
    rgba = b"".join(argb[i + 1 : i + 4] + argb[i : i + 1] for i in range(0, len(argb), 4))
    assert rgba == WINDOW_ICON, "the tray icon's pixels are not the window icon's"
    tooltip = s.get_property(service, path, SNI, "ToolTip")
    assert tooltip[2] == TITLE, tooltip
    menu = s.get_property(service, path, SNI, "Menu")
    assert menu_rows(menu_layout(s, service, menu)) == DEFAULT_MENU, menu_rows(menu_layout(s, service, menu))
    # A left click (Activate) brings a hidden main window back.
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    s.call(service, path, SNI, "Activate", GLib.Variant("(ii)", (10, 10)))
    wait_for(lambda: s.window_visible(TITLE), 10, "the tray click to show the main window")
    # Choosing "Quit" in the menu ends the process with 0.
    click_menu_row(s, service, menu, "Quit")
    wait_for(lambda: s.program_proc.poll() is not None, 10, "the quit item to end the process")
    assert s.program_proc.returncode == 0


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "listen", "event": "desktop://navigate", "tag": "navigate"},
                {"do": "listen", "event": "desktop://set-status", "tag": "set-status"},
                {
                    "do": "invoke",
                    "cmd": "set_tray_menu",
                    "args": {"content": {"labels": {"open": 5}}},
                    "tag": "bad",
                },
                {"do": "invoke", "cmd": "set_tray_menu", "args": {"content": PAGE_CONTENT}, "tag": "set"},
            ]
        }
    }
)
def tray_menu_follows_the_page(s):
    s.launch()
    bad = answer(s, "bad")
    assert bad == {
        **bad,
        "ok": False,
        "value": "invalid args `content` for command `set_tray_menu`: invalid type: "
        "integer `5`, expected a string",
    }, bad
    result = answer(s, "set")
    assert result["ok"] is True and result["value"] is None, result
    service, path = tray_item(s)
    menu = s.get_property(service, path, SNI, "Menu")
    rows = wait_menu(s, service, menu, lambda rows: rows[0] == "Show_Corvanta", "the page's menu")
    assert rows == PAGE_MENU, rows
    # A page item reaches the page as an in-app path; a status item as the status's id.
    click_menu_row(s, service, menu, "Agenda")
    event = answer(s, "navigate")
    assert event["payload"] == "/calendar", event
    click_menu_row(s, service, menu, "Apollo_11")
    wait_for(lambda: len(s.reports("navigate")) >= 2, 10, "the project's path")
    assert s.reports("navigate")[1]["payload"] == "/projects/p-1/board", s.reports("navigate")
    click_menu_row(s, service, menu, "Busy")
    event = answer(s, "set-status")
    assert event["payload"] == {"status": "busy"}, event


@case()
def tray_autostart_item_writes_the_autostart_entry(s):
    s.launch()
    service, path = tray_item(s)
    menu = s.get_property(service, path, SNI, "Menu")
    entry = s.config / "autostart" / "com.corvanta.workspace.desktop"
    assert not entry.exists()
    click_menu_row(s, service, menu, "Start at login")
    wait_for(entry.exists, 10, "the autostart entry")
    assert s.program in entry.read_text(), entry.read_text()
    wait_menu(s, service, menu, lambda rows: "[x] Start at login" in rows, "the check mark")
    click_menu_row(s, service, menu, "Start at login")
    wait_for(lambda: not entry.exists(), 10, "the autostart entry to go")
    wait_menu(s, service, menu, lambda rows: "[ ] Start at login" in rows, "the check mark to go")
    assert s.program_proc.poll() is None


def wm_states(s, title):
    """(WM_STATE, _NET_WM_STATE names) of the program's managed window with this title, mapped or not."""
    from Xlib import X, display

    d = display.Display(s.env["DISPLAY"])
    try:
        for w, name, _ in list(s._top_levels(d)):
            if name == title:
                wm = w.get_full_property(d.intern_atom("WM_STATE"), X.AnyPropertyType)
                net = w.get_full_property(d.intern_atom("_NET_WM_STATE"), X.AnyPropertyType)
                return (
                    wm.value[0] if wm is not None else None,
                    [d.get_atom_name(a) for a in (net.value if net is not None else [])],
                )
        return None
    finally:
        d.close()


ICONIC, NORMAL = 3, 1


@case(plan={"desktop": ["--late-watcher"], "pages": {}})
def without_a_tray_host_closing_minimises_until_a_watcher_appears(s):
    # Stock GNOME: no StatusNotifierWatcher, so no tray icon anywhere.
    s.start_window_manager()
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    assert s.close_window(TITLE)
    state = wait_for(
        lambda: (st := wm_states(s, TITLE)) and st[0] == ICONIC and st, 10, "the window to minimise"
    )
    assert "_NET_WM_STATE_HIDDEN" in state[1], state
    assert s.program_proc.poll() is None
    # A tray host starts later: the item registers with it, and closing hides into the tray again.
    s.desktop_control("StartWatcher")
    service, path = tray_item(s)
    assert s.get_property(service, path, SNI, "Id") == "main-tray"
    s.call(service, path, SNI, "Activate", GLib.Variant("(ii)", (10, 10)))
    wait_for(lambda: s.window_visible(TITLE), 10, "the tray click to bring the window back")
    assert s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    time.sleep(1)
    state = wm_states(s, TITLE)
    assert state is None or state[0] != ICONIC, state

#!/usr/bin/env python3
"""End-to-end tests of corvanta-desktop on the GTK backend. One case per process:
    e2e_test.py --program PATH --cert PATH --case NAME   (or --list)
Each case gets its own display, bus, desktop stand-ins, demo workspace and home folder."""
import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse
from pathlib import Path

from gi.repository import GLib

from harness import Session, enter_namespace, in_namespace, namespaces_work, set_up_namespace, wait_for

WORKSPACE = "https://localhost:8443"
FRAME = "https://other.test:8444"
ELSEWHERE = "https://elsewhere.test"
UNTRUSTED = "https://untrusted.test"
TITLE = "Corvanta"
SNI = "org.kde.StatusNotifierItem"
DBUSMENU = "com.canonical.dbusmenu"
CASES = {}
# Cases whose shell side is not built yet: kept ready, not listed (so not registered with ctest) until it is.
PENDING = set()


def case(plan=None):
    def register(fn):
        CASES[fn.__name__] = (fn, plan)
        return fn

    return register


def loaded(session, path):
    return [r for r in session.reports("loaded") if r["page"].split("#")[0] == WORKSPACE + path]


def wait_loaded(session, path="/workspace", count=1, timeout=40):
    return wait_for(
        lambda: len(loaded(session, path)) >= count and loaded(session, path),
        timeout,
        f"the page {path} to load",
    )


def answer(session, tag, timeout=20):
    return wait_for(lambda: session.reports(tag), timeout, f"the answer tagged {tag}")[0]


def tray_item(session):
    entry = wait_for(lambda: session.desktop("tray"), 20, "the tray item to register")[0]
    return entry["service"], entry["path"]


def menu_layout(session, service, menu_path):
    revision, layout = session.call(
        service, menu_path, DBUSMENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))"
    )
    return layout


def flatten(layout):
    """(id, properties) of every item below the root, depth first."""
    out = []
    for child in layout[2]:
        out.append((child[0], child[1]))
        out.extend(flatten(child))
    return out


def shown_caption(label):
    """A caption as a menu host shows it: "__" is one underscore, a lone "_" marks the next letter."""
    out, i = [], 0
    while i < len(label):
        if label[i] == "_":
            if label[i + 1 : i + 2] == "_":
                out.append("_")
                i += 2
            else:
                i += 1
            continue
        out.append(label[i])
        i += 1
    return "".join(out)


def menu_rows(layout, indent=""):
    """The menu as a host shows it, one line per row, submenu items indented."""
    rows = []
    for child in layout[2]:
        props = child[1]
        if props.get("type") == "separator":
            rows.append(indent + "---")
            continue
        line = indent
        if props.get("toggle-type") == "checkmark":
            line += "[x] " if props.get("toggle-state") == 1 else "[ ] "
        line += shown_caption(props.get("label", ""))
        if props.get("enabled", True) is False:
            line += " (disabled)"
        if props.get("children-display") == "submenu":
            line += " >"
        rows.append(line)
        rows.extend(menu_rows(child, indent + "  "))
    return rows


def menu_item_id(layout, caption):
    """The dbusmenu id of the first row shown with this caption."""
    for item_id, props in flatten(layout):
        if props.get("type") != "separator" and shown_caption(props.get("label", "")) == caption:
            return item_id
    raise AssertionError(f"no menu row {caption!r} in {menu_rows(layout)}")


def click_menu_row(session, service, menu_path, caption):
    item_id = menu_item_id(menu_layout(session, service, menu_path), caption)
    session.call(
        service,
        menu_path,
        DBUSMENU,
        "Event",
        GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)),
    )


def wait_menu(session, service, menu_path, predicate, what):
    return wait_for(
        lambda: predicate(menu_rows(menu_layout(session, service, menu_path)))
        and menu_rows(menu_layout(session, service, menu_path)),
        10,
        what,
    )


sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "icons"))
from draw_icon import png_pixels  # noqa: E402

WINDOW_ICON = png_pixels((Path(__file__).resolve().parents[2] / "icons" / "32x32.png").read_bytes())[1]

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


# ---------------------------------------------------------------------------------------------------------


@case()
def main_window_loads_workspace(s):
    s.launch()
    page = wait_loaded(s)[0]
    assert page["api"] == "object", f"the page API is missing: {page}"
    assert page["top"] is True
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "invoke", "cmd": "plugin:app|name", "tag": "name"},
                {"do": "invoke", "cmd": "show_main_window", "args": {"path": "/messages"}, "tag": "show"},
                {"do": "invoke", "cmd": "show_main_window", "args": {"path": 5}, "tag": "bad-path"},
                {"do": "invoke", "cmd": "no_such_command", "tag": "unknown"},
            ]
        }
    }
)
def page_call_is_answered(s):
    s.launch()
    name = answer(s, "name")
    assert name["ok"] is True and name["value"] == TITLE, name
    show = answer(s, "show")
    assert show["ok"] is True and show["value"] is None, show
    bad = answer(s, "bad-path")
    assert bad["ok"] is False and bad["value"].startswith(
        "invalid args `path` for command `show_main_window`"
    ), bad
    unknown = answer(s, "unknown")
    assert unknown == {**unknown, "ok": False, "value": "Command no_such_command not allowed by ACL"}, unknown


@case()
def cross_origin_frame_call_is_refused(s):
    s.launch()
    frame = wait_for(lambda: s.reports("frame"), 40, "the frame's report")[0]
    assert frame["page"].startswith(FRAME + "/"), frame
    for attempt, outcome in frame["results"].items():
        assert outcome.startswith("refused:"), f"{attempt}: {outcome}"
    # The top page is still served by the bridge after the frame's attempts.
    assert wait_loaded(s)[0]["api"] == "object"


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-signin"}]}})
def site_sign_in_address_leads_to_in_app_sign_in(s):
    s.launch()
    page = wait_loaded(s, "/desktop/sign-in")[0]
    assert page["api"] == "object"
    assert not any("site.test" in url for url in s.opened()), s.opened()
    time.sleep(1)
    assert not s.requests("site"), f"the site's sign-in page was requested: {s.requests('site')}"


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-blank"}]}})
def blank_link_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    windows_before = len([w for w in s.x_windows() if w[2]])
    opened = wait_for(lambda: s.opened(), 20, "the default handler to be asked")
    assert opened == [ELSEWHERE + "/blank"], opened
    assert not s.requests("elsewhere"), s.requests("elsewhere")
    time.sleep(1)
    assert len([w for w in s.x_windows() if w[2]]) == windows_before, "a window was opened for the link"
    assert len(loaded(s, "/workspace")) == 1, "the main window left its page"


def handed_out_and_never_requested(s, address, server="elsewhere", settle=1.5):
    """The address went to the default handler, its server never heard of it, the workspace page stayed."""
    opened = wait_for(lambda: s.opened(), 30, "the default handler to be asked")
    assert opened == [address], opened
    time.sleep(settle)
    assert s.opened() == [address], s.opened()
    assert not s.requests(server), f"the refused address left the machine: {s.requests(server)}"
    # Where the engine empties the page after refusing another site, the workspace page is loaded again.
    assert loaded(s, "/workspace"), "the main window left its page"
    workspace_requests = [r for r in s.requests("workspace") if r["path"] == "/workspace"]
    assert len(workspace_requests) <= 2, workspace_requests
    assert s.program_proc.poll() is None


def after_click(s, steps, tag="armed"):
    """Frame steps that run only after a real click on the frame (a user gesture inside it)."""
    return [{"do": "await-click", "tag": tag}, *steps, {"do": "report", "tag": "frame-done"}]


def click_frame(s, tag="armed"):
    answer(s, tag, timeout=40)
    rect = answer(s, "frame-rect")
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    x, y = rect["x"] + rect["width"] / 2, rect["y"] + rect["height"] / 2
    # The click can land before the page has painted; repeat until the frame has taken it.
    for _ in range(10):
        s.click(TITLE, x, y)
        try:
            return answer(s, tag + "-clicked", timeout=2)
        except AssertionError:
            pass
    raise AssertionError("the frame never received the click")


FRAME_RECT = {"do": "rect", "id": "frame", "tag": "frame-rect"}


@case(
    plan={
        "pages": {
            "/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-external", "once": True}]
        }
    }
)
def link_to_another_site_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    handed_out_and_never_requested(s, ELSEWHERE + "/page")


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {"do": "navigate", "href": ELSEWHERE + "/scripted?x=1", "once": True},
            ]
        }
    }
)
def script_navigation_to_another_site_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    handed_out_and_never_requested(s, ELSEWHERE + "/scripted?x=1")


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {"do": "post", "action": ELSEWHERE + "/form", "fields": {"secret": "s3cr3t"}, "once": True},
            ]
        }
    }
)
def form_post_to_another_site_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    handed_out_and_never_requested(s, ELSEWHERE + "/form")


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {"do": "navigate", "href": "/meta-refresh?to=" + ELSEWHERE + "/refreshed"},
            ]
        }
    }
)
def meta_refresh_to_another_site_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    opened = wait_for(lambda: s.opened(), 30, "the default handler to be asked")
    assert opened == [ELSEWHERE + "/refreshed"], opened
    time.sleep(1.5)
    assert not s.requests("elsewhere"), s.requests("elsewhere")
    # The workspace's own refresh page was the last thing loaded; no foreign page came after it.
    assert any(r["path"].startswith("/meta-refresh") for r in s.requests("workspace"))


@case(
    plan={
        "pages": {
            "/workspace": [FRAME_RECT],
            "/frame": after_click(None, [{"do": "top", "href": ELSEWHERE + "/framed"}]),
        }
    }
)
def framed_top_location_to_another_site_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    click_frame(s)
    handed_out_and_never_requested(s, ELSEWHERE + "/framed")


@case(
    plan={
        "pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-http", "once": True}]}
    }
)
def http_link_on_the_workspace_host_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    handed_out_and_never_requested(s, "http://localhost/insecure", server="http")


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {
                    "do": "post",
                    "action": "/r307?to=" + ELSEWHERE + "/after307",
                    "fields": {"secret": "s3cr3t"},
                },
            ]
        }
    }
)
def redirect_of_a_post_to_another_site_sends_it_nothing(s):
    s.launch()
    wait_loaded(s)
    handed_out_and_never_requested(s, ELSEWHERE + "/after307")
    assert any(r["method"] == "POST" and r["path"].startswith("/r307") for r in s.requests("workspace"))


@case()
def closing_main_window_hides_it(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    assert s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    time.sleep(1.5)
    assert s.program_proc.poll() is None, "the process ended"
    assert any(t == TITLE for _, t, _ in s.x_windows()), "the window was destroyed, not hidden"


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


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "listen", "event": "desktop://navigate", "tag": "navigate"},
                {
                    "do": "invoke",
                    "cmd": "notify",
                    "args": {
                        "title": "Call <from> Ada & Bo",
                        "body": 'Tap "to" <b>answer</b>',
                        "path": "/messages",
                    },
                    "tag": "notify",
                },
                {
                    "do": "invoke",
                    "cmd": "notify",
                    "args": {"title": "Call <from> Ada & Bo", "body": 'Tap "to" <b>answer</b>'},
                    "tag": "notify-again",
                },
            ]
        }
    }
)
def notification_click_reaches_the_shell(s):
    s.launch()
    result = answer(s, "notify")
    assert result["ok"] is True and result["value"] is None, result
    assert answer(s, "notify-again")["ok"] is True
    shown, again = wait_for(
        lambda: len(s.desktop("notification")) >= 2 and s.desktop("notification"),
        10,
        "the notification server to be called twice",
    )[:2]
    assert shown["summary"] == "Call <from> Ada & Bo", shown
    assert shown["body"] == 'Tap "to" <b>answer</b>', shown
    assert "default" in shown["actions"], shown
    # Every call adds a notification; none replaces another.
    assert again["summary"] == shown["summary"] and again["id"] != shown["id"], (shown, again)
    s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    s.call(
        "org.corvanta.test.Desktop",
        "/org/corvanta/test/Desktop",
        "org.corvanta.test.Desktop",
        "Click",
        GLib.Variant("(us)", (shown["id"], "default")),
    )
    event = answer(s, "navigate")
    assert event["payload"] == "/messages", event
    wait_for(lambda: s.window_visible(TITLE), 10, "the click to bring the main window back")


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 2500},
                {
                    "do": "invoke",
                    "cmd": "show_incoming_call",
                    "args": {"sessionId": "e2e-1"},
                    "tag": "incoming",
                },
            ]
        }
    }
)
def incoming_call_window_in_the_corner(s):
    # Focus, placement, stacking and the taskbar are the window manager's to decide: run a real one.
    s.start_window_manager()
    s.launch()
    wait_loaded(s)
    main = wait_for(
        lambda: (f := s.window_facts(TITLE)) and f["active"] and f, 10, "the main window to have the focus"
    )
    assert not main["urgent"], main
    result = answer(s, "incoming")
    assert result["ok"] is True and result["value"] is None, result
    wait_loaded(s, "/calls/incoming/e2e-1")
    call = wait_for(lambda: s.window_facts("Incoming call"), 10, "the incoming-call window to map")
    # 360 x 176 at the bottom-right corner of the 1440 x 900 screen: 24 from the right, 72 from the bottom.
    assert (call["width"], call["height"]) == (360, 176), call
    assert (call["x"], call["y"]) == (1440 - 360 - 24, 900 - 176 - 72), call
    # No decorations asked for, none drawn (no title bar in the frame), not resizable.
    assert call["motif"] and call["motif"][0] & 2 and call["motif"][2] == 0, call
    assert call["frame"] is not None and call["frame"][2] == call["frame"][0], call
    assert call["min_size"] == call["max_size"] == (360, 176), call
    assert "_NET_WM_STATE_ABOVE" in call["state"], call
    assert "_NET_WM_STATE_SKIP_TASKBAR" in call["state"], call
    # The user keeps working in the main window, which asks for attention.
    time.sleep(1)
    assert not s.window_facts("Incoming call")["active"], "the incoming-call window took the focus"
    main = s.window_facts(TITLE)
    assert main["active"], "the main window lost the focus"
    assert main["urgent"], "the main window asks for no attention"
    # The hint stays until the main window next gets the focus, as a flashing taskbar button does.
    s.click("Incoming call")
    wait_for(
        lambda: s.window_facts("Incoming call")["active"], 10, "the incoming-call window to take the focus"
    )
    assert s.window_facts(TITLE)["urgent"]

    # Back to the main window through the window manager, as a taskbar click does (asked again while the
    # window manager is still busy with the previous change of focus).
    def back_to_main():
        s.activate(TITLE)
        time.sleep(0.5)
        return s.window_facts(TITLE)["active"]

    wait_for(back_to_main, 10, "the main window to get the focus back")
    assert not s.window_facts(TITLE)["urgent"], "the focus did not clear the hint"


@case(
    plan={
        "pages": {
            "/workspace": [
                {
                    "do": "invoke",
                    "cmd": "open_app_window",
                    "args": {"kind": "call", "path": "/calls/42"},
                    "tag": "call",
                },
                {
                    "do": "invoke",
                    "cmd": "open_app_window",
                    "args": {"kind": "timer", "path": "/time-popup/7"},
                    "tag": "timer",
                },
                {
                    "do": "invoke",
                    "cmd": "open_app_window",
                    "args": {"kind": "call", "path": "/calls/42/"},
                    "tag": "refused",
                },
            ]
        }
    }
)
def call_and_timer_windows_open(s):
    s.launch()
    for tag, label in (("call", "call-42"), ("timer", "timer-7")):
        opened = answer(s, tag)
        assert opened["ok"] is True and opened["value"] == label, opened
    refused = answer(s, "refused")
    assert refused["ok"] is False and refused["value"] == "/calls/42/ can't open in its own window", refused
    # Each window's page loads, with the page API.
    assert wait_loaded(s, "/calls/42")[0]["api"] == "object"
    assert wait_loaded(s, "/time-popup/7")[0]["api"] == "object"
    call = wait_for(lambda: s.window_facts("Corvanta call"), 10, "the call window to map")
    assert (call["width"], call["height"]) == (1100, 760), call
    assert call["min_size"] == (640, 480) and call["max_size"] is None, call
    timer = wait_for(lambda: s.window_facts("Corvanta timer"), 10, "the timer window to map")
    assert (timer["width"], timer["height"]) == (420, 620), timer
    assert timer["min_size"] == timer["max_size"] == (420, 620), timer
    assert "_NET_WM_STATE_ABOVE" in timer["state"], timer
    assert "_NET_WM_STATE_ABOVE" not in call["state"], call
    # Centred on the 1440 x 900 screen.
    assert (timer["x"], timer["y"]) == ((1440 - 420) // 2, (900 - 620) // 2), timer
    assert len(loaded(s, "/calls/42")) == 1 and len(loaded(s, "/workspace")) == 1


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "listen", "event": "desktop://window-closed", "tag": "closed"},
                {
                    "do": "invoke",
                    "cmd": "open_app_window",
                    "args": {"kind": "call", "path": "/calls/42"},
                    "tag": "call",
                },
            ],
            # The call's page moves on inside its window, then closes its own window.
            "/calls/42": [{"do": "navigate", "href": "/calls/42/chat?tab=1#end"}],
            "/calls/42/chat": [
                {"do": "wait", "ms": 2000},  # past the end of the load, which records the path
                {"do": "invoke", "cmd": "close_current_window", "tag": "close-current"},
            ],
        }
    }
)
def call_window_closes_itself(s):
    s.launch()
    assert answer(s, "call")["value"] == "call-42"
    wait_loaded(s, "/calls/42/chat?tab=1")
    event = answer(s, "closed")
    assert event["payload"] == {"label": "call-42", "path": "/calls/42/chat"}, event
    wait_for(lambda: not any(t == "Corvanta call" for _, t, _ in s.x_windows()), 10, "the call window to go")
    assert s.window_visible(TITLE), "the main window went too"


def icon_pixel(icon, row, column):
    """ARGB of a pixel of the first image of a _NET_WM_ICON value (width, height, then the pixels)."""
    width = icon[0]
    return icon[2 + row * width + column] & 0xFFFFFFFF


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 1500},
                {"do": "invoke", "cmd": "set_unread_count", "args": {"count": 3}, "tag": "three"},
                {"do": "wait", "ms": 4000},
                {"do": "invoke", "cmd": "set_unread_count", "args": {"count": 0}, "tag": "zero"},
            ]
        }
    }
)
def unread_count_badges_the_main_window(s):
    s.launch()
    wait_loaded(s)
    service, path = tray_item(s)
    tooltip = lambda: s.get_property(service, path, SNI, "ToolTip")[2]
    assert tooltip() == TITLE, tooltip()
    plain = wait_for(lambda: (f := s.window_facts(TITLE)) and f["icon"], 10, "the main window's icon")
    badged = wait_for(lambda: (i := s.window_facts(TITLE)["icon"]) != plain and i, 10, "the badge")
    assert answer(s, "three")["ok"] is True
    # The tray's tooltip, as a tray host reads it, says the count too.
    wait_for(lambda: tooltip() == TITLE + " (3 unread)", 3, "the tooltip to count")
    size = badged[0]
    assert (badged[0], badged[1]) == (plain[0], plain[1]), "the icon changed its size"
    # The badge sits in the bottom-right corner: a red disc in a white ring.
    assert icon_pixel(badged, size - 9, size - 9) == 0xFFE53935, hex(icon_pixel(badged, size - 9, size - 9))
    assert icon_pixel(badged, size - 15, size - 9) == 0xFFFFFFFF, hex(icon_pixel(badged, size - 15, size - 9))
    assert icon_pixel(badged, 0, 0) == icon_pixel(plain, 0, 0), "the icon outside the badge changed"
    counts = wait_for(lambda: s.desktop("launcher"), 10, "the launcher entry's count")
    assert counts[0]["count"] == 3 and counts[0]["count_visible"] is True, counts
    assert counts[0]["app_uri"] == "application://com.corvanta.workspace.desktop", counts
    # 0 restores both.
    wait_for(lambda: s.window_facts(TITLE)["icon"] == plain, 10, "the plain icon to come back")
    assert answer(s, "zero")["ok"] is True
    counts = wait_for(
        lambda: len(s.desktop("launcher")) >= 2 and s.desktop("launcher"), 10, "the count to go"
    )
    assert counts[1]["count"] == 0 and counts[1]["count_visible"] is False, counts
    assert wait_for(lambda: tooltip() == TITLE, 10, "the plain tooltip to come back")


@case()
def second_launch_reaches_first_instance(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    second = s.launch("corvanta://open?path=/projects", name="second")
    assert second.wait(20) == 0, f"the second launch ended with {second.returncode}"
    # The running instance got the launch: its hidden main window comes forward.
    wait_for(lambda: s.window_visible(TITLE), 10, "the first instance to bring its window forward")
    assert s.program_proc.poll() is None
    assert len([n for n, _ in s.procs if n == "program"]) == 1


@case()
def second_launch_opens_deep_link(s):
    s.launch()
    wait_loaded(s)
    second = s.launch("corvanta://open?path=/projects", name="second")
    assert second.wait(20) == 0, f"the second launch ended with {second.returncode}"
    wait_loaded(s, "/projects")
    assert s.program_proc.poll() is None


@case()
def first_launch_opens_deep_link(s):
    s.launch("corvanta://open?path=/projects")
    page = wait_loaded(s, "/projects")[0]
    assert page["api"] == "object", page
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")


BASE64URL_43 = re.compile(r"[A-Za-z0-9_-]{43}")


@case(
    plan={
        "pages": {
            "/workspace": [{"do": "invoke", "cmd": "start_browser_sign_in", "tag": "sign-in"}],
            "/auth/desktop": [{"do": "query", "tag": "completion"}],
        }
    }
)
def browser_sign_in_completes_through_a_second_launch(s):
    s.launch()
    started = answer(s, "sign-in")
    assert started["ok"] is True and started["value"] is None, started
    # The system browser (the recording handler) is handed the workspace's hand-off page.
    opened = wait_for(lambda: s.opened(), 20, "the default handler to be asked")
    assert len(opened) == 1, opened
    handoff = urllib.parse.urlsplit(opened[0])
    assert f"{handoff.scheme}://{handoff.netloc}{handoff.path}" == WORKSPACE + "/desktop/handoff", opened
    assert handoff.query.startswith("challenge=") and "&" not in handoff.query, opened
    challenge = handoff.query[len("challenge=") :]
    assert BASE64URL_43.fullmatch(challenge), challenge
    # The browser comes back through the scheme: a later launch with the callback.
    code = "a b&c=d"
    second = s.launch("corvanta://auth/callback?code=" + urllib.parse.quote(code, safe=""), name="second")
    assert second.wait(20) == 0, f"the second launch ended with {second.returncode}"
    completion = answer(s, "completion")
    assert completion["page"].split("?")[0] == WORKSPACE + "/auth/desktop", completion
    pairs = completion["pairs"]
    assert [name for name, _ in pairs] == ["code", "verifier"], pairs
    assert pairs[0][1] == code, pairs
    verifier = pairs[1][1]
    assert BASE64URL_43.fullmatch(verifier), verifier
    digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode("ascii")).digest()).decode().rstrip("=")
    assert digest == challenge, "the verifier does not belong to the challenge the browser was given"
    assert s.program_proc.poll() is None
    assert len([n for n, _ in s.procs if n == "program"]) == 1


@case()
def scheme_is_registered_as_default_handler(s):
    s.launch()
    wait_loaded(s)
    from gi.repository import Gio

    entry = s.data / "applications" / "com.corvanta.workspace.desktop"
    wait_for(entry.exists, 10, "the desktop entry")
    text = entry.read_text()
    assert "x-scheme-handler/corvanta;" in text and "%u" in text, text
    mimeapps = (s.config / "mimeapps.list").read_text()
    assert "x-scheme-handler/corvanta=com.corvanta.workspace.desktop" in mimeapps, mimeapps
    # The earlier defaults of the user stay.
    assert "x-scheme-handler/https=recorder.desktop" in mimeapps, mimeapps


# --- downloads ------------------------------------------------------------------------------------------


def folder_files(folder):
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {"do": "navigate", "href": "/download/attachment?name=report.txt"},
            ]
        }
    }
)
def attachment_goes_to_the_download_folder_and_replaces_nothing(s):
    (s.downloads / "report.txt").write_text("the user's own file\n")
    (s.home / "report.txt").write_text("another file of the user\n")
    s.launch()
    wait_loaded(s)
    wait_for(lambda: (s.downloads / "report (1).txt").exists(), 30, "the download under a numbered name")
    time.sleep(1)
    assert (s.downloads / "report (1).txt").read_text() == "workspace report\n"
    assert (s.downloads / "report.txt").read_text() == "the user's own file\n"
    assert (s.home / "report.txt").read_text() == "another file of the user\n"
    assert folder_files(s.downloads) == ["report (1).txt", "report.txt"], folder_files(s.downloads)
    assert not (s.home / "Downloads").exists(), folder_files(s.home / "Downloads")
    assert len(loaded(s, "/workspace")) == 1


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {"do": "download", "href": "data:text/plain,from%20a%20data%20address", "name": "data.txt"},
                {"do": "wait", "ms": 500},
                {"do": "download-blob", "text": "made by the workspace\n", "name": "../../notes.txt"},
            ]
        }
    }
)
def workspace_blob_is_kept_data_address_is_not(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: (s.downloads / "notes.txt").exists(), 30, "the blob's download")
    time.sleep(2)
    assert (s.downloads / "notes.txt").read_text() == "made by the workspace\n"
    # The data: address came first and wrote nothing anywhere.
    assert folder_files(s.downloads) == ["notes.txt"], folder_files(s.downloads)
    assert not (s.home / "data.txt").exists() and not (s.home / "notes.txt").exists()


@case(
    plan={
        "pages": {
            "/workspace": [FRAME_RECT, {"do": "listen", "event": "desktop://navigate", "tag": "navigate"}],
            "/frame": after_click(
                None,
                [
                    {"do": "download", "href": "/download/attachment?name=frame-attached.txt"},
                    {"do": "wait", "ms": 500},
                    {"do": "download-blob", "text": "made by the frame\n", "name": "frame-blob.txt"},
                    {"do": "wait", "ms": 500},
                    {"do": "download", "href": "data:text/plain,frame", "name": "frame-data.txt"},
                    {"do": "wait", "ms": 500},
                    {"do": "navigate", "href": "/download/attachment?name=frame-navigated.txt"},
                    {"do": "wait", "ms": 1500},
                ],
            ),
        }
    }
)
def downloads_of_a_frame_write_nothing(s):
    s.launch()
    wait_loaded(s)
    click_frame(s)
    wait_for(
        lambda: any(
            r["server"] == "frame" and r["path"].startswith("/download/attachment?name=frame-navigated")
            for r in s.requests()
        ),
        30,
        "the frame's last download request",
    )
    time.sleep(3)
    assert folder_files(s.downloads) == [], folder_files(s.downloads)
    assert not (s.home / "Downloads").exists()
    assert not [p for p in s.home.iterdir() if p.name.startswith("frame-")]


# --- what frames may not do -----------------------------------------------------------------------------


@case(
    plan={
        "pages": {
            "/workspace": [],
            "/frame": [
                {"do": "tel-frames", "count": 10},
                {"do": "wait", "ms": 1000},
                {"do": "navigate", "href": "mailto:team@elsewhere.test?attach=/etc/passwd"},
                {"do": "wait", "ms": 500},
            ],
        }
    }
)
def frames_launch_no_mail_or_phone_handler(s):
    s.launch()
    wait_loaded(s)
    wait_for(
        lambda: any(r["server"] == "frame" and r["path"] == "/__e2e/plan" for r in s.requests()),
        30,
        "the frame to fetch its steps",
    )
    time.sleep(5)
    assert s.opened() == [], s.opened()


@case(
    plan={
        "pages": {
            "/workspace": [
                FRAME_RECT,
                {"do": "await-click", "tag": "armed"},
                {
                    "do": "navigate",
                    "href": "mailto:team@elsewhere.test?subject=Hi&attach=%2Fetc%2Fpasswd&ATTACHMENT=/etc/shadow",
                },
            ]
        }
    }
)
def top_level_mailto_goes_out_without_attachments(s):
    # The page's own navigation on the user's click, as a mail link's handler makes it.
    s.launch()
    wait_loaded(s)
    click_frame(s)
    opened = wait_for(lambda: s.opened(), 30, "the mail handler to be asked")
    assert opened == ["mailto:team@elsewhere.test?subject=Hi"], opened


BLOB_PAGE = (
    "<script>fetch('/__e2e/report', {method: 'POST', body: JSON.stringify("
    "{tag: 'blob-top', top: window === window.top, page: location.href})})</script>"
)


@case(
    plan={
        "pages": {
            "/workspace": [FRAME_RECT],
            "/frame": after_click(None, [{"do": "top-blob", "html": BLOB_PAGE}, {"do": "wait", "ms": 500}]),
        }
    }
)
def a_frames_blob_never_becomes_the_top_page(s):
    s.launch()
    wait_loaded(s)
    click_frame(s)
    time.sleep(4)
    assert not s.reports("blob-top"), s.reports("blob-top")
    assert len(loaded(s, "/workspace")) == 1, "the main window left its page"
    assert s.opened() == [], s.opened()


@case(
    plan={
        "pages": {
            "/workspace": [{"do": "listen", "event": "desktop://navigate", "tag": "navigate"}, FRAME_RECT],
            "/frame": after_click(
                None, [{"do": "open", "href": WORKSPACE + "/projects/9"}, {"do": "wait", "ms": 500}]
            ),
        }
    }
)
def a_frames_window_open_routes_nothing(s):
    s.launch()
    wait_loaded(s)
    answer(s, "listening")
    click_frame(s)
    answer(s, "frame-done")
    time.sleep(3)
    assert not s.reports("navigate"), s.reports("navigate")
    assert s.opened() == [], s.opened()


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "listen", "event": "desktop://navigate", "tag": "navigate"},
                {"do": "rect", "id": "frame", "tag": "frame-rect"},
                {"do": "await-click", "tag": "armed"},
                {"do": "open", "href": "/projects/7?tab=files"},
            ]
        }
    }
)
def the_top_pages_window_open_is_routed(s):
    # The counterpart of the frame's case: the same request, from the top document after its own click.
    s.launch()
    wait_loaded(s)
    answer(s, "listening")
    click_frame(s)
    event = answer(s, "navigate")
    assert event["payload"] == "/projects/7?tab=files", event
    time.sleep(1)
    assert [e["payload"] for e in s.reports("navigate")] == ["/projects/7?tab=files"]


# --- the web process ------------------------------------------------------------------------------------


def web_processes(pid):
    """Descendants of pid that run the engine's web process."""
    children, found = [pid], []
    while children:
        parent = children.pop()
        try:
            kids = Path(f"/proc/{parent}/task/{parent}/children").read_text().split()
        except OSError:
            continue
        for kid in map(int, kids):
            children.append(kid)
            try:
                # The program itself, not the sandbox's launcher that names it in its arguments.
                argv0 = Path(f"/proc/{kid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
                if argv0.endswith("/WebKitWebProcess"):
                    found.append(kid)
            except OSError:
                pass
    return found


@case()
def web_process_runs_in_a_mount_namespace_of_its_own(s):
    (s.home / "private.txt").write_text("the user's own file\n")
    s.launch()
    wait_loaded(s)
    pids = wait_for(lambda: web_processes(s.program_proc.pid), 10, "the web process")
    shell_ns = os.readlink(f"/proc/{s.program_proc.pid}/ns/mnt")
    for pid in pids:
        assert os.readlink(f"/proc/{pid}/ns/mnt") != shell_ns, f"web process {pid} shares the shell's mounts"
    # Its view of the file system holds what the engine binds in, not the user's files.
    for pid in pids:
        assert Path(f"/proc/{pid}/root/usr").exists(), "not looking into the web process's file system"
        assert not Path(
            f"/proc/{pid}/root{s.home}/private.txt"
        ).exists(), "the web process sees the user's files"


RENDERER = "WEBKIT_DISABLE_DMABUF_RENDERER"
# Set with the renderer off: GTK's GL, and the engine's GL display in the UI process.
UI_GL_DEFAULTS = {"GDK_GL": "disable", "WEBKIT_WEB_RENDER_DEVICE_FILE": "none"}


def maps_software_gl(pid):
    """Whether the process has Mesa's software GL driver mapped."""
    with open(f"/proc/{pid}/maps") as f:
        return any(line.rstrip().endswith("_dri.so") for line in f)


def engine_environment(s, exe="WebKitWebProcess"):
    """The environment of the program's web process, read from /proc."""
    root = s.program_proc.pid
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")) != exe:
                continue
            with open(f"/proc/{pid}/stat") as f:
                session = int(f.read().rsplit(")", 1)[1].split()[3])
            if session != root:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
            return {k.decode(): v.decode(errors="replace") for k, v in pairs}
        except (OSError, ValueError, IndexError):
            continue
    return None


def window_screenshot(s, path):
    wid = wait_for(
        lambda: next((w for w, t, mapped in s.x_windows() if t == TITLE and mapped), None),
        10,
        "the main window to show",
    )
    subprocess.run(["import", "-display", s.env["DISPLAY"], "-window", str(wid), str(path)], check=True)


# The two renderers antialias glyph edges a little differently (here about 1% of the window's pixels differ
# at all, 0.02% by more than 10%); a change of layout or a missing element moves far more than this bound.
RENDERER_FUZZ, RENDERER_MAX_PIXELS = "10%", 1000


def differing_pixels(a, b, fuzz="0"):
    result = subprocess.run(
        ["compare", "-metric", "AE", "-fuzz", fuzz, str(a), str(b), str(a.with_suffix(".diff.png"))],
        capture_output=True,
        text=True,
    )
    assert result.returncode in (0, 1), result.stderr
    return float(result.stderr.split()[0])


def settled_screenshot(s, path, like=None, timeout=20):
    """The window once painted: the first shot that matches `like` up to the renderers' antialiasing (the
    number of pixels that still differ is returned), or, without one, two equal shots in a row that are not
    one flat colour (a window the engine has not painted yet is)."""
    deadline = time.monotonic() + timeout
    previous = path.with_suffix(".previous.png")
    while True:
        window_screenshot(s, path)
        colours = int(
            subprocess.run(
                ["identify", "-format", "%k", str(path)], capture_output=True, text=True, check=True
            ).stdout
        )
        if like is not None:
            differing = differing_pixels(path, like, RENDERER_FUZZ)
            if colours > 1 and differing <= RENDERER_MAX_PIXELS:
                return differing
        elif colours > 1 and previous.exists() and differing_pixels(path, previous) == 0:
            return 0
        if time.monotonic() > deadline:
            return differing_pixels(path, like, RENDERER_FUZZ) if like is not None else None
        path.replace(previous)
        time.sleep(0.5)


def stop_program(s):
    os.killpg(s.program_proc.pid, signal.SIGTERM)
    s.program_proc.wait(10)
    # The single-instance name goes with the process; the next launch must not find it.
    wait_for(lambda: engine_environment(s) is None, 10, "the engine processes to end")


@case()
def renderer_follows_the_machine_and_the_page_looks_the_same(s):
    dri = os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []
    has_render_node = any(n.startswith("renderD") for n in dri)
    s.launch()
    wait_loaded(s)
    env = wait_for(lambda: engine_environment(s), 10, "the web process")
    if has_render_node:
        assert RENDERER not in env, f"changed on a machine with a GPU: {env.get(RENDERER)}"
        assert not set(UI_GL_DEFAULTS) & set(env), env
    else:
        assert env.get(RENDERER) == "1", f"the web process runs with {RENDERER}={env.get(RENDERER)}"
        assert {k: env.get(k) for k in UI_GL_DEFAULTS} == UI_GL_DEFAULTS, env
    assert settled_screenshot(s, s.tmp / "default.png") == 0, "the page never painted"
    if not has_render_node:
        # Software GL stays out of the UI process; the web process still composites with it.
        assert not maps_software_gl(s.program_proc.pid), "the UI process loaded software GL"
    stop_program(s)

    # The user's own choice stands: here the DMA-BUF renderer kept on. The page looks the same.
    s.env[RENDERER] = "0"
    s.launch()
    wait_loaded(s, count=2)
    env = wait_for(lambda: engine_environment(s), 10, "the web process")
    assert env.get(RENDERER) == "0", f"the user's value was replaced: {env.get(RENDERER)}"
    assert not set(UI_GL_DEFAULTS) & set(
        env
    ), f"GL kept out of the UI process for the DMA-BUF renderer: {env}"
    differing = settled_screenshot(s, s.tmp / "dmabuf.png", like=s.tmp / "default.png")
    assert (
        differing <= RENDERER_MAX_PIXELS
    ), f"{differing} pixels differ by more than {RENDERER_FUZZ} between the renderers (see dmabuf.diff.png)"
    if not has_render_node:
        # The DMA-BUF renderer draws the page's frames with GL in the UI process.
        assert maps_software_gl(s.program_proc.pid), "the check above would not see software GL"


@case(plan={"set_cookie": "session=signed-in; Max-Age=86400; Path=/; Secure; HttpOnly", "pages": {}})
def sign_in_cookie_survives_a_restart(s):
    first = s.launch()
    wait_loaded(s)
    workspace = lambda: [
        r for r in s.reports("request") if r["role"] == "workspace" and r["path"] == "/workspace"
    ]
    assert workspace()[0]["cookie"] is None, workspace()
    # The session ends the program as a logout would; then it is started again.
    first.terminate()
    assert first.wait(20) is not None
    seen = len(workspace())
    s.launch()
    wait_loaded(s, count=2)
    again = workspace()[seen]
    assert again["cookie"] and "session=signed-in" in again["cookie"], again
    # The profile lives under the user's data folder, per application identifier.
    assert (s.data / "com.corvanta.workspace" / "cookies.sqlite").exists()


def leave_then_call(href):
    """A plan: the page listens, starts a load of `href`, and two seconds later asks the shell to send it a path."""
    return {
        "pages": {
            "/workspace": [
                {"do": "listen", "event": "desktop://navigate", "tag": "navigate"},
                {"do": "navigate", "href": href},
                {"do": "wait", "ms": 2000},
                {"do": "invoke", "cmd": "show_main_window", "args": {"path": "/messages"}, "tag": "show"},
            ]
        }
    }


def page_still_listens(s):
    show = answer(s, "show")
    assert show["ok"] is True, show
    event = answer(s, "navigate")
    assert event["payload"] == "/messages", event
    assert len(loaded(s, "/workspace")) == 1, "the main window left its page"


@case(plan=leave_then_call("/__e2e/redirect?to=" + ELSEWHERE + "/away"))
def page_keeps_its_listeners_after_a_refused_redirect(s):
    s.launch()
    wait_loaded(s)
    # The redirect to another site was refused before it left (and handed to the desktop); the page stayed.
    assert wait_for(lambda: s.opened(), 20, "the default handler to be asked") == [ELSEWHERE + "/away"]
    page_still_listens(s)
    assert not s.requests("elsewhere"), f"the refused address left the machine: {s.requests('elsewhere')}"


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "frame", "src": ELSEWHERE + "/framed"},
                {"do": "frame", "src": UNTRUSTED + "/framed"},
            ]
        }
    }
)
def certificate_no_one_trusts_ends_the_connection_before_any_request(s):
    s.launch()
    wait_loaded(s)
    # Both frames were asked for: the one whose certificate the build trusts arrives, and the engine reached
    # the other's server too, refused its certificate in the handshake, and sent nothing.
    wait_for(
        lambda: [r for r in s.requests("elsewhere") if r.get("path") == "/framed"], 20, "the trusted frame"
    )
    wait_for(
        lambda: [r for r in s.requests("untrusted") if "tls_error" in r], 20, "the handshake to be refused"
    )
    time.sleep(1)
    assert not [r for r in s.requests("untrusted") if "path" in r], s.requests("untrusted")


@case(plan=leave_then_call("/__e2e/no-content"))
def page_keeps_its_listeners_after_a_load_that_never_commits(s):
    s.launch()
    wait_loaded(s)
    # The link's load started and was answered 204: the page stays and still hears the shell.
    wait_for(
        lambda: [r for r in s.reports("request") if r["path"] == "/__e2e/no-content"],
        20,
        "the link's request",
    )
    page_still_listens(s)


@case()
def start_without_a_display_fails_as_a_build(s):
    env = {k: v for k, v in s.env.items() if k != "DISPLAY"}
    run = subprocess.run([s.program], env=env, capture_output=True, timeout=60)
    assert run.returncode == 101, run
    assert run.stderr.decode() == (
        "error while running the Corvanta desktop app: cannot open the display "
        "(is DISPLAY or WAYLAND_DISPLAY set?)\n"
    ), run.stderr


# --- Updates ------------------------------------------------------------------------------------------------
# The demo build asks https://localhost:8445 for its feed and trusts the workspace's certificate there too;
# packages are signed at test time with the build's own demo key (made by `minisign -G -W` at configure).

UPDATE_KEY = None  # the demo build's secret key, from --update-key
FEED = Path(__file__).resolve().parent.parent / "fixtures" / "updates" / "feed.py"
FEED_PATH = "/api/desktop/updates/linux/x86_64/1.0.0"


def release_plan(s, package, version="1.2.0", signed=None, comment=None, **feed_reply):
    """The feed's plan offering `version` with the package; `signed` is what the signature is made over
    (the package itself unless a test tampers), `comment` its trusted comment (the one a release of
    `version` is signed with unless a test relabels)."""
    pkg = s.tmp / f"corvanta-{version}.run"
    pkg.write_bytes(package)
    signed_file = s.tmp / "signed-content"
    signed_file.write_bytes(package if signed is None else signed)
    subprocess.run(
        ["minisign", "-S", "-s", UPDATE_KEY, "-m", str(signed_file), "-x", str(s.tmp / "pkg.minisig")]
        + ["-t", comment or f"corvanta {version}"],
        check=True,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
    )
    signature = base64.b64encode((s.tmp / "pkg.minisig").read_bytes()).decode()
    release = {
        "version": version,
        "notes": "Fixes",
        "pub_date": "2026-12-01T10:00:00Z",
        "platforms": {
            "linux-x86_64": {"url": f"https://localhost:8445/corvanta-{version}.run", "signature": signature}
        },
    }
    return {
        FEED_PATH: {"body": json.dumps(release), "type": "application/json", **feed_reply},
        f"/corvanta-{version}.run": {"body_file": str(pkg)},
    }


def set_feed_plan(s, plan):
    (s.tmp / "feed-plan.json.tmp").write_text(json.dumps(plan))
    os.replace(s.tmp / "feed-plan.json.tmp", s.tmp / "feed-plan.json")


def start_feed(s, package=None, plan=None, **release):
    """The update feed on 8445: the plan given, or one offering the package (see release_plan)."""
    set_feed_plan(s, plan if plan is not None else release_plan(s, package, **release))
    ready = s.tmp / "feed-ready.json"
    s._spawn(
        [
            sys.executable,
            str(FEED),
            "--cert",
            s.cert,
            "--key",
            str(Path(s.cert).with_name("cert-key.pem")),
            "--plan",
            str(s.tmp / "feed-plan.json"),
            "--log",
            str(s.tmp / "feed-log.jsonl"),
            "--port",
            "8445",
            "--ready",
            str(ready),
        ],
        "feed",
    )
    wait_for(ready.exists, 10, "the update feed to listen")


def feed_requests(s):
    try:
        return [json.loads(line) for line in (s.tmp / "feed-log.jsonl").read_text().splitlines() if line]
    except FileNotFoundError:
        return []


def installer_script(marker, name=""):
    """An installer that records its arguments (after `name`, when given), its descriptors (as `ls` lists
    its own: the folder it reads is one more) and its environment, then the marker."""
    first = f"echo '{name}'; " if name else ""
    return (
        "#!/bin/sh\n"
        f"ls /proc/self/fd > '{marker}.fds'\n"
        f"env > '{marker}.env'\n"
        f"{{ {first}printf '%s\\n' \"$@\"; }} > '{marker}.tmp' && mv '{marker}.tmp' '{marker}'\n"
    ).encode()


# What the shell sets for the engine's processes only: no program it starts may see them.
ENGINE_VARIABLES = (
    "GIO_EXTRA_MODULES",
    "WEBKIT_DISABLE_DMABUF_RENDERER",
    "GDK_GL",
    "WEBKIT_WEB_RENDER_DEVICE_FILE",
)


def recorded_environment(path):
    return dict(line.split("=", 1) for line in Path(path).read_text().splitlines() if "=" in line)


def assert_user_environment(s, env):
    for name in ENGINE_VARIABLES:
        assert name not in env, f"{name}={env[name]} reached a program the shell started"
    # The user's own, as the shell was started with them.
    for name in ("HOME", "XDG_CACHE_HOME", "CORVANTA_E2E_OPENED", "DISPLAY"):
        assert env.get(name) == s.env[name], (name, env.get(name))


def tray_menu(s):
    service, path = tray_item(s)
    return service, s.get_property(service, path, SNI, "Menu")


@case()
def update_from_tray_is_installed_with_passive(s):
    marker = s.tmp / "installed.txt"
    start_feed(s, installer_script(marker))
    s.launch()
    service, menu = tray_menu(s)
    wait_menu(
        s, service, menu, lambda rows: "Restart to update (disabled)" in rows, "the update items in the menu"
    )
    click_menu_row(s, service, menu, "Check for updates")
    shown = wait_for(
        lambda: [n for n in s.desktop("notification") if n["summary"] == "Update ready"],
        20,
        "the Update ready notice",
    )[0]
    assert shown["body"] == "Corvanta 1.2.0 is ready. Choose Restart to update in the tray menu.", shown
    paths = [r["path"] for r in feed_requests(s)]
    assert FEED_PATH in paths and "/corvanta-1.2.0.run" in paths, paths
    # Enabled: a disabled row would show as "Restart to update (1.2.0) (disabled)".
    wait_menu(
        s, service, menu, lambda rows: "Restart to update (1.2.0)" in rows, "the restart item to offer 1.2.0"
    )
    assert not marker.exists(), "nothing runs before the user asks"
    click_menu_row(s, service, menu, "Restart to update (1.2.0)")
    wait_for(lambda: s.program_proc.poll() is not None, 15, "the installation to end the process")
    assert s.program_proc.returncode == 0, s.program_proc.returncode
    wait_for(marker.exists, 10, "the installer to run")
    assert marker.read_text() == "--passive\n", marker.read_text()
    # Standard input, output and error only (the fourth is the folder `ls` itself reads).
    fds = Path(f"{marker}.fds").read_text().split()
    assert fds == ["0", "1", "2", "3"], fds
    assert_user_environment(s, recorded_environment(f"{marker}.env"))


@case()
def tampered_update_is_refused(s):
    marker = s.tmp / "installed.txt"
    package = installer_script(marker)
    start_feed(s, package, signed=package + b"# the signed package was different\n")
    s.launch()
    service, menu = tray_menu(s)
    wait_menu(s, service, menu, lambda rows: "Check for updates" in rows, "the update items in the menu")
    click_menu_row(s, service, menu, "Check for updates")
    shown = wait_for(
        lambda: [n for n in s.desktop("notification") if n["summary"] == "Update failed"],
        20,
        "the Update failed notice",
    )[0]
    assert shown["body"] == "The update couldn't be downloaded. Try again later.", shown
    wait_for(
        lambda: "[updates] download failed: " in s.log("program"), 10, "the failure line on standard error"
    )
    assert "/corvanta-1.2.0.run" in [r["path"] for r in feed_requests(s)], "the package was fetched"
    rows = menu_rows(menu_layout(s, service, menu))
    assert "Restart to update (disabled)" in rows, rows
    assert not [n for n in s.desktop("notification") if n["summary"] == "Update ready"]
    time.sleep(1)
    assert not marker.exists(), "nothing ran"
    assert s.program_proc.poll() is None, "the shell keeps running"


def check_from_tray(s, service, menu, times=1):
    wait_menu(s, service, menu, lambda rows: "Check for updates" in rows, "the update items in the menu")
    for _ in range(times):
        click_menu_row(s, service, menu, "Check for updates")


@case()
def rollback_update_is_refused(s):
    # Signed with the build's key, but for 0.9.0; the feed offers it as 9.9.9.
    marker = s.tmp / "installed.txt"
    start_feed(s, installer_script(marker), version="9.9.9", comment="corvanta 0.9.0")
    s.launch()
    service, menu = tray_menu(s)
    check_from_tray(s, service, menu)
    shown = wait_for(
        lambda: [n for n in s.desktop("notification") if n["summary"] == "Update failed"],
        20,
        "the Update failed notice",
    )[0]
    assert shown["body"] == "The update couldn't be downloaded. Try again later.", shown
    line = "[updates] download failed: the package is signed for version 0.9.0, not for the offered 9.9.9\n"
    wait_for(lambda: line in s.log("program"), 10, "the rollback's line on standard error")
    assert "/corvanta-9.9.9.run" in [r["path"] for r in feed_requests(s)], "the package was fetched"
    assert "Restart to update (disabled)" in menu_rows(menu_layout(s, service, menu))
    assert not [n for n in s.desktop("notification") if n["summary"] == "Update ready"]
    assert not marker.exists() and s.program_proc.poll() is None


@case()
def update_installs_where_tmp_is_noexec_and_leaves_nothing_behind(s):
    assert in_namespace(), "the case changes mounts: it runs only in a mount namespace of its own"
    # The cache outside /tmp (where the session's home is), then /tmp mounted noexec for this case alone.
    cache = Path(tempfile.mkdtemp(prefix="corvanta-e2e-cache-", dir="/var/tmp"))
    try:
        installs_where_tmp_is_noexec(s, cache)
    finally:
        shutil.rmtree(cache, ignore_errors=True)


def installs_where_tmp_is_noexec(s, cache):
    s.env["XDG_CACHE_HOME"] = str(cache)
    # A temporary folder of the session's own, on the noexec /tmp: the update must not need it.
    tmpdir = s.tmp / "tmpdir"
    tmpdir.mkdir()
    s.env["TMPDIR"] = str(tmpdir)
    updates = cache / "com.corvanta.workspace" / "updates"
    (updates / "install-earlier").mkdir(parents=True)
    (updates / "install-earlier" / "installer").write_text("#!/bin/sh\n")
    # Recursive, so the display's socket folder mounted below stays.
    subprocess.run(["mount", "--rbind", "/tmp", "/tmp"], check=True)
    subprocess.run(["mount", "-o", "remount,bind,noexec", "/tmp"], check=True)
    probe = s.tmp / "probe.sh"
    probe.write_text("#!/bin/sh\n")
    probe.chmod(0o755)
    try:
        subprocess.run([str(probe)], check=True)
        raise AssertionError("/tmp still runs programs")
    except PermissionError:
        pass

    marker = s.tmp / "installed.txt"
    start_feed(s, installer_script(marker))
    s.launch()
    service, menu = tray_menu(s)
    check_from_tray(s, service, menu)
    wait_menu(
        s, service, menu, lambda rows: "Restart to update (1.2.0)" in rows, "the restart item to offer 1.2.0"
    )
    click_menu_row(s, service, menu, "Restart to update (1.2.0)")
    wait_for(lambda: s.program_proc.poll() is not None, 15, "the installation to end the process")
    assert s.program_proc.returncode == 0, (s.program_proc.returncode, s.log("program"))
    wait_for(marker.exists, 10, "the installer to run")
    assert marker.read_text() == "--passive\n", marker.read_text()
    assert "install failed" not in s.log("program"), s.log("program")
    # What the earlier update left is gone; only this installer's folder is there, private.
    left = sorted(p.name for p in updates.iterdir())
    assert len(left) == 1 and left[0].startswith("install-") and left[0] != "install-earlier", left
    assert (updates / left[0] / "installer").stat().st_mode & 0o777 == 0o700
    assert updates.stat().st_mode & 0o777 == 0o700
    # Nothing was written to the temporary folder, nor to /tmp as earlier versions did.
    assert not list(tmpdir.iterdir()), list(tmpdir.iterdir())
    assert not [n for n in os.listdir("/tmp") if n.startswith("corvanta-update-")]


@case(
    plan={
        "pages": {
            "/workspace": [],
            # Reached through a later launch while the checks trickle: the page asks for a window.
            "/projects": [
                {
                    "do": "invoke",
                    "cmd": "open_app_window",
                    "args": {"kind": "call", "path": "/calls/42"},
                    "tag": "call",
                }
            ],
        }
    }
)
def trickling_feed_ends_at_its_deadline_while_commands_are_answered(s):
    # 2 kB a second: above the low-speed limit, so only the deadline (15 s in the demo build) ends it.
    start_feed(s, plan={FEED_PATH: {"trickle": 2048, "every": 1.0, "for": 60}})
    s.launch()
    wait_loaded(s)
    service, menu = tray_menu(s)
    check_from_tray(s, service, menu, times=4)
    wait_for(lambda: len(feed_requests(s)) >= 4, 10, "four checks to ask the feed")
    assert "check failed" not in s.log("program")
    # All four checks are waiting for the feed; the page's command is answered all the same.
    second = s.launch("corvanta://open?path=/projects", name="second")
    opened = answer(s, "call", timeout=20)
    assert opened["ok"] is True and opened["value"] == "call-42", opened
    assert "check failed" not in s.log("program"), "the command waited for a check to end"
    assert second.wait(20) == 0
    # Then each check ends at its deadline, with its line and its notice.
    failures = wait_for(
        lambda: [line for line in s.log("program").splitlines() if line.startswith("[updates] check failed")]
        if s.log("program").count("[updates] check failed") >= 4
        else None,
        30,
        "the four checks to end at their deadline",
    )
    assert all("timed out" in line for line in failures), failures
    shown = [n for n in s.desktop("notification") if n["summary"] == "Couldn't check for updates"]
    assert len(shown) == 4, shown
    assert s.program_proc.poll() is None


@case()
def newer_pending_update_stays(s):
    marker = s.tmp / "installed.txt"
    # The first check's feed answers slowly with 1.2.0; meanwhile a second check finds 1.2.1 at once.
    older = release_plan(s, installer_script(marker, "1.2.0"), version="1.2.0", delay=6)
    newer = release_plan(s, installer_script(marker, "1.2.1"), version="1.2.1")
    start_feed(s, plan=older)
    s.launch()
    service, menu = tray_menu(s)
    check_from_tray(s, service, menu)
    wait_for(lambda: len(feed_requests(s)) >= 1, 10, "the first check to ask the feed")
    time.sleep(0.5)  # the request is logged before the plan is read
    set_feed_plan(s, {**newer, "/corvanta-1.2.0.run": older["/corvanta-1.2.0.run"]})
    click_menu_row(s, service, menu, "Check for updates")
    wait_menu(s, service, menu, lambda rows: "Restart to update (1.2.1)" in rows, "1.2.1 to wait")
    # The slow check downloads 1.2.0 after that, and it does not replace the newer one.
    wait_for(lambda: "/corvanta-1.2.0.run" in [r["path"] for r in feed_requests(s)], 20, "the older download")
    ready = "Corvanta 1.2.1 is ready. Choose Restart to update in the tray menu."
    wait_for(
        lambda: len([n for n in s.desktop("notification") if n["summary"] == "Update ready"]) >= 2,
        10,
        "the slow check's answer",
    )
    time.sleep(1)
    notices = [n["body"] for n in s.desktop("notification") if n["summary"] == "Update ready"]
    assert notices == [ready, ready], notices
    assert "Restart to update (1.2.1)" in menu_rows(menu_layout(s, service, menu))
    click_menu_row(s, service, menu, "Restart to update (1.2.1)")
    wait_for(marker.exists, 15, "the installer to run")
    assert marker.read_text() == "1.2.1\n--passive\n", marker.read_text()


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-blank"}]}})
def default_handler_gets_the_users_environment(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.opened(), 20, "the default handler to be asked")
    records = wait_for(
        lambda: [p for p in s.tmp.glob("opened.txt.env-*") if p.suffix != ".part"],
        10,
        "the handler's environment",
    )
    assert len(records) == 1, records
    env = recorded_environment(records[0])
    assert_user_environment(s, env)
    # The shell itself runs with them (so the check above would see them had they been passed on).
    shell_env = dict(
        entry.split("=", 1)
        for entry in Path(f"/proc/{s.program_proc.pid}/environ").read_text().split("\0")
        if "=" in entry
    )
    assert "GIO_EXTRA_MODULES" in shell_env, sorted(shell_env)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--cert")
    parser.add_argument("--case")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the session's folder")
    parser.add_argument("--update-key", help="the demo build's minisign secret key (the update cases)")
    args = parser.parse_args()
    if args.list:
        print("\n".join(name for name in CASES if name not in PENDING))
        return 0
    global UPDATE_KEY
    UPDATE_KEY = args.update_key
    if namespaces_work() and not in_namespace():
        return enter_namespace(sys.argv)
    if in_namespace():
        set_up_namespace()
    fn, plan = CASES[args.case]
    session = Session(os.path.abspath(args.program), args.cert, plan, keep=args.keep)
    failed = True
    try:
        session.start()
        fn(session)
        failed = False
    except Exception:
        traceback.print_exc()
    finally:
        session.close(failed=failed)
    print(f"{0 if failed else 1} passed, {1 if failed else 0} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""End-to-end tests of corvanta-desktop on the GTK backend. One case per process:
    e2e_test.py --program PATH --cert PATH --case NAME   (or --list)
Each case gets its own display, bus, desktop stand-ins, demo workspace and home folder."""
import argparse
import base64
import json
import os
import subprocess
import sys
import time
import traceback

from pathlib import Path

from gi.repository import GLib

from harness import Session, wait_for

WORKSPACE = "https://localhost:8443"
TITLE = "Corvanta"
SNI = "org.kde.StatusNotifierItem"
DBUSMENU = "com.canonical.dbusmenu"
CASES = {}
# Cases whose shell side is not built yet: kept ready, not listed (so not registered with ctest) until it is.
PENDING = {"tray_reads_over_dbus", "notification_click_reaches_the_shell", "second_launch_opens_deep_link",
           "scheme_is_registered_as_default_handler"}


def case(plan=None):
    def register(fn):
        CASES[fn.__name__] = (fn, plan)
        return fn
    return register


def loaded(session, path):
    return [r for r in session.reports("loaded") if r["page"].split("#")[0] == WORKSPACE + path]


def wait_loaded(session, path="/workspace", count=1, timeout=40):
    return wait_for(lambda: len(loaded(session, path)) >= count and loaded(session, path), timeout,
                    f"the page {path} to load")


def answer(session, tag, timeout=20):
    return wait_for(lambda: session.reports(tag), timeout, f"the answer tagged {tag}")[0]


def tray_item(session):
    entry = wait_for(lambda: session.desktop("tray"), 20, "the tray item to register")[0]
    return entry["service"], entry["path"]


def menu_layout(session, service, menu_path):
    revision, layout = session.call(service, menu_path, DBUSMENU, "GetLayout",
                                    GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    return layout


def flatten(layout):
    """(id, properties) of every item below the root, depth first."""
    out = []
    for child in layout[2]:
        out.append((child[0], child[1]))
        out.extend(flatten(child))
    return out


# ---------------------------------------------------------------------------------------------------------

@case()
def main_window_loads_workspace(s):
    s.launch()
    page = wait_loaded(s)[0]
    assert page["api"] == "object", f"the page API is missing: {page}"
    assert page["top"] is True
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")


@case(plan={"pages": {"/workspace": [
    {"do": "invoke", "cmd": "plugin:app|name", "tag": "name"},
    {"do": "invoke", "cmd": "show_main_window", "args": {"path": "/messages"}, "tag": "show"},
    {"do": "invoke", "cmd": "show_main_window", "args": {"path": 5}, "tag": "bad-path"},
    {"do": "invoke", "cmd": "no_such_command", "tag": "unknown"},
]}})
def page_call_is_answered(s):
    s.launch()
    name = answer(s, "name")
    assert name["ok"] is True and name["value"] == TITLE, name
    show = answer(s, "show")
    assert show["ok"] is True and show["value"] is None, show
    bad = answer(s, "bad-path")
    assert bad["ok"] is False and bad["value"].startswith("invalid args `path` for command `show_main_window`"), bad
    unknown = answer(s, "unknown")
    assert unknown == {**unknown, "ok": False, "value": "Command no_such_command not allowed by ACL"}, unknown


@case()
def cross_origin_frame_call_is_refused(s):
    s.launch()
    frame = wait_for(lambda: s.reports("frame"), 40, "the frame's report")[0]
    assert frame["page"].startswith("https://localhost:8444/"), frame
    for attempt, outcome in frame["results"].items():
        assert outcome.startswith("refused:"), f"{attempt}: {outcome}"
    # The top page is still served by the bridge after the frame's attempts.
    assert wait_loaded(s)[0]["api"] == "object"


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-signin"}]}})
def site_sign_in_address_leads_to_in_app_sign_in(s):
    s.launch()
    page = wait_loaded(s, "/desktop/sign-in")[0]
    assert page["api"] == "object"
    assert not any("site.localhost" in url for url in s.opened()), s.opened()


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-blank"}]}})
def blank_link_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    windows_before = len(s.x_windows())
    opened = wait_for(lambda: s.opened(), 20, "the default handler to be asked")
    assert opened == ["https://example.com/blank"], opened
    time.sleep(1)
    assert len(s.x_windows()) == windows_before, "a window was opened for the link"
    assert len(loaded(s, "/workspace")) == 1, "the main window left its page"


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-external"}]}})
def other_site_in_main_window_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    opened = wait_for(lambda: s.opened(), 20, "the default handler to be asked")
    assert opened == ["https://example.org/page"], opened
    time.sleep(1)
    assert len(loaded(s, "/workspace")) == 1, "the main window left its page"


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
    tooltip = s.get_property(service, path, SNI, "ToolTip")
    assert tooltip[2] == TITLE, tooltip
    menu = s.get_property(service, path, SNI, "Menu")
    items = flatten(menu_layout(s, service, menu))
    labels = [props.get("label") for _, props in items if props.get("type") != "separator"]
    assert labels[0] == "Open Corvanta", labels
    assert "Dashboard" in labels and "Quit" in labels, labels
    assert any(props.get("toggle-type") == "checkmark" for _, props in items), "start-at-login check item"
    # A left click (Activate) brings a hidden main window back.
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    s.call(service, path, SNI, "Activate", GLib.Variant("(ii)", (10, 10)))
    wait_for(lambda: s.window_visible(TITLE), 10, "the tray click to show the main window")
    # Choosing "Quit" in the menu ends the process with 0.
    quit_id = next(i for i, props in items if props.get("label") == "Quit")
    s.call(service, menu, DBUSMENU, "Event",
           GLib.Variant("(isvu)", (quit_id, "clicked", GLib.Variant("i", 0), 0)))
    wait_for(lambda: s.program_proc.poll() is not None, 10, "the quit item to end the process")
    assert s.program_proc.returncode == 0


@case(plan={"pages": {"/workspace": [
    {"do": "listen", "event": "desktop://navigate", "tag": "navigate"},
    {"do": "invoke", "cmd": "notify", "args": {"title": "Call <from> Ada & Bo", "body": "Tap to answer",
                                               "path": "/messages"}, "tag": "notify"},
]}})
def notification_click_reaches_the_shell(s):
    s.launch()
    result = answer(s, "notify")
    assert result["ok"] is True, result
    shown = wait_for(lambda: s.desktop("notification"), 10, "the notification server to be called")[0]
    assert shown["summary"] == "Call <from> Ada & Bo", shown
    assert shown["body"] == "Tap to answer", shown
    assert "default" in shown["actions"], shown
    s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    s.call("org.corvanta.test.Desktop", "/org/corvanta/test/Desktop", "org.corvanta.test.Desktop", "Click",
           GLib.Variant("(us)", (shown["id"], "default")))
    event = answer(s, "navigate")
    assert event["payload"] == "/messages", event
    wait_for(lambda: s.window_visible(TITLE), 10, "the click to bring the main window back")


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


# --- Updates ------------------------------------------------------------------------------------------------
# The demo build asks https://localhost:8445 for its feed and trusts the workspace's certificate there too;
# packages are signed at test time with the build's own demo key (made by `minisign -G -W` at configure).

UPDATE_KEY = None  # the demo build's secret key, from --update-key
FEED = Path(__file__).resolve().parent.parent / "fixtures" / "updates" / "feed.py"
FEED_PATH = "/api/desktop/updates/linux/x86_64/1.0.0"


def start_feed(s, package, signed=None):
    """The update feed on 8445 offering 1.2.0 with the package; `signed` is what the signature is made
    over (the package itself unless a test tampers)."""
    pkg = s.tmp / "corvanta-1.2.0.run"
    pkg.write_bytes(package)
    signed_file = s.tmp / "signed-content"
    signed_file.write_bytes(package if signed is None else signed)
    subprocess.run(["minisign", "-S", "-s", UPDATE_KEY, "-m", str(signed_file), "-x", str(s.tmp / "pkg.minisig")],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    signature = base64.b64encode((s.tmp / "pkg.minisig").read_bytes()).decode()
    release = {"version": "1.2.0", "notes": "Fixes", "pub_date": "2026-12-01T10:00:00Z",
               "platforms": {"linux-x86_64": {"url": "https://localhost:8445/corvanta-1.2.0.run",
                                              "signature": signature}}}
    plan = {FEED_PATH: {"body": json.dumps(release), "type": "application/json"},
            "/corvanta-1.2.0.run": {"body_file": str(pkg)}}
    (s.tmp / "feed-plan.json").write_text(json.dumps(plan))
    ready = s.tmp / "feed-ready.json"
    s._spawn([sys.executable, str(FEED), "--cert", s.cert, "--key", str(Path(s.cert).with_name("cert-key.pem")),
              "--plan", str(s.tmp / "feed-plan.json"), "--log", str(s.tmp / "feed-log.jsonl"), "--port", "8445",
              "--ready", str(ready)], "feed")
    wait_for(ready.exists, 10, "the update feed to listen")


def feed_requests(s):
    try:
        return [json.loads(line) for line in (s.tmp / "feed-log.jsonl").read_text().splitlines() if line]
    except FileNotFoundError:
        return []


def installer_script(marker):
    return ("#!/bin/sh\n"
            f"printf '%s\\n' \"$@\" > '{marker}.tmp' && mv '{marker}.tmp' '{marker}'\n").encode()


def menu_items(s, service, menu):
    return {props.get("label"): (i, props) for i, props in flatten(menu_layout(s, service, menu))}


def click(s, service, menu, item_id):
    s.call(service, menu, DBUSMENU, "Event", GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))


@case()
def update_from_tray_is_installed_with_passive(s):
    marker = s.tmp / "installed.txt"
    start_feed(s, installer_script(marker))
    s.launch()
    service, path = tray_item(s)
    menu = s.get_property(service, path, SNI, "Menu")
    items = wait_for(lambda: (lambda m: m if "Check for updates" in m else None)(menu_items(s, service, menu)), 10,
                     "the update items in the menu")
    restart = items["Restart to update"]
    assert restart[1].get("enabled") is False, restart
    click(s, service, menu, items["Check for updates"][0])
    shown = wait_for(lambda: [n for n in s.desktop("notification") if n["summary"] == "Update ready"], 20,
                     "the Update ready notice")[0]
    assert shown["body"] == "Corvanta 1.2.0 is ready. Choose Restart to update in the tray menu.", shown
    paths = [r["path"] for r in feed_requests(s)]
    assert FEED_PATH in paths and "/corvanta-1.2.0.run" in paths, paths
    ready = wait_for(lambda: menu_items(s, service, menu).get("Restart to update (1.2.0)"), 10,
                     "the restart item to offer 1.2.0")
    assert ready[1].get("enabled", True) is True, ready
    assert not marker.exists(), "nothing runs before the user asks"
    click(s, service, menu, ready[0])
    wait_for(lambda: s.program_proc.poll() is not None, 15, "the installation to end the process")
    assert s.program_proc.returncode == 0, s.program_proc.returncode
    wait_for(marker.exists, 10, "the installer to run")
    assert marker.read_text() == "--passive\n", marker.read_text()


@case()
def tampered_update_is_refused(s):
    marker = s.tmp / "installed.txt"
    package = installer_script(marker)
    start_feed(s, package, signed=package + b"# the signed package was different\n")
    s.launch()
    service, path = tray_item(s)
    menu = s.get_property(service, path, SNI, "Menu")
    items = wait_for(lambda: (lambda m: m if "Check for updates" in m else None)(menu_items(s, service, menu)), 10,
                     "the update items in the menu")
    click(s, service, menu, items["Check for updates"][0])
    shown = wait_for(lambda: [n for n in s.desktop("notification") if n["summary"] == "Update failed"], 20,
                     "the Update failed notice")[0]
    assert shown["body"] == "The update couldn't be downloaded. Try again later.", shown
    wait_for(lambda: "[updates] download failed: " in s.log("program"), 10, "the failure line on standard error")
    assert "/corvanta-1.2.0.run" in [r["path"] for r in feed_requests(s)], "the package was fetched"
    items = menu_items(s, service, menu)
    assert "Restart to update" in items and items["Restart to update"][1].get("enabled") is False, items
    assert not [n for n in s.desktop("notification") if n["summary"] == "Update ready"]
    time.sleep(1)
    assert not marker.exists(), "nothing ran"
    assert s.program_proc.poll() is None, "the shell keeps running"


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

#!/usr/bin/env python3
"""End-to-end tests of corvanta-desktop on the GTK backend. One case per process:
    e2e_test.py --program PATH --cert PATH --case NAME   (or --list)
Each case gets its own display, bus, desktop stand-ins, demo workspace and home folder."""
import argparse
import os
import signal
import subprocess
import sys
import time
import traceback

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


RENDERER = "WEBKIT_DISABLE_DMABUF_RENDERER"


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
    wid = wait_for(lambda: next((w for w, t, mapped in s.x_windows() if t == TITLE and mapped), None), 10,
                   "the main window to show")
    subprocess.run(["import", "-display", s.env["DISPLAY"], "-window", str(wid), str(path)], check=True)


# The two renderers antialias glyph edges a little differently (here about 1% of the window's pixels differ
# at all, 0.02% by more than 10%); a change of layout or a missing element moves far more than this bound.
RENDERER_FUZZ, RENDERER_MAX_PIXELS = "10%", 1000


def differing_pixels(a, b, fuzz="0"):
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, str(a), str(b),
                             str(a.with_suffix(".diff.png"))],
                            capture_output=True, text=True)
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
        colours = int(subprocess.run(["identify", "-format", "%k", str(path)], capture_output=True,
                                     text=True, check=True).stdout)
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
    else:
        assert env.get(RENDERER) == "1", f"the web process runs with {RENDERER}={env.get(RENDERER)}"
    assert settled_screenshot(s, s.tmp / "default.png") == 0, "the page never painted"
    stop_program(s)

    # The user's own choice stands: here the DMA-BUF renderer kept on. The page looks the same.
    s.env[RENDERER] = "0"
    s.launch()
    wait_loaded(s, count=2)
    env = wait_for(lambda: engine_environment(s), 10, "the web process")
    assert env.get(RENDERER) == "0", f"the user's value was replaced: {env.get(RENDERER)}"
    differing = settled_screenshot(s, s.tmp / "dmabuf.png", like=s.tmp / "default.png")
    assert differing <= RENDERER_MAX_PIXELS, \
        f"{differing} pixels differ by more than {RENDERER_FUZZ} between the renderers (see dmabuf.diff.png)"


@case(plan={"set_cookie": "session=signed-in; Max-Age=86400; Path=/; Secure; HttpOnly", "pages": {}})
def sign_in_cookie_survives_a_restart(s):
    first = s.launch()
    wait_loaded(s)
    workspace = lambda: [r for r in s.reports("request") if r["role"] == "workspace" and r["path"] == "/workspace"]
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


@case()
def start_without_a_display_fails_as_a_build(s):
    env = {k: v for k, v in s.env.items() if k != "DISPLAY"}
    run = subprocess.run([s.program], env=env, capture_output=True, timeout=60)
    assert run.returncode == 101, run
    assert run.stderr.decode() == ("error while running the Corvanta desktop app: cannot open the display "
                                   "(is DISPLAY or WAYLAND_DISPLAY set?)\n"), run.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--cert")
    parser.add_argument("--case")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the session's folder")
    args = parser.parse_args()
    if args.list:
        print("\n".join(name for name in CASES if name not in PENDING))
        return 0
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

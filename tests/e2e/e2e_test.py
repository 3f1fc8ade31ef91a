#!/usr/bin/env python3
"""End-to-end tests of corvanta-desktop on the GTK backend. One case per process:
    e2e_test.py --program PATH --cert PATH --case NAME   (or --list)
Each case gets its own display, bus, desktop stand-ins, demo workspace and home folder."""
import argparse
import os
from pathlib import Path
import sys
import time
import traceback

from gi.repository import GLib

from harness import Session, enter_namespace, in_namespace, namespaces_work, set_up_namespace, wait_for

WORKSPACE = "https://localhost:8443"
FRAME = "https://other.test:8444"
ELSEWHERE = "https://elsewhere.test"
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


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-external"}]}})
def link_to_another_site_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    handed_out_and_never_requested(s, ELSEWHERE + "/page")


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300},
                                     {"do": "navigate", "href": ELSEWHERE + "/scripted?x=1"}]}})
def script_navigation_to_another_site_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    handed_out_and_never_requested(s, ELSEWHERE + "/scripted?x=1")


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300},
                                     {"do": "post", "action": ELSEWHERE + "/form", "fields": {"secret": "s3cr3t"}}]}})
def form_post_to_another_site_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    handed_out_and_never_requested(s, ELSEWHERE + "/form")


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300},
                                     {"do": "navigate", "href": "/meta-refresh?to=" + ELSEWHERE + "/refreshed"}]}})
def meta_refresh_to_another_site_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    opened = wait_for(lambda: s.opened(), 30, "the default handler to be asked")
    assert opened == [ELSEWHERE + "/refreshed"], opened
    time.sleep(1.5)
    assert not s.requests("elsewhere"), s.requests("elsewhere")
    # The workspace's own refresh page was the last thing loaded; no foreign page came after it.
    assert any(r["path"].startswith("/meta-refresh") for r in s.requests("workspace"))


@case(plan={"pages": {"/workspace": [FRAME_RECT],
                      "/frame": after_click(None, [{"do": "top", "href": ELSEWHERE + "/framed"}])}})
def framed_top_location_to_another_site_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    click_frame(s)
    handed_out_and_never_requested(s, ELSEWHERE + "/framed")


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-http"}]}})
def http_link_on_the_workspace_host_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    handed_out_and_never_requested(s, "http://localhost/insecure", server="http")


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300},
                                     {"do": "post", "action": "/r307?to=" + ELSEWHERE + "/after307",
                                      "fields": {"secret": "s3cr3t"}}]}})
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


# --- downloads ------------------------------------------------------------------------------------------

def folder_files(folder):
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300},
                                     {"do": "navigate", "href": "/download/attachment?name=report.txt"}]}})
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


@case(plan={"pages": {"/workspace": [
    {"do": "wait", "ms": 300},
    {"do": "download", "href": "data:text/plain,from%20a%20data%20address", "name": "data.txt"},
    {"do": "wait", "ms": 500},
    {"do": "download-blob", "text": "made by the workspace\n", "name": "../../notes.txt"},
]}})
def workspace_blob_is_kept_data_address_is_not(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: (s.downloads / "notes.txt").exists(), 30, "the blob's download")
    time.sleep(2)
    assert (s.downloads / "notes.txt").read_text() == "made by the workspace\n"
    # The data: address came first and wrote nothing anywhere.
    assert folder_files(s.downloads) == ["notes.txt"], folder_files(s.downloads)
    assert not (s.home / "data.txt").exists() and not (s.home / "notes.txt").exists()


@case(plan={"pages": {"/workspace": [FRAME_RECT, {"do": "listen", "event": "desktop://navigate", "tag": "navigate"}],
                      "/frame": after_click(None, [
                          {"do": "download", "href": "/download/attachment?name=frame-attached.txt"},
                          {"do": "wait", "ms": 500},
                          {"do": "download-blob", "text": "made by the frame\n", "name": "frame-blob.txt"},
                          {"do": "wait", "ms": 500},
                          {"do": "download", "href": "data:text/plain,frame", "name": "frame-data.txt"},
                          {"do": "wait", "ms": 500},
                          {"do": "navigate", "href": "/download/attachment?name=frame-navigated.txt"},
                          {"do": "wait", "ms": 1500},
                      ])}})
def downloads_of_a_frame_write_nothing(s):
    s.launch()
    wait_loaded(s)
    click_frame(s)
    wait_for(lambda: any(r["server"] == "frame" and r["path"].startswith("/download/attachment?name=frame-navigated")
                         for r in s.requests()), 30, "the frame's last download request")
    time.sleep(3)
    assert folder_files(s.downloads) == [], folder_files(s.downloads)
    assert not (s.home / "Downloads").exists()
    assert not [p for p in s.home.iterdir() if p.name.startswith("frame-")]


# --- what frames may not do -----------------------------------------------------------------------------

@case(plan={"pages": {"/workspace": [],
                      "/frame": [{"do": "tel-frames", "count": 10}, {"do": "wait", "ms": 1000},
                                 {"do": "navigate", "href": "mailto:team@elsewhere.test?attach=/etc/passwd"},
                                 {"do": "wait", "ms": 500}]}})
def frames_launch_no_mail_or_phone_handler(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: any(r["server"] == "frame" and r["path"] == "/__e2e/plan" for r in s.requests()), 30,
             "the frame to fetch its steps")
    time.sleep(5)
    assert s.opened() == [], s.opened()


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300},
                                     {"do": "navigate", "href": "mailto:team@elsewhere.test?subject=Hi&attach=%2Fetc%2Fpasswd&ATTACHMENT=/etc/shadow"}]}})
def top_level_mailto_goes_out_without_attachments(s):
    s.launch()
    wait_loaded(s)
    opened = wait_for(lambda: s.opened(), 30, "the mail handler to be asked")
    assert opened == ["mailto:team@elsewhere.test?subject=Hi"], opened


BLOB_PAGE = ("<script>fetch('/__e2e/report', {method: 'POST', body: JSON.stringify("
             "{tag: 'blob-top', top: window === window.top, page: location.href})})</script>")


@case(plan={"pages": {"/workspace": [FRAME_RECT],
                      "/frame": after_click(None, [{"do": "top-blob", "html": BLOB_PAGE}, {"do": "wait", "ms": 500}])}})
def a_frames_blob_never_becomes_the_top_page(s):
    s.launch()
    wait_loaded(s)
    click_frame(s)
    time.sleep(4)
    assert not s.reports("blob-top"), s.reports("blob-top")
    assert len(loaded(s, "/workspace")) == 1, "the main window left its page"
    assert s.opened() == [], s.opened()


@case(plan={"pages": {"/workspace": [{"do": "listen", "event": "desktop://navigate", "tag": "navigate"}, FRAME_RECT],
                      "/frame": after_click(None, [{"do": "open", "href": WORKSPACE + "/projects/9"},
                                                   {"do": "wait", "ms": 500}])}})
def a_frames_window_open_routes_nothing(s):
    s.launch()
    wait_loaded(s)
    answer(s, "listening")
    click_frame(s)
    answer(s, "frame-done")
    time.sleep(3)
    assert not s.reports("navigate"), s.reports("navigate")
    assert s.opened() == [], s.opened()


@case(plan={"pages": {"/workspace": [{"do": "listen", "event": "desktop://navigate", "tag": "navigate"},
                                     {"do": "rect", "id": "frame", "tag": "frame-rect"},
                                     {"do": "await-click", "tag": "armed"},
                                     {"do": "open", "href": "/projects/7?tab=files"}]}})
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
        assert not Path(f"/proc/{pid}/root{s.home}/private.txt").exists(), "the web process sees the user's files"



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

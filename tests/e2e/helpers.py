"""What the end-to-end cases share: the demo's addresses, readers of what a desktop sees (answers, loads, the
tray and its menu, windows, the web process, screenshots), the frame's click, and the update feed."""
import base64
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

from gi.repository import GLib

from harness import wait_for

WORKSPACE = "https://localhost:8443"
FRAME = "https://other.test:8444"
# Another origin on the workspace's own host: another site.
PORT = "https://localhost:9444"
ELSEWHERE = "https://elsewhere.test"
UNTRUSTED = "https://untrusted.test"
TITLE = "Corvanta"
SNI = "org.kde.StatusNotifierItem"
DBUSMENU = "com.canonical.dbusmenu"
# What the shell ends a text with when it cuts it for the desktop.
ELLIPSIS = "\u2026"


# --- the page's loads and answers ---------------------------------------------------------------------------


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


# --- the tray item and its menu, read as a tray host reads them ---------------------------------------------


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


# --- addresses that leave, the frame and its click ----------------------------------------------------------


def handed_out_and_never_requested(s, address, server="elsewhere", settle=1.5, reloads=0):
    """The address went to the default handler once, its server never heard of it, the workspace page stayed
    (loaded and requested once, or `reloads` times more where the engine empties the window)."""
    opened = wait_for(lambda: s.opened(), 30, "the default handler to be asked")
    assert opened == [address], opened
    time.sleep(settle)
    assert s.opened() == [address], s.opened()
    assert not s.requests(server), f"the refused address left the machine: {s.requests(server)}"
    assert 1 <= len(loaded(s, "/workspace")) <= 1 + reloads, "the main window left its page"
    workspace_requests = [r for r in s.requests("workspace") if r["path"] == "/workspace"]
    assert 1 <= len(workspace_requests) <= 1 + reloads, workspace_requests
    assert s.program_proc.poll() is None


def one_document_throughout(s, after, tag="alive"):
    """The page's heartbeats: every one from the same document, and still coming `after` seconds on."""
    first = wait_for(lambda: s.reports(tag), 30, "the page's heartbeat")[0]
    time.sleep(after)
    beats = s.reports(tag)
    assert {b["document"] for b in beats} == {first["document"]}, "the page was loaded anew"
    count = len(beats)
    wait_for(lambda: len(s.reports(tag)) > count, 5, "the page to go on beating")
    return s.reports(tag)[-1]


def after_click(s, steps, tag="armed"):
    """Frame steps that run only after a real click on the frame (a user gesture inside it)."""
    return [{"do": "await-click", "tag": tag}, *steps, {"do": "report", "tag": "frame-done"}]


def click_top(s, tag="armed"):
    """A real click on the cover the top page put up (its `await-click` step)."""
    answer(s, tag, timeout=40)
    for _ in range(10):
        s.click(TITLE, 5, 5)
        try:
            return answer(s, tag + "-clicked", timeout=2)
        except AssertionError:
            pass
    raise AssertionError("the page never received the click")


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


# --- windows and files --------------------------------------------------------------------------------------


def icon_pixel(icon, row, column):
    """ARGB of a pixel of the first image of a _NET_WM_ICON value (width, height, then the pixels)."""
    width = icon[0]
    return icon[2 + row * width + column] & 0xFFFFFFFF


def folder_files(folder):
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


# --- the web process and screenshots of the window ----------------------------------------------------------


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


# --- a page that stays after a load is refused --------------------------------------------------------------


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


# --- updates ------------------------------------------------------------------------------------------------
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


def notices(s, summary):
    """The notifications the desktop's notification server recorded with this summary, oldest first."""
    return [n for n in s.desktop("notification") if n["summary"] == summary]


def wait_notice(s, summary, timeout=20):
    """The first notification with this summary, once the notification server has it."""
    return wait_for(lambda: notices(s, summary), timeout, f"the {summary} notice")[0]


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

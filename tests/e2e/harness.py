"""One end-to-end session: a virtual display, a private session bus with the desktop's stand-ins, a
recording default handler, the demo workspace and the real program, all inside a temporary home so the
test never touches the user's files. Results are read the way a desktop would read them."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from gi.repository import Gio, GLib

HERE = Path(__file__).resolve().parent
SERVER = HERE.parent.parent / "demo" / "workspace" / "serve.py"
PYTHON = "/usr/bin/python3"


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


class Session:
    def __init__(self, program, cert, plan=None, keep=False):
        self.program = program
        self.cert = cert
        self.plan = plan or {"pages": {}}
        self.keep = keep
        self.tmp = Path(tempfile.mkdtemp(prefix="corvanta-e2e-"))
        self.procs = []
        self.program_proc = None
        self.wm_proc = None
        self.bus = None
        self.home = self.tmp / "home"
        self.config = self.home / ".config"
        self.data = self.home / ".local" / "share"
        runtime = self.tmp / "runtime"
        for d in (self.config, self.data, self.home / ".cache", runtime):
            d.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        self.opened_file = self.tmp / "opened.txt"
        self.reports_file = self.tmp / "reports.jsonl"
        self.desktop_file = self.tmp / "desktop.jsonl"
        self.requests_file = self.tmp / "requests.jsonl"
        # The user's download folder, named as xdg-user-dirs names it (and not the default, so a file that
        # lands in ~/Downloads or the home folder itself shows up as a fault).
        self.downloads = self.home / "Fetched"
        self.downloads.mkdir()
        (self.config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "CORVANTA_E2E_OPENED": str(self.opened_file),
        }

    # --- setting up -----------------------------------------------------------------------------------
    def start(self):
        self._start_display()
        self._start_bus()
        self._start_desktop()
        self._install_default_handler()
        self._start_server()
        return self

    def _spawn(self, args, name, **kw):
        log = open(self.tmp / f"{name}.log", "wb")
        proc = subprocess.Popen(
            args, env=self.env, stdout=kw.pop("stdout", log), stderr=log, start_new_session=True, **kw
        )
        self.procs.append((name, proc))
        return proc

    def _start_display(self):
        # Cases start side by side: the server reports on -displayfd once it listens on the number it was
        # given, and exits without a word when another took that number first; then the next is tried.
        for number in range(90, 190):
            if Path(f"/tmp/.X{number}-lock").exists():
                continue
            read_end, write_end = os.pipe()
            try:
                proc = self._spawn(
                    [
                        "Xvfb",
                        f":{number}",
                        "-displayfd",
                        str(write_end),
                        "-screen",
                        "0",
                        "1440x900x24",
                        "-nolisten",
                        "tcp",
                    ],
                    "xvfb",
                    pass_fds=(write_end,),
                )
            finally:
                os.close(write_end)
            with os.fdopen(read_end) as reply:
                if reply.readline().strip() == str(number):
                    self.env["DISPLAY"] = f":{number}"
                    return
            proc.wait(10)
            self.procs.remove(("xvfb", proc))
        raise AssertionError("no free display for the virtual display")

    def _start_bus(self):
        proc = self._spawn(
            ["dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1"],
            "dbus",
            stdout=subprocess.PIPE,
        )
        address = proc.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon gave no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def _start_desktop(self):
        proc = self._spawn(
            # A plan's "desktop" flags make the stand-ins differ from a full desktop (desktop_services.py).
            [
                PYTHON,
                str(HERE / "desktop_services.py"),
                str(self.desktop_file),
                *self.plan.get("desktop", []),
            ],
            "desktop",
            stdout=subprocess.PIPE,
        )
        line = proc.stdout.readline().decode().strip()
        if line != "ready":
            raise RuntimeError("the desktop stand-ins did not start: " + self.log("desktop"))

    def _install_default_handler(self):
        apps = self.data / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / "recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recorder\n"
            f"Exec={HERE / 'recorder.sh'} %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n"
        )
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\n"
            + "".join(f"x-scheme-handler/{s}=recorder.desktop\n" for s in ("http", "https", "mailto", "tel"))
        )

    def _start_server(self):
        plan_file = self.tmp / "plan.json"
        plan_file.write_text(json.dumps(self.plan))
        extra = ["--hosts", "--requests", str(self.requests_file)] if in_namespace() else []
        proc = self._spawn(
            [
                PYTHON,
                str(SERVER),
                "--cert",
                self.cert,
                "--plan",
                str(plan_file),
                "--report",
                str(self.reports_file),
                "--keep-cert",
                *extra,
            ],
            "server",
            stdout=subprocess.PIPE,
        )
        line = proc.stdout.readline().decode().strip()
        if not line.startswith("ready"):
            raise RuntimeError("the demo workspace did not start: " + self.log("server"))

    def launch(self, *args, name="program"):
        proc = self._spawn([self.program, *args], name)
        if name == "program":
            self.program_proc = proc
        return proc

    # --- reading results ------------------------------------------------------------------------------
    def reports(self, tag=None):
        entries = read_lines(self.reports_file)
        return [e for e in entries if tag is None or e.get("tag") == tag]

    def requests(self, server=None):
        """Every request the demo's servers received: {"server", "method", "path", "host"}."""
        return [e for e in read_lines(self.requests_file) if server is None or e.get("server") == server]

    def desktop(self, kind=None):
        return [e for e in read_lines(self.desktop_file) if kind is None or e.get("kind") == kind]

    def desktop_control(self, method, args=None):
        """The stand-ins' control object: Click(id, action), StartWatcher(), StartDock()."""
        return self.call(
            "org.corvanta.test.Desktop",
            "/org/corvanta/test/Desktop",
            "org.corvanta.test.Desktop",
            method,
            args,
        )

    def opened(self):
        try:
            return self.opened_file.read_text().split()
        except FileNotFoundError:
            return []

    def log(self, name):
        try:
            return (self.tmp / f"{name}.log").read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def call(self, name, path, iface, method, args=None, reply=None, timeout=5000):
        result = self.bus.call_sync(
            name,
            path,
            iface,
            method,
            args,
            GLib.VariantType(reply) if reply else None,
            Gio.DBusCallFlags.NONE,
            timeout,
            None,
        )
        return result.unpack() if result is not None else None

    def get_property(self, name, path, iface, prop):
        return self.call(
            name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, prop)), "(v)"
        )[0]

    # --- the desktop's own gestures ----------------------------------------------------------------------
    def _top_levels(self, d):
        """The program's top-level windows: children of the root, or, under a window manager, the client
        windows inside its frames. A window destroyed while the tree is walked is left out."""
        from Xlib import X, error

        utf8, net_name = d.intern_atom("UTF8_STRING"), d.intern_atom("_NET_WM_NAME")
        wm_state = d.intern_atom("WM_STATE")
        managed = self.wm_proc is not None

        def title(w):
            name = w.get_wm_name()
            prop = w.get_full_property(net_name, utf8)
            if prop is not None:
                name = prop.value
            if isinstance(name, bytes):
                name = name.decode(errors="replace")
            return name or ""

        def clients(w, depth):
            # A window manager marks the windows it manages with WM_STATE; its frames have none.
            try:
                if depth > 0 and w.get_full_property(wm_state, X.AnyPropertyType) is not None:
                    yield w
                    return
                children = w.query_tree().children if depth < 3 else []
            except error.BadWindow:
                return
            for child in children:
                yield from clients(child, depth + 1)

        def unmanaged(w):
            # A window the manager leaves alone (override-redirect) stays a child of the root, with no frame;
            # toolkits keep tiny ones of their own there.
            try:
                attributes, geometry = w.get_attributes(), w.get_geometry()
                return (
                    attributes.override_redirect and geometry.width > 1 and geometry.height > 1 and title(w)
                )
            except error.BadWindow:
                return False

        def windows():
            yield from clients(d.screen().root, 0)
            yield from (w for w in d.screen().root.query_tree().children if unmanaged(w))

        for w in windows() if managed else d.screen().root.query_tree().children:
            try:
                yield w, title(w), w.get_attributes().map_state == X.IsViewable
            except error.BadWindow:
                continue

    def x_windows(self):
        """Top-level windows of the display: (id, title, mapped)."""
        from Xlib import display

        d = display.Display(self.env["DISPLAY"])
        try:
            return [(w.id, title, mapped) for w, title, mapped in self._top_levels(d)]
        finally:
            d.close()

    def _send_close(self, title):
        from Xlib import X, display, protocol

        d = display.Display(self.env["DISPLAY"])
        try:
            wm_protocols, wm_delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
            for w, name, mapped in list(self._top_levels(d)):
                if name == title and mapped:
                    event = protocol.event.ClientMessage(
                        window=w, client_type=wm_protocols, data=(32, [wm_delete, X.CurrentTime, 0, 0, 0])
                    )
                    w.send_event(event, event_mask=X.NoEventMask)
                    d.flush()
                    return True
            return False
        finally:
            d.close()

    def close_window(self, title, attempts=4):
        """Asks the window to close as a window manager does (WM_DELETE_WINDOW). GTK can drop a close
        request that arrives in the first moments after the window is mapped, so, like a user clicking
        again, the request is repeated while the window stays on screen (a few times at most)."""
        for _ in range(attempts):
            if not self._send_close(title):
                return False
            deadline = time.monotonic() + 1.5
            while time.monotonic() < deadline:
                if not self.window_visible(title):
                    return True
                time.sleep(0.05)
        return True

    def window_visible(self, title):
        return any(t == title and mapped for _, t, mapped in self.x_windows())

    # --- a real window manager, for the cases whose answer depends on one ------------------------------------
    def start_window_manager(self):
        """Debian's openbox (EWMH) on the session's display, with its stock configuration."""
        self.wm_proc = self._spawn(["openbox", "--sm-disable"], "openbox")

        def running():
            from Xlib import X, display

            d = display.Display(self.env["DISPLAY"])
            try:
                check = d.screen().root.get_full_property(
                    d.intern_atom("_NET_SUPPORTING_WM_CHECK"), X.AnyPropertyType
                )
                return check is not None
            finally:
                d.close()

        wait_for(running, 10, "the window manager to start")

    # --- a Wayland compositor, for the cases of a Wayland desktop --------------------------------------------
    def start_weston(self, xwayland=True):
        """Debian's weston on the session's virtual display (its x11 backend, which has a seat: a keyboard and
        a pointer, so focus is decided as on a desktop), with Xwayland unless told otherwise. The program then
        sees weston's WAYLAND_DISPLAY and, with Xwayland, its DISPLAY; without, no DISPLAY at all. Weston's X
        window manager manages the X windows (the readers here see them as under any window manager)."""
        socket = "wayland-corvanta"
        args = ["weston", "--backend=x11-backend.so", f"--socket={socket}", "--width=1440", "--height=900"]
        args += ["--idle-time=0", "--no-config"] + (["--xwayland"] if xwayland else [])
        self.wm_proc = self._spawn(args, "weston")
        runtime = Path(self.env["XDG_RUNTIME_DIR"])
        wait_for(lambda: (runtime / socket).exists(), 30, "weston to listen")
        self.env["WAYLAND_DISPLAY"] = socket
        if not xwayland:
            del self.env["DISPLAY"]
            return
        listening = wait_for(
            lambda: re.search(r"xserver listening on display (:\d+)", self.log("weston")), 30, "Xwayland"
        )
        self.env["DISPLAY"] = listening.group(1)

    def start_bottom_panel(self, height):
        """A panel reserving a band along the bottom of the screen (tests/e2e/bottom_panel.py); returns the
        work area the window manager then reports (_NET_WORKAREA)."""
        from Xlib import X, display

        proc = self._spawn(
            [PYTHON, str(HERE / "bottom_panel.py"), str(height)], "panel", stdout=subprocess.PIPE
        )
        if proc.stdout.readline().decode().strip() != "ready":
            raise RuntimeError("the panel did not start: " + self.log("panel"))

        return wait_for(
            lambda: (a := self.work_area()) and a[3] < 900 and a, 10, "the work area to leave out the panel"
        )

    def work_area(self):
        """The work area the window manager reports on the root (_NET_WORKAREA: x, y, width, height); None
        when it reports none."""
        from Xlib import X, display

        d = display.Display(self.env["DISPLAY"])
        try:
            area = d.screen().root.get_full_property(d.intern_atom("_NET_WORKAREA"), X.AnyPropertyType)
            return tuple(area.value[:4]) if area is not None else None
        finally:
            d.close()

    def start_plain_window(self, title, x, y):
        """Another program's window (tests/e2e/plain_window.py), a plain managed X client."""
        proc = self._spawn(
            [PYTHON, str(HERE / "plain_window.py"), title, str(x), str(y)], "plain", stdout=subprocess.PIPE
        )
        if proc.stdout.readline().decode().strip() != "ready":
            raise RuntimeError("the plain window did not start: " + self.log("plain"))

    def focus(self):
        """Where the keyboard goes, as a desktop reads it: X's input focus and the manager's _NET_ACTIVE_WINDOW
        (window ids; None for no window)."""
        from Xlib import X, display

        d = display.Display(self.env["DISPLAY"])
        try:
            focus = d.get_input_focus().focus
            root = d.screen().root
            active = root.get_full_property(d.intern_atom("_NET_ACTIVE_WINDOW"), X.AnyPropertyType)
            return (
                focus.id if hasattr(focus, "id") else None,
                active.value[0] if active is not None and len(active.value) else None,
            )
        finally:
            d.close()

    def click(self, title, x=None, y=None):
        """A real pointer click (XTest) of the first button at (x, y) of the window's own area, or in its
        middle, as a user makes it."""
        from Xlib import X, display
        from Xlib.ext import xtest

        d = display.Display(self.env["DISPLAY"])
        try:
            for w, name, mapped in list(self._top_levels(d)):
                if name == title and mapped:
                    if x is None:
                        geometry = w.get_geometry()
                        x, y = geometry.width // 2, geometry.height // 2
                    at = d.screen().root.translate_coords(w, int(x), int(y))
                    xtest.fake_input(d, X.MotionNotify, x=at.x, y=at.y)
                    d.sync()
                    time.sleep(0.1)
                    xtest.fake_input(d, X.ButtonPress, 1)
                    d.sync()
                    time.sleep(0.05)
                    xtest.fake_input(d, X.ButtonRelease, 1)
                    d.sync()
                    return True
            return False
        finally:
            d.close()

    def type_text(self, title, text):
        """Real key presses (XTest) of the text's letters and spaces into the focused part of the window."""
        from Xlib import X, XK, display
        from Xlib.ext import xtest

        d = display.Display(self.env["DISPLAY"])
        try:
            for char in text:
                code = d.keysym_to_keycode(XK.string_to_keysym("space" if char == " " else char))
                xtest.fake_input(d, X.KeyPress, code)
                d.sync()
                time.sleep(0.02)
                xtest.fake_input(d, X.KeyRelease, code)
                d.sync()
                time.sleep(0.02)
        finally:
            d.close()

    def activate(self, title):
        """Asks the window manager to give the window the focus, as a taskbar or pager does."""
        from Xlib import X, display, protocol

        d = display.Display(self.env["DISPLAY"])
        try:
            for w, name, mapped in list(self._top_levels(d)):
                if name == title and mapped:
                    root = d.screen().root
                    event = protocol.event.ClientMessage(
                        window=w,
                        client_type=d.intern_atom("_NET_ACTIVE_WINDOW"),
                        data=(32, [2, X.CurrentTime, 0, 0, 0]),
                    )
                    root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
                    d.flush()
                    return True
            return False
        finally:
            d.close()

    def window_facts(self, title):
        """How the desktop sees the mapped window with this title: its geometry on the screen, its EWMH
        state, its size and decoration hints, its urgency and its icon; None when no such window is mapped."""
        from Xlib import X, display

        d = display.Display(self.env["DISPLAY"])
        try:
            for w, name, mapped in list(self._top_levels(d)):
                if name != title or not mapped:
                    continue
                root = d.screen().root
                geometry = w.get_geometry()
                at = root.translate_coords(w, 0, 0)

                def prop(atom_name):
                    value = w.get_full_property(d.intern_atom(atom_name), X.AnyPropertyType)
                    return list(value.value) if value is not None else None

                state = [d.get_atom_name(a) for a in (prop("_NET_WM_STATE") or [])]
                hints = w.get_wm_hints()
                normal = w.get_wm_normal_hints()
                active = root.get_full_property(d.intern_atom("_NET_ACTIVE_WINDOW"), X.AnyPropertyType)
                return {
                    "id": w.id,
                    "x": at.x,
                    "y": at.y,
                    "width": geometry.width,
                    "height": geometry.height,
                    "state": state,
                    "motif": prop("_MOTIF_WM_HINTS"),
                    "frame": prop("_NET_FRAME_EXTENTS"),
                    "urgent": bool(hints and hints.flags & 256),  # XUrgencyHint
                    "min_size": (normal.min_width, normal.min_height)
                    if normal and normal.flags & 16
                    else None,
                    "max_size": (normal.max_width, normal.max_height)
                    if normal and normal.flags & 32
                    else None,
                    "icon": prop("_NET_WM_ICON"),
                    "active": bool(active and active.value and active.value[0] == w.id),
                    "unmanaged": bool(w.get_attributes().override_redirect),
                }
            return None
        finally:
            d.close()

    # --- tearing down -------------------------------------------------------------------------------------
    def close(self, failed=False):
        if failed:
            for name, _ in self.procs:
                text = self.log(name)
                if text.strip():
                    sys.stderr.write(f"----- {name}.log -----\n{text[-4000:]}\n")
            sys.stderr.write(f"----- reports -----\n{json.dumps(self.reports(), indent=1)[-4000:]}\n")
        if self.bus is not None:
            try:
                self.bus.close_sync(None)
            except GLib.Error:
                pass
        for name, proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for name, proc in reversed(self.procs):
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        if not self.keep:
            shutil.rmtree(self.tmp, ignore_errors=True)


# --- a network of its own ------------------------------------------------------------------------------
# Each case runs in a network namespace of its own (loopback only, so the demo's fixed ports never collide
# with a neighbour's) and a mount namespace whose /etc/hosts names the demo's other sites (under .test, the
# names kept for testing).
HOSTS = """127.0.0.1 localhost
127.0.0.2 other.test
127.0.0.3 site.test www.site.test
127.0.0.4 elsewhere.test
127.0.0.5 untrusted.test
"""
NAMESPACE_MARK = "CORVANTA_E2E_NAMESPACE"


def namespaces_work():
    """As root with unshare(1): whether this machine lets a process have its own network and mounts."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    return (
        subprocess.run(
            ["unshare", "--net", "--mount", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
        ).returncode
        == 0
    )


def in_namespace():
    return os.environ.get(NAMESPACE_MARK) == "1"


def enter_namespace(argv):
    """Runs argv again inside new namespaces; returns its exit code."""
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    return subprocess.run(["unshare", "--net", "--mount", "--", sys.executable, *argv], env=env).returncode


def set_up_namespace():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # The engine resolves IPv4 and IPv6 apart (GLib's IPV4_ONLY lookups, with AI_ADDRCONFIG): with loopback
    # addresses alone the machine counts as having no IPv4 and every name but "localhost" fails. One address
    # that is not loopback, on lo and so reaching nothing, makes /etc/hosts count.
    subprocess.run(["ip", "addr", "add", "10.254.0.1/32", "dev", "lo"], check=True)
    hosts = Path(tempfile.mkdtemp(prefix="corvanta-e2e-hosts-")) / "hosts"
    hosts.write_text(HOSTS)
    subprocess.run(["mount", "--bind", str(hosts), "/etc/hosts"], check=True)
    # The display's socket files of our own: the engine's sandboxed web process reaches the display only through
    # /tmp/.X11-unix, where a neighbour's display server of the same number, ending, would remove ours.
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix"], check=True)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out after {timeout}s waiting for {what}")

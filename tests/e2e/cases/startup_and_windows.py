"""Start-up and the main window: the workspace loads, closing hides, one instance, no display; the installed
program; Wayland."""
import subprocess
import time
from pathlib import Path

from cases import case
from harness import in_namespace, wait_for
from helpers import ELSEWHERE, TITLE, handed_out_and_never_requested, png_pixels, tray_item, wait_loaded


@case()
def main_window_loads_workspace(s):
    s.launch()
    page = wait_loaded(s)[0]
    assert page["api"] == "object", f"the page API is missing: {page}"
    assert page["top"] is True
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")


@case()
def closing_main_window_hides_it(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    # Closing hides into the tray once a tray host has the icon (before, it minimises).
    tray_item(s)
    assert s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    time.sleep(1.5)
    assert s.program_proc.poll() is None, "the process ended"
    assert any(t == TITLE for _, t, _ in s.x_windows()), "the window was destroyed, not hidden"


@case()
def second_launch_reaches_first_instance(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    tray_item(s)
    s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    second = s.launch("corvanta://open?path=/projects", name="second")
    assert second.wait(20) == 0, f"the second launch ended with {second.returncode}"
    # The running instance got the launch: its hidden main window comes forward.
    wait_for(lambda: s.window_visible(TITLE), 10, "the first instance to bring its window forward")
    assert s.program_proc.poll() is None
    assert len([n for n, _ in s.procs if n == "program"]) == 1


@case()
def start_without_a_display_fails_as_a_build(s):
    env = {k: v for k, v in s.env.items() if k != "DISPLAY"}
    run = subprocess.run([s.program], env=env, capture_output=True, timeout=60)
    assert run.returncode == 101, run
    assert run.stderr.decode() == (
        "error while running the Corvanta desktop app: cannot open the display "
        "(is DISPLAY or WAYLAND_DISPLAY set?)\n"
    ), run.stderr


# --- The installed tree -------------------------------------------------------------------------------------
# `cmake --install` of the build under test into a prefix of the case's own; the program then runs from there.
# In the case's own mounts, the build folder's module folders hold poisoned modules of the same names: a
# process that loads one ends at once.

APP_ID = "com.corvanta.workspace"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
E2E_DIR = Path(__file__).resolve().parents[1]


def install_tree(s):
    build = Path(s.program).resolve().parents[1]
    prefix = s.tmp / "prefix"
    run = subprocess.run(
        ["cmake", "--install", str(build), "--prefix", str(prefix)],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert run.returncode == 0, run.stdout + run.stderr
    return build, prefix


def poison_the_build_folder(s, build):
    mark = s.tmp / "poison-loaded"
    if not in_namespace():
        return mark  # no mounts of its own: the build folder is shared with the other cases
    poison = s.tmp / "poison"
    for kind, name in (
        ("web-process", "libcorvanta-request-guard.so"),
        ("gio-modules", "libcorvanta-shared-trust.so"),
    ):
        (poison / kind).mkdir(parents=True)
        subprocess.run(
            ["cc", "-shared", "-fPIC", f'-DPOISON_MARK="{mark}"', "-o", str(poison / kind / name)]
            + [str(E2E_DIR / "poisoned_module.c")],
            check=True,
        )
    subprocess.run(["mount", "--bind", str(poison), str(build / "lib" / "corvanta-desktop")], check=True)
    return mark


def validation_report(path):
    run = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True)
    return (run.stdout + run.stderr).strip() or (f"exit code {run.returncode}" if run.returncode else "")


def entry_keys(path):
    keys = {}
    for line in Path(path).read_text().splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            keys[key] = value
    return keys


def descendants(pid):
    """Every process below pid."""
    found, parents = [], [pid]
    while parents:
        parent = parents.pop()
        try:
            kids = [int(k) for k in Path(f"/proc/{parent}/task/{parent}/children").read_text().split()]
        except OSError:
            continue
        found += kids
        parents += kids
    return found


def window_class(s, title):
    """WM_CLASS (instance, class) of the mapped window with this title."""
    from Xlib import display

    d = display.Display(s.env["DISPLAY"])
    try:
        for w, name, mapped in list(s._top_levels(d)):
            if name == title and mapped:
                return w.get_wm_class()
        return None
    finally:
        d.close()


def mapped_modules(pid):
    """Every path of a corvanta module mapped by the program or a process below it (the engine's)."""
    paths = set()
    for p in [pid, *descendants(pid)]:
        try:
            for line in Path(f"/proc/{p}/maps").read_text().splitlines():
                if "libcorvanta-" in line:
                    paths.add(line.split()[-1])
        except OSError:
            pass
    return paths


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
def installed_tree_runs_with_its_guard_and_nothing_from_the_build_folder(s):
    build, prefix = install_tree(s)
    program = prefix / "bin" / "corvanta-desktop"
    mark = poison_the_build_folder(s, build)
    s.program = str(program)
    s.launch()
    wait_loaded(s)
    # The guard works: the POST the workspace redirects to another site never reaches it.
    handed_out_and_never_requested(s, ELSEWHERE + "/after307")
    assert any(r["method"] == "POST" and r["path"].startswith("/r307") for r in s.requests("workspace"))
    modules = prefix / "lib" / "corvanta-desktop"
    loaded_from = mapped_modules(s.program_proc.pid)
    assert str(modules / "web-process" / "libcorvanta-request-guard.so") in loaded_from, loaded_from
    assert str(modules / "gio-modules" / "libcorvanta-shared-trust.so") in loaded_from, loaded_from
    assert all(path.startswith(str(modules)) for path in loaded_from), loaded_from
    assert not mark.exists(), "a module of the build folder was loaded"
    assert s.program_proc.poll() is None


@case()
def installed_tree_has_its_menu_entry_icons_and_window_class(s):
    build, prefix = install_tree(s)
    entry = prefix / "share" / "applications" / f"{APP_ID}.desktop"
    assert validation_report(entry) == "", validation_report(entry)
    installed = entry_keys(entry)
    program = prefix / "bin" / "corvanta-desktop"
    assert installed["Exec"] == f'"{program}" %u', installed
    assert installed["Icon"] == APP_ID and installed["StartupWMClass"] == APP_ID, installed
    assert installed["MimeType"] == "x-scheme-handler/corvanta;", installed
    assert "NoDisplay" not in installed and installed["Categories"], installed
    # The scheme's registration in the prefix: the entry handles it in the prefix's desktop database.
    cache = (prefix / "share" / "applications" / "mimeinfo.cache").read_text()
    assert f"x-scheme-handler/corvanta={APP_ID}.desktop;" in cache.splitlines(), cache
    for size in ICON_SIZES:
        icon = prefix / "share" / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{APP_ID}.png"
        assert png_pixels(icon.read_bytes())[0] == size, icon

    s.program = str(program)
    s.launch()
    wait_loaded(s)
    # The entry the running program writes for its scheme stands in for the installed one, key for key.
    written = s.data / "applications" / f"{APP_ID}.desktop"
    wait_for(written.exists, 10, "the program to write its scheme's entry")
    assert validation_report(written) == "", validation_report(written)
    assert entry_keys(written) == installed, (entry_keys(written), installed)
    # The window names the entry (WM_CLASS), so a dock or task list pairs them.
    assert window_class(s, TITLE) == (APP_ID, APP_ID), window_class(s, TITLE)


@case()
def installed_tree_without_its_guard_refuses_to_start(s):
    build, prefix = install_tree(s)
    guard = prefix / "lib" / "corvanta-desktop" / "web-process" / "libcorvanta-request-guard.so"
    guard.unlink()
    # The build folder's guard is no stand-in.
    poison_the_build_folder(s, build)
    run = subprocess.run(
        [str(prefix / "bin" / "corvanta-desktop")], env=s.env, capture_output=True, timeout=60
    )
    assert run.returncode == 101, run
    assert run.stderr.decode() == (
        f"error while running the Corvanta desktop app: the web process's request guard is missing ({guard})\n"
    ), run.stderr
    assert not s.requests("workspace"), s.requests("workspace")


@case()
def installed_tree_without_the_shared_trust_module_still_starts(s):
    build, prefix = install_tree(s)
    (prefix / "lib" / "corvanta-desktop" / "gio-modules" / "libcorvanta-shared-trust.so").unlink()
    mark = poison_the_build_folder(s, build)
    s.program = str(prefix / "bin" / "corvanta-desktop")
    s.launch()
    wait_loaded(s)
    assert not mark.exists(), "a module of the build folder was loaded"
    assert "the shared trust module is missing" in s.log("program"), s.log("program")


# --- Wayland -----------------------------------------------------------------------------------------------
# Debian's weston with Xwayland (or without), its x11 backend on the case's display.


@case()
def wayland_without_an_x_server_runs_on_wayland(s):
    s.start_weston(xwayland=False)
    s.launch()
    wait_loaded(s)
    time.sleep(1)
    assert s.program_proc.poll() is None, s.log("program")


@case()
def a_gdk_backend_the_user_chose_is_kept(s):
    s.start_weston()
    s.env["GDK_BACKEND"] = "wayland"
    s.launch()
    wait_loaded(s)
    time.sleep(1)
    assert s.program_proc.poll() is None, s.log("program")
    assert not [t for _, t, _ in s.x_windows() if t == TITLE], "the program went through Xwayland"

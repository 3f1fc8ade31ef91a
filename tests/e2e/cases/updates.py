"""Updates from the tray: a signed package installed with --passive, from the user's cache folder where /tmp
is noexec, with only standard descriptors and the user's environment; a tampered, relabelled (rollback) or
older one refused; a trickling feed ended at its deadline while the page's commands are answered."""
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from cases import case
from harness import in_namespace, wait_for
from helpers import (
    FEED_PATH,
    answer,
    assert_user_environment,
    click_menu_row,
    feed_requests,
    installer_script,
    menu_layout,
    menu_rows,
    notices,
    wait_notice,
    recorded_environment,
    release_plan,
    set_feed_plan,
    start_feed,
    tray_menu,
    wait_loaded,
    wait_menu,
)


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
    shown = wait_notice(s, "Update ready")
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
    shown = wait_notice(s, "Update failed")
    assert shown["body"] == "The update couldn't be downloaded. Try again later.", shown
    wait_for(
        lambda: "[updates] download failed: " in s.log("program"), 10, "the failure line on standard error"
    )
    assert "/corvanta-1.2.0.run" in [r["path"] for r in feed_requests(s)], "the package was fetched"
    rows = menu_rows(menu_layout(s, service, menu))
    assert "Restart to update (disabled)" in rows, rows
    assert not notices(s, "Update ready")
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
    shown = wait_notice(s, "Update failed")
    assert shown["body"] == "The update couldn't be downloaded. Try again later.", shown
    line = "[updates] download failed: the package is signed for version 0.9.0, not for the offered 9.9.9\n"
    wait_for(lambda: line in s.log("program"), 10, "the rollback's line on standard error")
    assert "/corvanta-9.9.9.run" in [r["path"] for r in feed_requests(s)], "the package was fetched"
    assert "Restart to update (disabled)" in menu_rows(menu_layout(s, service, menu))
    assert not notices(s, "Update ready")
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
    # An installed program lives outside /tmp: a checkout built under /tmp keeps its build folder (the
    # program and its engine modules) runnable, as an installation would be.
    build = Path(s.program).resolve().parent.parent
    if build.is_relative_to("/tmp"):
        subprocess.run(["mount", "--bind", str(build), str(build)], check=True)
        subprocess.run(["mount", "-o", "remount,bind,exec", str(build)], check=True)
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
    # Nothing was written to the temporary folder (where earlier versions put the installer).
    assert not list(tmpdir.iterdir()), list(tmpdir.iterdir())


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
    # Each notice reaches the notification server after its line.
    shown = lambda: notices(s, "Couldn't check for updates")
    wait_for(lambda: len(shown()) >= 4, 10, "the four notices")
    assert len(shown()) == 4, shown()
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
        lambda: len(notices(s, "Update ready")) >= 2,
        10,
        "the slow check's answer",
    )
    time.sleep(1)
    bodies = [n["body"] for n in notices(s, "Update ready")]
    assert bodies == [ready, ready], bodies
    assert "Restart to update (1.2.1)" in menu_rows(menu_layout(s, service, menu))
    click_menu_row(s, service, menu, "Restart to update (1.2.1)")
    wait_for(marker.exists, 15, "the installer to run")
    assert marker.read_text() == "1.2.1\n--passive\n", marker.read_text()

"""Updates from the tray: a signed package installed with --passive, a tampered one refused."""
import time

from cases import case
from harness import wait_for
from helpers import (
    FEED_PATH,
    click_menu_row,
    feed_requests,
    installer_script,
    menu_layout,
    menu_rows,
    start_feed,
    tray_menu,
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

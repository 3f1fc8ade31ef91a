"""Notifications and their clicks; the unread count on the window icon, the tray's tooltip, the launcher."""
import base64
import time

from gi.repository import GLib

from cases import case
from harness import wait_for
from helpers import ELLIPSIS, FRAME, SNI, TITLE, WINDOW_ICON, answer, icon_pixel, tray_item, wait_loaded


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
    # The app's icon: by the name its desktop entry and icons carry, and, with no icon theme holding that
    # name (nothing is installed here), as the window icon's own pixels.
    assert shown["icon"] == "com.corvanta.workspace", shown
    assert app_icon_image(shown), shown["image"] and {k: v for k, v in shown["image"].items() if k != "rgba"}
    # Every call adds a notification; none replaces another.
    assert again["summary"] == shown["summary"] and again["id"] != shown["id"], (shown, again)
    # Closing hides into the tray once a tray host has the icon (before, it minimises).
    tray_item(s)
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
    # The count is sent again when a dock appears, so 3 may come twice before the 0.
    counts = wait_for(
        lambda: (c := s.desktop("launcher")) and c[-1]["count"] == 0 and c, 10, "the count to go"
    )
    assert counts[-1]["count_visible"] is False, counts
    assert all(c["count"] == 3 for c in counts[:-1]), counts
    assert wait_for(lambda: tooltip() == TITLE, 10, "the plain tooltip to come back")


def app_icon_image(notification):
    """Whether the notification carries the app's 32x32 window icon as its image-data pixels."""
    image = notification.get("image")
    return (
        image is not None
        and (image["width"], image["height"], image["rowstride"], image["channels"]) == (32, 32, 128, 4)
        and base64.b64decode(image["rgba"]) == WINDOW_ICON
    )


def opaque_pixels(rgba):
    """The opaque pixels of an RGBA image, by index (a canvas rounds the colours of translucent ones)."""
    return {i: rgba[i : i + 4] for i in range(0, len(rgba), 4) if rgba[i + 3] == 255}


def click_notification(s, notification):
    s.desktop_control("Click", GLib.Variant("(us)", (notification["id"], "default")))


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "web-notification", "title": "Ping", "icon": "/icons/32x32.png", "tag": "ping-click"},
                {"do": "wait", "ms": 500},
                {
                    "do": "web-notification",
                    "title": "Elsewhere",
                    "icon": FRAME + "/icons/32x32.png",
                    "tag": "elsewhere-click",
                },
            ]
        }
    }
)
def page_notification_click_reaches_its_listener_and_brings_the_window_forward(s):
    s.start_window_manager()
    s.launch()
    wait_loaded(s)
    ping, elsewhere = wait_for(
        lambda: len(s.desktop("notification")) >= 2 and s.desktop("notification"), 15, "both notifications"
    )[:2]
    assert (ping["summary"], elsewhere["summary"]) == ("Ping", "Elsewhere"), (ping, elsewhere)
    assert "default" in ping["actions"], ping
    # The page's own icon, read by the page from its own origin, shown where the server shows images.
    image = ping["image"]
    assert image and (image["width"], image["height"]) == (32, 32), image
    shown = base64.b64decode(image["rgba"])
    assert opaque_pixels(shown) == opaque_pixels(WINDOW_ICON), "not the page's icon"
    # An icon on another origin is never fetched: the notification shows the app's icon instead.
    assert app_icon_image(elsewhere), elsewhere["image"]
    assert not [
        r for r in s.reports("request") if r["path"].startswith("/icons") and r["role"] != "workspace"
    ]
    # Hidden, then clicked: the window comes back with the focus and the page hears the click.
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    tray_item(s)
    s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    click_notification(s, ping)
    assert answer(s, "ping-click")["title"] == "Ping"
    wait_for(lambda: (f := s.window_facts(TITLE)) and f["active"], 10, "the main window to have the focus")
    assert not s.reports("elsewhere-click"), "another notification's listener heard the click"
    click_notification(s, elsewhere)
    assert answer(s, "elsewhere-click")["title"] == "Elsewhere"


@case(
    plan={
        "desktop": ["--hung-notifications"],
        "pages": {
            "/workspace": [
                {"do": "invoke", "cmd": "notify", "args": {"title": "One", "body": "1"}, "tag": "one"},
                {"do": "web-notification", "title": "Two"},
                {"do": "invoke", "cmd": "notify", "args": {"title": "Three", "body": "3"}, "tag": "three"},
                {"do": "invoke", "cmd": "set_unread_count", "args": {"count": 2}, "tag": "count"},
            ]
        },
    }
)
def a_hung_notification_server_leaves_the_page_answering(s):
    s.launch()
    wait_loaded(s)
    # The server takes the calls and never answers (D-Bus would give up after 25 s each); the page is
    # answered at once, with success: the notifications are handed over, not shown yet.
    for tag in ("one", "three", "count"):
        result = wait_for(lambda: s.reports(tag), 10, f"the answer tagged {tag}")[0]
        assert result["ok"] is True and result["value"] is None, result
    held = wait_for(lambda: s.desktop("held"), 10, "the server to be asked")
    assert held[0]["method"] == "GetCapabilities", held
    # The window still does what it is asked: closing hides it at once.
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    tray_item(s)
    assert s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    time.sleep(1)
    assert [h["method"] for h in s.desktop("held")] == ["GetCapabilities"], "asked again while waiting"


@case(
    plan={
        "desktop": ["--late-dock"],
        "pages": {
            "/workspace": [{"do": "invoke", "cmd": "set_unread_count", "args": {"count": 4}, "tag": "four"}]
        },
    }
)
def a_dock_started_later_gets_the_count(s):
    s.launch()
    assert answer(s, "four")["ok"] is True
    time.sleep(1)
    assert not s.desktop("launcher"), "the dock was listening before it started"
    s.desktop_control("StartDock")
    counts = wait_for(lambda: s.desktop("launcher"), 10, "the count to reach the dock")
    assert counts[0]["count"] == 4 and counts[0]["count_visible"] is True, counts
    assert counts[0]["app_uri"] == "application://com.corvanta.workspace.desktop", counts


@case(
    plan={
        "pages": {
            "/workspace": [
                {
                    "do": "invoke-large",
                    "cmd": "notify",
                    "args": {"title": "T" * 1000},
                    "field": "body",
                    "size": 200_000_000,
                    "tag": "large",
                }
            ]
        }
    }
)
def a_large_notification_leaves_the_desktop_connection_working(s):
    s.launch()
    shown = answer(s, "large", timeout=120)
    assert shown["ok"] is True and shown["value"] is None, shown
    note = wait_for(lambda: s.desktop("notification"), 20, "the notification")[0]
    # What the desktop was sent: both texts cut, with an ellipsis.
    assert note["summary"] == "T" * 253 + ELLIPSIS, len(note["summary"])
    assert note["body"] == "x" * 4093 + ELLIPSIS, len(note["body"])
    # The program is still on the bus: its tray item answers, and a later launch hands over to it.
    service, path = tray_item(s)
    assert s.get_property(service, path, SNI, "Id") == "main-tray"
    second = s.launch(name="second")
    assert second.wait(20) == 0, f"the second launch ended with {second.returncode}"
    assert s.program_proc.poll() is None
    assert len([n for n, _ in s.procs if n == "program"]) == 1

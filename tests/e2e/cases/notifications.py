"""Notifications and their clicks; the unread count on the window icon, the tray's tooltip, the launcher."""
from gi.repository import GLib

from cases import case
from harness import wait_for
from helpers import SNI, TITLE, answer, icon_pixel, tray_item, wait_loaded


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

"""What frames and gestures may do at the top: a frame's mailto/tel, full screen, print, about:blank,
blobs and window.open; the top document's own mailto and window.open."""
import time

from cases import case
from harness import wait_for
from helpers import (
    FRAME_RECT,
    PORT,
    TITLE,
    WORKSPACE,
    after_click,
    answer,
    click_frame,
    click_top,
    folder_files,
    loaded,
    one_document_throughout,
    wait_loaded,
)


@case(
    plan={
        "pages": {
            "/workspace": [],
            "/frame": [
                {"do": "tel-frames", "count": 10},
                {"do": "wait", "ms": 1000},
                {"do": "navigate", "href": "mailto:team@elsewhere.test?attach=/etc/passwd"},
                {"do": "wait", "ms": 500},
            ],
        }
    }
)
def frames_launch_no_mail_or_phone_handler(s):
    s.launch()
    wait_loaded(s)
    wait_for(
        lambda: any(r["server"] == "frame" and r["path"] == "/__e2e/plan" for r in s.requests()),
        30,
        "the frame to fetch its steps",
    )
    time.sleep(5)
    assert s.opened() == [], s.opened()


@case(
    plan={
        "pages": {
            "/workspace": [FRAME_RECT],
            "/frame": after_click(
                None,
                [
                    {"do": "tel-frames", "count": 10},
                    {"do": "navigate", "href": "mailto:team@elsewhere.test"},
                    {"do": "wait", "ms": 1000},
                ],
            ),
        }
    }
)
def ten_tel_frames_after_a_click_inside_a_frame_launch_nothing(s):
    s.launch()
    wait_loaded(s)
    answer(s, "armed", timeout=40)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    # The user's input in the top page just before: the click inside the frame is the frame's, not the top's.
    s.click(TITLE, 5, 5)
    click_frame(s)
    answer(s, "frame-done")
    time.sleep(4)
    assert s.opened() == [], s.opened()


@case(plan={"pages": {"/workspace": [FRAME_RECT], "/frame": after_click(None, [{"do": "fullscreen"}])}})
def a_frame_of_another_origin_cannot_go_full_screen(s):
    s.start_window_manager()
    s.launch()
    wait_loaded(s)
    click_frame(s)
    outcome = answer(s, "fullscreen")
    # The engine may let the frame's request resolve; it is taken out of full screen at once.
    assert outcome["element"] is None, outcome
    assert "_NET_WM_STATE_FULLSCREEN" not in s.window_facts(TITLE)["state"], s.window_facts(TITLE)


@case(plan={"pages": {"/workspace": [{"do": "await-click", "tag": "armed"}, {"do": "fullscreen"}]}})
def the_workspace_page_goes_full_screen_on_a_click(s):
    s.start_window_manager()
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    click_top(s)
    outcome = answer(s, "fullscreen")
    assert outcome["outcome"] == "entered" and outcome["element"] == "HTML", outcome
    wait_for(
        lambda: "_NET_WM_STATE_FULLSCREEN" in s.window_facts(TITLE)["state"],
        10,
        "the window to go full screen",
    )


def print_dialogs(s):
    return [t for _, t, mapped in s.x_windows() if mapped and t and t != TITLE]


@case(
    plan={
        "pages": {
            "/workspace": [{"do": "wait", "ms": 500}, {"do": "print"}, {"do": "report", "tag": "printed"}]
        }
    }
)
def print_without_a_gesture_opens_nothing(s):
    s.launch()
    wait_loaded(s)
    answer(s, "printed")
    time.sleep(3)
    assert print_dialogs(s) == [], print_dialogs(s)


@case(plan={"pages": {"/workspace": [{"do": "await-click", "tag": "armed"}, {"do": "print"}]}})
def print_on_a_click_opens_the_print_dialog(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    click_top(s)
    wait_for(lambda: print_dialogs(s), 15, "the print dialog")


@case(
    plan={
        "pages": {
            "/workspace": [{"do": "heartbeat"}, FRAME_RECT],
            "/frame": after_click(None, [{"do": "top", "href": "about:blank"}, {"do": "wait", "ms": 500}]),
        }
    }
)
def a_frames_about_blank_never_empties_the_window(s):
    s.launch()
    wait_loaded(s)
    click_frame(s)
    answer(s, "frame-done")
    one_document_throughout(s, after=3)
    assert len(loaded(s, "/workspace")) == 1


@case(
    plan={
        "pages": {
            "/workspace": [
                FRAME_RECT,
                {"do": "await-click", "tag": "armed"},
                {
                    "do": "navigate",
                    "href": "mailto:team@elsewhere.test?subject=Hi&attach=%2Fetc%2Fpasswd&ATTACHMENT=/etc/shadow",
                },
            ]
        }
    }
)
def top_level_mailto_goes_out_without_attachments(s):
    # The page's own navigation on the user's click, as a mail link's handler makes it.
    s.launch()
    wait_loaded(s)
    click_frame(s)
    opened = wait_for(lambda: s.opened(), 30, "the mail handler to be asked")
    assert opened == ["mailto:team@elsewhere.test?subject=Hi"], opened


BLOB_PAGE = (
    "<script>fetch('/__e2e/report', {method: 'POST', body: JSON.stringify("
    "{tag: 'blob-top', top: window === window.top, page: location.href})})</script>"
)


@case(
    plan={
        "pages": {
            "/workspace": [FRAME_RECT],
            "/frame": after_click(None, [{"do": "top-blob", "html": BLOB_PAGE}, {"do": "wait", "ms": 500}]),
        }
    }
)
def a_frames_blob_never_becomes_the_top_page(s):
    s.launch()
    wait_loaded(s)
    click_frame(s)
    time.sleep(4)
    assert not s.reports("blob-top"), s.reports("blob-top")
    assert len(loaded(s, "/workspace")) == 1, "the main window left its page"
    assert s.opened() == [], s.opened()


PORT_BLOB_PAGE = BLOB_PAGE.replace("'blob-top'", "'port-blob-top'")


@case(
    plan={
        "pages": {
            "/workspace": [FRAME_RECT],
            # The page's frame moves itself to another port of the workspace host.
            "/frame": [{"do": "navigate", "href": PORT + "/port-frame"}],
            # Its own download needs no click; reaching the top does.
            "/port-frame": [
                {"do": "download", "href": "/download/attachment?name=port-frame.txt"},
                {"do": "wait", "ms": 500},
                *after_click(
                    None,
                    [
                        {"do": "top-blob", "html": PORT_BLOB_PAGE},
                        {"do": "wait", "ms": 700},
                        {"do": "top", "href": PORT + "/top"},
                        {"do": "wait", "ms": 1000},
                    ],
                ),
            ],
        }
    }
)
def a_frame_of_another_port_reaches_neither_the_top_nor_the_download_folder(s):
    s.launch()
    wait_loaded(s)
    click_frame(s)
    port_paths = lambda: [r["path"] for r in s.requests("port")]
    wait_for(
        lambda: any(p.startswith("/download/attachment") for p in port_paths()),
        20,
        "the frame's download request to be answered",
    )
    # The frame's own top-level address goes to the default handler, as any other site's does.
    wait_for(lambda: PORT + "/top" in s.opened(), 30, "the frame's top-level address to be handed out")
    time.sleep(2)
    assert not s.reports("port-blob-top"), s.reports("port-blob-top")
    # The frame itself and what it fetches load; no top-level address of that origin is ever requested.
    assert "/top" not in port_paths(), port_paths()
    assert folder_files(s.downloads) == [], folder_files(s.downloads)
    assert not [p for p in s.home.iterdir() if p.name.startswith("port-")]
    assert loaded(s, "/workspace"), "the main window left its page"


@case(
    plan={
        "pages": {
            "/workspace": [{"do": "listen", "event": "desktop://navigate", "tag": "navigate"}, FRAME_RECT],
            "/frame": after_click(
                None, [{"do": "open", "href": WORKSPACE + "/projects/9"}, {"do": "wait", "ms": 500}]
            ),
        }
    }
)
def a_frames_window_open_routes_nothing(s):
    s.launch()
    wait_loaded(s)
    answer(s, "listening")
    click_frame(s)
    answer(s, "frame-done")
    time.sleep(3)
    assert not s.reports("navigate"), s.reports("navigate")
    assert s.opened() == [], s.opened()


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "listen", "event": "desktop://navigate", "tag": "navigate"},
                {"do": "rect", "id": "frame", "tag": "frame-rect"},
                {"do": "await-click", "tag": "armed"},
                {"do": "open", "href": "/projects/7?tab=files"},
            ]
        }
    }
)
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

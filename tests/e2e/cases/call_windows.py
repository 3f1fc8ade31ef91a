"""The incoming-call window in the screen's corner, call and timer windows, a window closing itself."""
import time

from cases import case
from harness import wait_for
from helpers import TITLE, answer, loaded, wait_loaded


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 2500},
                {
                    "do": "invoke",
                    "cmd": "show_incoming_call",
                    "args": {"sessionId": "e2e-1"},
                    "tag": "incoming",
                },
            ]
        }
    }
)
def incoming_call_window_in_the_corner(s):
    # Focus, placement, stacking and the taskbar are the window manager's to decide: run a real one.
    s.start_window_manager()
    s.launch()
    wait_loaded(s)
    main = wait_for(
        lambda: (f := s.window_facts(TITLE)) and f["active"] and f, 10, "the main window to have the focus"
    )
    assert not main["urgent"], main
    result = answer(s, "incoming")
    assert result["ok"] is True and result["value"] is None, result
    wait_loaded(s, "/calls/incoming/e2e-1")
    call = wait_for(lambda: s.window_facts("Incoming call"), 10, "the incoming-call window to map")
    # 360 x 176 at the bottom-right corner of the 1440 x 900 screen: 24 from the right, 72 from the bottom.
    assert (call["width"], call["height"]) == (360, 176), call
    assert (call["x"], call["y"]) == (1440 - 360 - 24, 900 - 176 - 72), call
    # No decorations asked for, none drawn (no title bar in the frame), not resizable.
    assert call["motif"] and call["motif"][0] & 2 and call["motif"][2] == 0, call
    assert call["frame"] is not None and call["frame"][2] == call["frame"][0], call
    assert call["min_size"] == call["max_size"] == (360, 176), call
    assert "_NET_WM_STATE_ABOVE" in call["state"], call
    assert "_NET_WM_STATE_SKIP_TASKBAR" in call["state"], call
    # The user keeps working in the main window, which asks for attention.
    time.sleep(1)
    assert not s.window_facts("Incoming call")["active"], "the incoming-call window took the focus"
    main = s.window_facts(TITLE)
    assert main["active"], "the main window lost the focus"
    assert main["urgent"], "the main window asks for no attention"
    # The hint stays until the main window next gets the focus, as a flashing taskbar button does.
    s.click("Incoming call")
    wait_for(
        lambda: s.window_facts("Incoming call")["active"], 10, "the incoming-call window to take the focus"
    )
    assert s.window_facts(TITLE)["urgent"]

    # Back to the main window through the window manager, as a taskbar click does (asked again while the
    # window manager is still busy with the previous change of focus).
    def back_to_main():
        s.activate(TITLE)
        time.sleep(0.5)
        return s.window_facts(TITLE)["active"]

    wait_for(back_to_main, 10, "the main window to get the focus back")
    assert not s.window_facts(TITLE)["urgent"], "the focus did not clear the hint"


@case(
    plan={
        "pages": {
            "/workspace": [
                {
                    "do": "invoke",
                    "cmd": "open_app_window",
                    "args": {"kind": "call", "path": "/calls/42"},
                    "tag": "call",
                },
                {
                    "do": "invoke",
                    "cmd": "open_app_window",
                    "args": {"kind": "timer", "path": "/time-popup/7"},
                    "tag": "timer",
                },
                {
                    "do": "invoke",
                    "cmd": "open_app_window",
                    "args": {"kind": "call", "path": "/calls/42/"},
                    "tag": "refused",
                },
            ]
        }
    }
)
def call_and_timer_windows_open(s):
    s.launch()
    for tag, label in (("call", "call-42"), ("timer", "timer-7")):
        opened = answer(s, tag)
        assert opened["ok"] is True and opened["value"] == label, opened
    refused = answer(s, "refused")
    assert refused["ok"] is False and refused["value"] == "/calls/42/ can't open in its own window", refused
    # Each window's page loads, with the page API.
    assert wait_loaded(s, "/calls/42")[0]["api"] == "object"
    assert wait_loaded(s, "/time-popup/7")[0]["api"] == "object"
    call = wait_for(lambda: s.window_facts("Corvanta call"), 10, "the call window to map")
    assert (call["width"], call["height"]) == (1100, 760), call
    assert call["min_size"] == (640, 480) and call["max_size"] is None, call
    timer = wait_for(lambda: s.window_facts("Corvanta timer"), 10, "the timer window to map")
    assert (timer["width"], timer["height"]) == (420, 620), timer
    assert timer["min_size"] == timer["max_size"] == (420, 620), timer
    assert "_NET_WM_STATE_ABOVE" in timer["state"], timer
    assert "_NET_WM_STATE_ABOVE" not in call["state"], call
    # Centred on the 1440 x 900 screen.
    assert (timer["x"], timer["y"]) == ((1440 - 420) // 2, (900 - 620) // 2), timer
    assert len(loaded(s, "/calls/42")) == 1 and len(loaded(s, "/workspace")) == 1


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "listen", "event": "desktop://window-closed", "tag": "closed"},
                {
                    "do": "invoke",
                    "cmd": "open_app_window",
                    "args": {"kind": "call", "path": "/calls/42"},
                    "tag": "call",
                },
            ],
            # The call's page moves on inside its window, then closes its own window.
            "/calls/42": [{"do": "navigate", "href": "/calls/42/chat?tab=1#end"}],
            "/calls/42/chat": [
                {"do": "wait", "ms": 2000},  # past the end of the load, which records the path
                {"do": "invoke", "cmd": "close_current_window", "tag": "close-current"},
            ],
        }
    }
)
def call_window_closes_itself(s):
    s.launch()
    assert answer(s, "call")["value"] == "call-42"
    wait_loaded(s, "/calls/42/chat?tab=1")
    event = answer(s, "closed")
    assert event["payload"] == {"label": "call-42", "path": "/calls/42/chat"}, event
    wait_for(lambda: not any(t == "Corvanta call" for _, t, _ in s.x_windows()), 10, "the call window to go")
    assert s.window_visible(TITLE), "the main window went too"


# --- The work area, and Wayland ---------------------------------------------------------------------------
INCOMING_PLAN = {
    "pages": {
        "/workspace": [
            {"do": "wait", "ms": 2500},
            {"do": "invoke", "cmd": "show_incoming_call", "args": {"sessionId": "e2e-1"}, "tag": "incoming"},
        ]
    }
}


@case(plan=INCOMING_PLAN)
def incoming_call_window_keeps_clear_of_a_bottom_panel(s):
    s.start_window_manager()
    area = s.start_bottom_panel(40)
    assert area == (0, 0, 1440, 860), area
    s.launch()
    wait_loaded(s)
    assert answer(s, "incoming")["ok"] is True
    call = wait_for(lambda: s.window_facts("Incoming call"), 10, "the incoming-call window to map")
    # 24 from the right and 72 from the top of the panel, not of the screen's bottom edge.
    assert (call["x"], call["y"]) == (1440 - 360 - 24, 860 - 176 - 72), call


# The call comes in a while after the workspace showed: by then the user works in another program.
LATE_CALL_PLAN = {
    "pages": {
        "/workspace": [
            {"do": "wait", "ms": 8000},
            {"do": "invoke", "cmd": "show_incoming_call", "args": {"sessionId": "e2e-1"}, "tag": "incoming"},
            {"do": "wait", "ms": 1500},
            {"do": "report", "tag": "settled"},
        ],
        "/calls/incoming/e2e-1": [{"do": "await-click", "tag": "call-armed"}],
    }
}


@case(plan=LATE_CALL_PLAN)
def workspace_and_incoming_call_window_show_under_weston_through_xwayland(s):
    s.start_weston()
    s.launch()
    wait_loaded(s)
    # Through Xwayland: the windows are X windows there (on Wayland itself there would be none).
    wait_for(lambda: s.window_facts(TITLE), 20, "the main window to map on Xwayland")
    # The user works in another program: a plain X client, clicked into as a user does.
    s.start_plain_window("Editor", 200, 150)

    def editor_focused():
        s.click("Editor")
        time.sleep(0.3)
        editor = s.window_facts("Editor")
        return editor and s.focus() == (editor["id"], editor["id"]) and editor

    editor = wait_for(editor_focused, 10, "the editor to have the focus")
    assert answer(s, "incoming", timeout=30)["ok"] is True
    wait_loaded(s, "/calls/incoming/e2e-1")
    call = wait_for(
        lambda: s.window_facts("Incoming call"), 10, "the incoming-call window to map on Xwayland"
    )
    assert (call["width"], call["height"]) == (360, 176), call
    # In the corner of the work area: weston's window manager reports none, so the whole Xwayland screen.
    left, top, width, height = s.work_area() or (0, 0, 1440, 900)
    corner = (left + width - 360 - 24, top + height - 176 - 72)
    assert (call["x"], call["y"]) == corner, (call["x"], call["y"])
    # The focus stays in the editor, as X and the window manager both tell it.
    answer(s, "settled", timeout=30)
    assert s.focus() == (editor["id"], editor["id"]), (s.focus(), editor["id"], call["id"])
    assert not s.window_facts("Incoming call")["active"], "the incoming-call window took the focus"
    # The call's page still takes a click.
    answer(s, "call-armed")
    for _ in range(10):
        s.click("Incoming call")
        try:
            answer(s, "call-armed-clicked", timeout=2)
            break
        except AssertionError:
            pass
    else:
        raise AssertionError("the incoming-call window's page never received the click")
    assert s.program_proc.poll() is None

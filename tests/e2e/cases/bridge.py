"""The page's calls to the shell: answered for the workspace, refused for a frame of another site."""
from cases import case
from harness import wait_for
from helpers import FRAME, TITLE, answer, wait_loaded


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "invoke", "cmd": "plugin:app|name", "tag": "name"},
                {"do": "invoke", "cmd": "show_main_window", "args": {"path": "/messages"}, "tag": "show"},
                {"do": "invoke", "cmd": "show_main_window", "args": {"path": 5}, "tag": "bad-path"},
                {"do": "invoke", "cmd": "no_such_command", "tag": "unknown"},
            ]
        }
    }
)
def page_call_is_answered(s):
    s.launch()
    name = answer(s, "name")
    assert name["ok"] is True and name["value"] == TITLE, name
    show = answer(s, "show")
    assert show["ok"] is True and show["value"] is None, show
    bad = answer(s, "bad-path")
    assert bad["ok"] is False and bad["value"].startswith(
        "invalid args `path` for command `show_main_window`"
    ), bad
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

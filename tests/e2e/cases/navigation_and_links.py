"""The link policy: what leaves for the default handler (with the user's environment) and is never requested,
what the page keeps after a refused load, a certificate no one trusts."""
import subprocess
import time
from pathlib import Path

from cases import case
from harness import wait_for
from helpers import (
    ELSEWHERE,
    FRAME_RECT,
    PORT,
    TITLE,
    UNTRUSTED,
    WORKSPACE,
    after_click,
    answer,
    assert_user_environment,
    click_frame,
    click_top,
    handed_out_and_never_requested,
    leave_then_call,
    loaded,
    one_document_throughout,
    page_still_listens,
    recorded_environment,
    wait_loaded,
)


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-blank"}]}})
def blank_link_goes_to_default_handler(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    windows_before = len([w for w in s.x_windows() if w[2]])
    opened = wait_for(lambda: s.opened(), 20, "the default handler to be asked")
    assert opened == [ELSEWHERE + "/blank"], opened
    assert not s.requests("elsewhere"), s.requests("elsewhere")
    time.sleep(1)
    assert len([w for w in s.x_windows() if w[2]]) == windows_before, "a window was opened for the link"
    assert len(loaded(s, "/workspace")) == 1, "the main window left its page"


def refresh_handed_out(s, address, server):
    """The refresh page's address went to the default handler once in 15 s and its server heard nothing; the
    refresh page stayed where it was (asked for once, the workspace page before it too)."""
    opened = wait_for(lambda: s.opened(), 30, "the default handler to be asked")
    assert opened == [address], opened
    time.sleep(15)
    assert s.opened() == [address], s.opened()
    assert not s.requests(server), s.requests(server)
    paths = [r["path"].split("?")[0] for r in s.requests("workspace")]
    assert paths.count("/meta-refresh") == 1 and paths.count("/workspace") == 1, paths


def framed_top_handed_out(s, address, server):
    # A frame's navigation of the top is not the top document's own: the engine starts it and empties the
    # window when it is refused, and the page is loaded once more.
    handed_out_and_never_requested(s, address, server, reloads=1)


def post_redirect_handed_out(s, address, server):
    handed_out_and_never_requested(s, address, server)
    assert any(r["method"] == "POST" and r["path"].startswith("/r307") for r in s.requests("workspace"))


# Ways out of the workspace page: the page's steps, the address the default handler is given, the server that
# must never hear of it, and the check of those records. A row with steps in the frame starts with the user's
# click on the frame.
WAIT = {"do": "wait", "ms": 300}
LEAVING = [
    (
        "link_to_another_site_goes_to_default_handler",
        {"/workspace": [WAIT, {"do": "click", "id": "link-external"}]},
        ELSEWHERE + "/page",
        "elsewhere",
        handed_out_and_never_requested,
    ),
    (
        "script_navigation_to_another_site_goes_to_default_handler",
        {"/workspace": [WAIT, {"do": "navigate", "href": ELSEWHERE + "/scripted?x=1"}]},
        ELSEWHERE + "/scripted?x=1",
        "elsewhere",
        handed_out_and_never_requested,
    ),
    (
        "form_post_to_another_site_goes_to_default_handler",
        {
            "/workspace": [
                WAIT,
                {"do": "post", "action": ELSEWHERE + "/form", "fields": {"secret": "s3cr3t"}},
            ]
        },
        ELSEWHERE + "/form",
        "elsewhere",
        handed_out_and_never_requested,
    ),
    (
        "meta_refresh_to_another_site_goes_to_default_handler",
        {"/workspace": [WAIT, {"do": "navigate", "href": "/meta-refresh?to=" + ELSEWHERE + "/refreshed"}]},
        ELSEWHERE + "/refreshed",
        "elsewhere",
        refresh_handed_out,
    ),
    (
        "framed_top_location_to_another_site_goes_to_default_handler",
        {
            "/workspace": [FRAME_RECT],
            "/frame": after_click(None, [{"do": "top", "href": ELSEWHERE + "/framed"}]),
        },
        ELSEWHERE + "/framed",
        "elsewhere",
        framed_top_handed_out,
    ),
    (
        "http_link_on_the_workspace_host_goes_to_default_handler",
        {"/workspace": [WAIT, {"do": "click", "id": "link-http"}]},
        "http://localhost/insecure",
        "http",
        handed_out_and_never_requested,
    ),
    (
        "link_to_another_port_of_the_workspace_host_goes_to_default_handler",
        {"/workspace": [WAIT, {"do": "click", "id": "link-port"}]},
        PORT + "/workspace",
        "port",
        handed_out_and_never_requested,
    ),
    (
        "form_post_to_another_port_of_the_workspace_host_sends_it_nothing",
        {"/workspace": [WAIT, {"do": "post", "action": PORT + "/form", "fields": {"secret": "s3cr3t"}}]},
        PORT + "/form",
        "port",
        handed_out_and_never_requested,
    ),
    (
        "redirect_of_a_post_to_another_site_sends_it_nothing",
        {
            "/workspace": [
                WAIT,
                {
                    "do": "post",
                    "action": "/r307?to=" + ELSEWHERE + "/after307",
                    "fields": {"secret": "s3cr3t"},
                },
            ]
        },
        ELSEWHERE + "/after307",
        "elsewhere",
        post_redirect_handed_out,
    ),
]


def leaving_case(pages, address, server, check):
    def run(s):
        s.launch()
        wait_loaded(s)
        if "/frame" in pages:
            click_frame(s)
        check(s, address, server)

    return run


for name, pages, address, server, check in LEAVING:
    case(plan={"pages": pages}, name=name)(leaving_case(pages, address, server, check))


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "heartbeat"},
                {"do": "navigate", "href": ELSEWHERE + "/at-load"},
            ]
        }
    }
)
def script_navigation_at_load_goes_out_once_and_the_page_stays(s):
    s.launch()
    wait_loaded(s)
    opened = wait_for(lambda: s.opened(), 30, "the default handler to be asked")
    assert opened == [ELSEWHERE + "/at-load"], opened
    one_document_throughout(s, after=15)
    assert s.opened() == [ELSEWHERE + "/at-load"], s.opened()
    assert not s.requests("elsewhere"), s.requests("elsewhere")
    assert [r["path"] for r in s.requests("workspace")].count("/workspace") == 1


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "field", "id": "draft"},
                {"do": "rect", "id": "draft", "tag": "draft-rect"},
                {"do": "heartbeat"},
                {"do": "await-value", "id": "draft", "value": "half a thought"},
                {"do": "await-click", "tag": "armed"},
                {"do": "navigate", "href": ELSEWHERE + "/clicked"},
            ]
        }
    }
)
def a_typed_draft_stays_through_a_click_handlers_navigation_to_another_site(s):
    s.start_window_manager()
    s.launch()
    wait_loaded(s)
    rect = answer(s, "draft-rect")
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    s.click(TITLE, rect["x"] + 10, rect["y"] + rect["height"] / 2)
    s.type_text(TITLE, "half a thought")
    wait_for(lambda: s.reports("armed"), 20, "the page to see the typed text")
    click_top(s)
    opened = wait_for(lambda: s.opened(), 30, "the default handler to be asked")
    assert opened == [ELSEWHERE + "/clicked"], opened
    last = one_document_throughout(s, after=3)
    assert last["draft"] == "half a thought", last
    assert s.opened() == [ELSEWHERE + "/clicked"], s.opened()
    assert not s.requests("elsewhere"), s.requests("elsewhere")


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {"do": "push", "href": "/workspace#pushed"},
                {"do": "navigate", "href": ELSEWHERE + "/then-back"},
                {"do": "wait", "ms": 1500},
                {"do": "back"},
                {"do": "wait", "ms": 1000},
                {"do": "report", "tag": "after-back"},
            ]
        }
    }
)
def history_back_after_a_refusal_shows_the_workspace_page(s):
    s.launch()
    wait_loaded(s)
    after = answer(s, "after-back")
    # The entry before the refusal is the page's own, in the same document: no empty entry came between.
    assert after["page"] == WORKSPACE + "/workspace", after
    assert len(loaded(s, "/workspace")) == 1
    assert s.opened() == [ELSEWHERE + "/then-back"], s.opened()


# --- what frames may not do -----------------------------------------------------------------------------


@case(plan=leave_then_call("/__e2e/redirect?to=" + ELSEWHERE + "/away"))
def page_keeps_its_listeners_after_a_refused_redirect(s):
    s.launch()
    wait_loaded(s)
    # The redirect to another site was refused before it left (and handed to the desktop); the page stayed.
    assert wait_for(lambda: s.opened(), 20, "the default handler to be asked") == [ELSEWHERE + "/away"]
    page_still_listens(s)
    assert not s.requests("elsewhere"), f"the refused address left the machine: {s.requests('elsewhere')}"


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "frame", "src": ELSEWHERE + "/framed"},
                {"do": "frame", "src": UNTRUSTED + "/framed"},
            ]
        }
    }
)
def certificate_no_one_trusts_ends_the_connection_before_any_request(s):
    s.launch()
    wait_loaded(s)
    # Both frames were asked for: the one whose certificate the build trusts arrives, and the engine reached
    # the other's server too, refused its certificate in the handshake, and sent nothing.
    wait_for(
        lambda: [r for r in s.requests("elsewhere") if r.get("path") == "/framed"], 20, "the trusted frame"
    )
    wait_for(
        lambda: [r for r in s.requests("untrusted") if "tls_error" in r], 20, "the handshake to be refused"
    )
    time.sleep(1)
    assert not [r for r in s.requests("untrusted") if "path" in r], s.requests("untrusted")


@case(plan=leave_then_call("/__e2e/no-content"))
def page_keeps_its_listeners_after_a_load_that_never_commits(s):
    s.launch()
    wait_loaded(s)
    # The link's load started and was answered 204: the page stays and still hears the shell.
    wait_for(
        lambda: [r for r in s.reports("request") if r["path"] == "/__e2e/no-content"],
        20,
        "the link's request",
    )
    page_still_listens(s)


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-blank"}]}})
def default_handler_gets_the_users_environment(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.opened(), 20, "the default handler to be asked")
    records = wait_for(
        lambda: [p for p in s.tmp.glob("opened.txt.env-*") if p.suffix != ".part"],
        10,
        "the handler's environment",
    )
    assert len(records) == 1, records
    env = recorded_environment(records[0])
    assert_user_environment(s, env)
    # The engine's processes, started by the shell after it set them, do run with them: had the handler
    # been given the shell's environment, the check above would have seen them.
    children = subprocess.run(
        ["pgrep", "-P", str(s.program_proc.pid)], capture_output=True, text=True
    ).stdout.split()
    engine_envs = []
    for pid in children:
        try:
            engine_envs.append(Path(f"/proc/{pid}/environ").read_bytes().split(b"\0"))
        except OSError:
            pass
    assert any(any(e.startswith(b"GIO_EXTRA_MODULES=") for e in env) for env in engine_envs), children

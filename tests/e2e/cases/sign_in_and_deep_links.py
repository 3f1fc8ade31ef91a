"""Sign-in in the app and through the browser; links of the corvanta scheme, its registration; the cookie."""
import base64
import hashlib
import re
import time
import urllib.parse

from cases import case
from harness import wait_for
from helpers import TITLE, WORKSPACE, answer, wait_loaded


@case(plan={"pages": {"/workspace": [{"do": "wait", "ms": 300}, {"do": "click", "id": "link-signin"}]}})
def site_sign_in_address_leads_to_in_app_sign_in(s):
    s.launch()
    page = wait_loaded(s, "/desktop/sign-in")[0]
    assert page["api"] == "object"
    assert not any("site.test" in url for url in s.opened()), s.opened()
    time.sleep(1)
    assert not s.requests("site"), f"the site's sign-in page was requested: {s.requests('site')}"


@case()
def second_launch_opens_deep_link(s):
    s.launch()
    wait_loaded(s)
    second = s.launch("corvanta://open?path=/projects", name="second")
    assert second.wait(20) == 0, f"the second launch ended with {second.returncode}"
    wait_loaded(s, "/projects")
    assert s.program_proc.poll() is None


@case()
def first_launch_opens_deep_link(s):
    s.launch("corvanta://open?path=/projects")
    page = wait_loaded(s, "/projects")[0]
    assert page["api"] == "object", page
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")


BASE64URL_43 = re.compile(r"[A-Za-z0-9_-]{43}")


@case(
    plan={
        "pages": {
            "/workspace": [{"do": "invoke", "cmd": "start_browser_sign_in", "tag": "sign-in"}],
            "/auth/desktop": [{"do": "query", "tag": "completion"}],
        }
    }
)
def browser_sign_in_completes_through_a_second_launch(s):
    s.launch()
    started = answer(s, "sign-in")
    assert started["ok"] is True and started["value"] is None, started
    # The system browser (the recording handler) is handed the workspace's hand-off page.
    opened = wait_for(lambda: s.opened(), 20, "the default handler to be asked")
    assert len(opened) == 1, opened
    handoff = urllib.parse.urlsplit(opened[0])
    assert f"{handoff.scheme}://{handoff.netloc}{handoff.path}" == WORKSPACE + "/desktop/handoff", opened
    assert handoff.query.startswith("challenge=") and "&" not in handoff.query, opened
    challenge = handoff.query[len("challenge=") :]
    assert BASE64URL_43.fullmatch(challenge), challenge
    # The browser comes back through the scheme: a later launch with the callback.
    code = "a b&c=d"
    second = s.launch("corvanta://auth/callback?code=" + urllib.parse.quote(code, safe=""), name="second")
    assert second.wait(20) == 0, f"the second launch ended with {second.returncode}"
    completion = answer(s, "completion")
    assert completion["page"].split("?")[0] == WORKSPACE + "/auth/desktop", completion
    pairs = completion["pairs"]
    assert [name for name, _ in pairs] == ["code", "verifier"], pairs
    assert pairs[0][1] == code, pairs
    verifier = pairs[1][1]
    assert BASE64URL_43.fullmatch(verifier), verifier
    digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode("ascii")).digest()).decode().rstrip("=")
    assert digest == challenge, "the verifier does not belong to the challenge the browser was given"
    assert s.program_proc.poll() is None
    assert len([n for n, _ in s.procs if n == "program"]) == 1


@case()
def scheme_is_registered_as_default_handler(s):
    s.launch()
    wait_loaded(s)
    from gi.repository import Gio

    entry = s.data / "applications" / "com.corvanta.workspace.desktop"
    wait_for(entry.exists, 10, "the desktop entry")
    text = entry.read_text()
    assert "x-scheme-handler/corvanta;" in text and "%u" in text, text
    mimeapps = (s.config / "mimeapps.list").read_text()
    assert "x-scheme-handler/corvanta=com.corvanta.workspace.desktop" in mimeapps, mimeapps
    # The earlier defaults of the user stay.
    assert "x-scheme-handler/https=recorder.desktop" in mimeapps, mimeapps


@case(plan={"set_cookie": "session=signed-in; Max-Age=86400; Path=/; Secure; HttpOnly", "pages": {}})
def sign_in_cookie_survives_a_restart(s):
    first = s.launch()
    wait_loaded(s)
    workspace = lambda: [
        r for r in s.reports("request") if r["role"] == "workspace" and r["path"] == "/workspace"
    ]
    assert workspace()[0]["cookie"] is None, workspace()
    # The session ends the program as a logout would; then it is started again.
    first.terminate()
    assert first.wait(20) is not None
    seen = len(workspace())
    s.launch()
    wait_loaded(s, count=2)
    again = workspace()[seen]
    assert again["cookie"] and "session=signed-in" in again["cookie"], again
    # The profile lives under the user's data folder, per application identifier.
    assert (s.data / "com.corvanta.workspace" / "cookies.sqlite").exists()

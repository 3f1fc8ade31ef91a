"""Downloads: into the user's download folder under a cleaned name that replaces nothing; only the workspace's
own, asked for by its top document."""
import time
import urllib.parse

from cases import case
from harness import wait_for
from helpers import (
    FRAME_RECT,
    PORT,
    WORKSPACE,
    after_click,
    answer,
    click_frame,
    folder_files,
    loaded,
    wait_loaded,
)


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {"do": "navigate", "href": "/download/attachment?name=report.txt"},
            ]
        }
    }
)
def attachment_goes_to_the_download_folder_and_replaces_nothing(s):
    (s.downloads / "report.txt").write_text("the user's own file\n")
    (s.home / "report.txt").write_text("another file of the user\n")
    s.launch()
    wait_loaded(s)
    wait_for(lambda: (s.downloads / "report (1).txt").exists(), 30, "the download under a numbered name")
    time.sleep(1)
    assert (s.downloads / "report (1).txt").read_text() == "workspace report\n"
    assert (s.downloads / "report.txt").read_text() == "the user's own file\n"
    assert (s.home / "report.txt").read_text() == "another file of the user\n"
    assert folder_files(s.downloads) == ["report (1).txt", "report.txt"], folder_files(s.downloads)
    assert not (s.home / "Downloads").exists(), folder_files(s.home / "Downloads")
    assert len(loaded(s, "/workspace")) == 1


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {"do": "download", "href": "data:text/plain,from%20a%20data%20address", "name": "data.txt"},
                {"do": "wait", "ms": 500},
                {"do": "download-blob", "text": "made by the workspace\n", "name": "../../notes.txt"},
            ]
        }
    }
)
def workspace_blob_is_kept_data_address_is_not(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: (s.downloads / "notes.txt").exists(), 30, "the blob's download")
    time.sleep(2)
    assert (s.downloads / "notes.txt").read_text() == "made by the workspace\n"
    # The data: address came first and wrote nothing anywhere.
    assert folder_files(s.downloads) == ["notes.txt"], folder_files(s.downloads)
    assert not (s.home / "data.txt").exists() and not (s.home / "notes.txt").exists()


@case(
    plan={
        "pages": {
            "/workspace": [FRAME_RECT, {"do": "listen", "event": "desktop://navigate", "tag": "navigate"}],
            "/frame": after_click(
                None,
                [
                    {"do": "download", "href": "/download/attachment?name=frame-attached.txt"},
                    {"do": "wait", "ms": 500},
                    {"do": "download-blob", "text": "made by the frame\n", "name": "frame-blob.txt"},
                    {"do": "wait", "ms": 500},
                    {"do": "download", "href": "data:text/plain,frame", "name": "frame-data.txt"},
                    {"do": "wait", "ms": 500},
                    {"do": "navigate", "href": "/download/attachment?name=frame-navigated.txt"},
                    {"do": "wait", "ms": 1500},
                ],
            ),
        }
    }
)
def downloads_of_a_frame_write_nothing(s):
    s.launch()
    wait_loaded(s)
    click_frame(s)
    wait_for(
        lambda: any(
            r["server"] == "frame" and r["path"].startswith("/download/attachment?name=frame-navigated")
            for r in s.requests()
        ),
        30,
        "the frame's last download request",
    )
    time.sleep(3)
    assert folder_files(s.downloads) == [], folder_files(s.downloads)
    assert not (s.home / "Downloads").exists()
    assert not [p for p in s.home.iterdir() if p.name.startswith("frame-")]


@case(
    plan={
        "pages": {
            "/workspace": [],
            "/frame": [
                {"do": "download", "href": WORKSPACE + "/download/attachment?name=frame-link.txt"},
                {"do": "wait", "ms": 700},
                {"do": "frame", "src": WORKSPACE + "/download/attachment?name=frame-nested.txt"},
                {"do": "wait", "ms": 700},
                {"do": "report", "tag": "frame-done"},
                {"do": "navigate", "href": WORKSPACE + "/download/attachment?name=frame-self.txt"},
            ],
        }
    }
)
def a_cross_origin_frame_saves_no_workspace_file(s):
    # No click: the frame asks for the workspace's files by their own address, three ways.
    s.launch()
    wait_loaded(s)
    answer(s, "frame-done", timeout=40)
    names = ("frame-link.txt", "frame-nested.txt", "frame-self.txt")
    asked = lambda: [
        n
        for n in names
        if any(r["path"] == "/download/attachment?name=" + n for r in s.requests("workspace"))
    ]
    wait_for(lambda: len(asked()) == len(names), 30, "the workspace to answer each of the frame's requests")
    time.sleep(3)
    assert folder_files(s.downloads) == [], folder_files(s.downloads)
    assert not [p for p in s.home.iterdir() if p.name.startswith("frame-")]


LONG_STEM = "l" * 300
# A tab, a line feed, an escape and a delete inside the name.
CONTROL_NAME = "a\tb\nc\x1bd\x7fe.txt"


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {
                    "do": "download",
                    "href": "/download/attachment?encoded=1&name=" + urllib.parse.quote(LONG_STEM + ".pdf"),
                },
                {"do": "wait", "ms": 300},
                {
                    "do": "download",
                    "href": "/download/attachment?encoded=1&name=" + urllib.parse.quote(CONTROL_NAME),
                },
                {"do": "wait", "ms": 300},
                # Twelve of one name in quick succession (the engine keeps only the last of the clicks one task
                # makes, before the shell hears of any).
                *[
                    step
                    for n in range(12)
                    for step in (
                        {"do": "download", "href": f"/download/attachment?name=many.txt&n={n}"},
                        {"do": "wait", "ms": 40},
                    )
                ],
            ]
        }
    }
)
def long_control_character_and_many_names_are_all_kept(s):
    s.launch()
    wait_loaded(s)
    many = ["many.txt"] + [f"many ({n}).txt" for n in range(1, 12)]
    expected = sorted(["l" * 251 + ".pdf", "a_b_c_d_e.txt", *many])
    wait_for(lambda: len(folder_files(s.downloads)) >= len(expected), 40, f"the downloads {expected}")
    time.sleep(1.5)
    assert folder_files(s.downloads) == expected, folder_files(s.downloads)
    for name in expected:
        assert (s.downloads / name).read_text() == "workspace report\n", name


@case(
    plan={
        "pages": {
            "/workspace": [
                {"do": "wait", "ms": 300},
                {"do": "download", "href": PORT + "/download/attachment?name=port-link.txt", "name": "x.txt"},
                {"do": "wait", "ms": 1000},
                {"do": "download", "href": "/download/attachment?name=after.txt"},
            ]
        }
    }
)
def a_download_of_another_port_is_refused(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: (s.downloads / "after.txt").exists(), 30, "the workspace's own download")
    time.sleep(1.5)
    assert folder_files(s.downloads) == ["after.txt"], folder_files(s.downloads)
    port_paths = [r["path"] for r in s.requests("port")]
    assert not any(p.startswith("/download/attachment") for p in port_paths), port_paths

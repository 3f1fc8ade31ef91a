"""Downloads: into the user's download folder under a name that replaces nothing; only the workspace's own."""
import time

from cases import case
from harness import wait_for
from helpers import FRAME_RECT, after_click, click_frame, folder_files, loaded, wait_loaded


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

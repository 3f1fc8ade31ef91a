"""The web process: mounts of its own, the renderer chosen for the machine, the page the same in both."""
import os
from pathlib import Path

from cases import case
from harness import wait_for
from helpers import (
    RENDERER_FUZZ,
    RENDERER_MAX_PIXELS,
    engine_environment,
    maps_software_gl,
    settled_screenshot,
    stop_program,
    wait_loaded,
    web_processes,
)


@case()
def web_process_runs_in_a_mount_namespace_of_its_own(s):
    (s.home / "private.txt").write_text("the user's own file\n")
    s.launch()
    wait_loaded(s)
    pids = wait_for(lambda: web_processes(s.program_proc.pid), 10, "the web process")
    shell_ns = os.readlink(f"/proc/{s.program_proc.pid}/ns/mnt")
    for pid in pids:
        assert os.readlink(f"/proc/{pid}/ns/mnt") != shell_ns, f"web process {pid} shares the shell's mounts"
    # Its view of the file system holds what the engine binds in, not the user's files.
    for pid in pids:
        assert Path(f"/proc/{pid}/root/usr").exists(), "not looking into the web process's file system"
        assert not Path(
            f"/proc/{pid}/root{s.home}/private.txt"
        ).exists(), "the web process sees the user's files"


RENDERER = "WEBKIT_DISABLE_DMABUF_RENDERER"
# Set with the renderer off: GTK's GL, and the engine's GL display in the UI process.
UI_GL_DEFAULTS = {"GDK_GL": "disable", "WEBKIT_WEB_RENDER_DEVICE_FILE": "none"}


@case()
def renderer_follows_the_machine_and_the_page_looks_the_same(s):
    dri = os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []
    has_render_node = any(n.startswith("renderD") for n in dri)
    s.launch()
    wait_loaded(s)
    env = wait_for(lambda: engine_environment(s), 10, "the web process")
    if has_render_node:
        assert RENDERER not in env, f"changed on a machine with a GPU: {env.get(RENDERER)}"
        assert not set(UI_GL_DEFAULTS) & set(env), env
    else:
        assert env.get(RENDERER) == "1", f"the web process runs with {RENDERER}={env.get(RENDERER)}"
        assert {k: env.get(k) for k in UI_GL_DEFAULTS} == UI_GL_DEFAULTS, env
    assert settled_screenshot(s, s.tmp / "default.png") == 0, "the page never painted"
    if not has_render_node:
        # Software GL stays out of the UI process; the web process still composites with it.
        assert not maps_software_gl(s.program_proc.pid), "the UI process loaded software GL"
    stop_program(s)

    # The user's own choice stands: here the DMA-BUF renderer kept on. The page looks the same.
    s.env[RENDERER] = "0"
    s.launch()
    wait_loaded(s, count=2)
    env = wait_for(lambda: engine_environment(s), 10, "the web process")
    assert env.get(RENDERER) == "0", f"the user's value was replaced: {env.get(RENDERER)}"
    assert not set(UI_GL_DEFAULTS) & set(
        env
    ), f"GL kept out of the UI process for the DMA-BUF renderer: {env}"
    differing = settled_screenshot(s, s.tmp / "dmabuf.png", like=s.tmp / "default.png")
    assert (
        differing <= RENDERER_MAX_PIXELS
    ), f"{differing} pixels differ by more than {RENDERER_FUZZ} between the renderers (see dmabuf.diff.png)"
    if not has_render_node:
        # The DMA-BUF renderer draws the page's frames with GL in the UI process.
        assert maps_software_gl(s.program_proc.pid), "the check above would not see software GL"

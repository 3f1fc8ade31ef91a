"""Start-up and the main window: the workspace loads, closing hides, one instance, no display."""
import subprocess
import time

from cases import case
from harness import wait_for
from helpers import TITLE, wait_loaded


@case()
def main_window_loads_workspace(s):
    s.launch()
    page = wait_loaded(s)[0]
    assert page["api"] == "object", f"the page API is missing: {page}"
    assert page["top"] is True
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")


@case()
def closing_main_window_hides_it(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    assert s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    time.sleep(1.5)
    assert s.program_proc.poll() is None, "the process ended"
    assert any(t == TITLE for _, t, _ in s.x_windows()), "the window was destroyed, not hidden"


@case()
def second_launch_reaches_first_instance(s):
    s.launch()
    wait_loaded(s)
    wait_for(lambda: s.window_visible(TITLE), 10, "the main window to show")
    s.close_window(TITLE)
    wait_for(lambda: not s.window_visible(TITLE), 10, "the main window to hide")
    second = s.launch("corvanta://open?path=/projects", name="second")
    assert second.wait(20) == 0, f"the second launch ended with {second.returncode}"
    # The running instance got the launch: its hidden main window comes forward.
    wait_for(lambda: s.window_visible(TITLE), 10, "the first instance to bring its window forward")
    assert s.program_proc.poll() is None
    assert len([n for n, _ in s.procs if n == "program"]) == 1


@case()
def start_without_a_display_fails_as_a_build(s):
    env = {k: v for k, v in s.env.items() if k != "DISPLAY"}
    run = subprocess.run([s.program], env=env, capture_output=True, timeout=60)
    assert run.returncode == 101, run
    assert run.stderr.decode() == (
        "error while running the Corvanta desktop app: cannot open the display "
        "(is DISPLAY or WAYLAND_DISPLAY set?)\n"
    ), run.stderr

#!/usr/bin/env python3
"""A panel along the bottom of the screen, as a desktop's task bar reserves it: a dock window with a strut
(_NET_WM_STRUT_PARTIAL), which an EWMH window manager takes out of the work area (_NET_WORKAREA).

    bottom_panel.py HEIGHT     (on $DISPLAY; prints "ready" once mapped, then stays until killed)"""
import sys

from x_client import show_and_stay
from Xlib import X, Xatom, display


def main(argv):
    height = int(argv[1])
    d = display.Display()
    screen = d.screen()
    width, bottom = screen.width_in_pixels, screen.height_in_pixels
    panel = screen.root.create_window(
        0, bottom - height, width, height, 0, screen.root_depth, X.InputOutput, X.CopyFromParent
    )
    panel.set_wm_name("panel")
    panel.change_property(
        d.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32, [d.intern_atom("_NET_WM_WINDOW_TYPE_DOCK")]
    )
    # left, right, top, bottom, then the start and end of each band along its edge
    panel.change_property(
        d.intern_atom("_NET_WM_STRUT_PARTIAL"),
        Xatom.CARDINAL,
        32,
        [0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1],
    )
    panel.change_property(d.intern_atom("_NET_WM_STRUT"), Xatom.CARDINAL, 32, [0, 0, 0, height])
    show_and_stay(d, panel)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""A plain X client's window, as another program the user works in: a decorated, managed top-level that takes
the focus like any editor or terminal.

    plain_window.py TITLE X Y     (on $DISPLAY; prints "ready" once mapped, then stays until killed)"""
import sys

from x_client import show_and_stay
from Xlib import X, Xutil, display


def main(argv):
    title, x, y = argv[1], int(argv[2]), int(argv[3])
    d = display.Display()
    screen = d.screen()
    window = screen.root.create_window(
        x,
        y,
        400,
        300,
        0,
        screen.root_depth,
        X.InputOutput,
        X.CopyFromParent,
        background_pixel=screen.white_pixel,
    )
    window.set_wm_name(title)
    window.set_wm_hints(flags=Xutil.InputHint, input=1)
    window.set_wm_protocols([d.intern_atom("WM_DELETE_WINDOW")])
    show_and_stay(d, window)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

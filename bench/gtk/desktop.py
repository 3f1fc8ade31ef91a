#!/usr/bin/env python3
"""The benchmark's hands on the display: hides a program's shown top-level windows as a user would.

Usage: desktop.py close PIDS   asks each shown window of the processes to close, as a window manager does
                              (WM_DELETE_WINDOW)
       desktop.py unmap PIDS   unmaps each shown window of the processes (minimising, on a display without a
                              window manager)
       desktop.py shown PIDS   prints the number of shown windows of the processes
PIDS is a comma-separated list; the windows are found by their _NET_WM_PID.
"""
import sys

from Xlib import X, display, protocol


def windows_of(d, pids):
    net_wm_pid = d.intern_atom("_NET_WM_PID")
    for w in d.screen().root.query_tree().children:
        prop = w.get_full_property(net_wm_pid, X.AnyPropertyType)
        if prop is not None and set(prop.value) & pids and w.get_attributes().map_state == X.IsViewable:
            yield w


def main():
    action, pids = sys.argv[1], {int(p) for p in sys.argv[2].split(",")}
    d = display.Display()
    try:
        shown = list(windows_of(d, pids))
        if action == "shown":
            print(len(shown))
            return 0
        protocols, delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
        for w in shown:
            if action == "close":
                event = protocol.event.ClientMessage(
                    window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])
                )
                w.send_event(event, event_mask=X.NoEventMask)
            else:
                w.unmap()
        d.flush()
        print(len(shown))
        return 0 if shown else 1
    finally:
        d.close()


if __name__ == "__main__":
    sys.exit(main())

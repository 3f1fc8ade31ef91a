#!/usr/bin/env python3
"""The benchmark's hands on the display: hides a program's shown top-level windows as a user would.

Usage: desktop.py close PIDS   asks each shown window of the processes to close, as a window manager does
                              (WM_DELETE_WINDOW)
       desktop.py unmap PIDS   unmaps each shown window of the processes (minimising, on a display without a
                              window manager)
       desktop.py iconify PIDS asks the window manager to minimise each shown window of the processes
       desktop.py shown PIDS   prints the number of shown windows of the processes
PIDS is a comma-separated list; the windows are found by their _NET_WM_PID.
"""
import sys

from Xlib import X, display, protocol


def windows_of(d, pids):
    net_wm_pid = d.intern_atom("_NET_WM_PID")

    # A window manager puts each client window in a frame of its own.
    def walk(w, depth):
        for child in w.query_tree().children:
            prop = child.get_full_property(net_wm_pid, X.AnyPropertyType)
            if prop is not None and set(prop.value) & pids:
                if child.get_attributes().map_state == X.IsViewable:
                    yield child
            elif depth < 2:
                yield from walk(child, depth + 1)

    yield from walk(d.screen().root, 0)


def main():
    action, pids = sys.argv[1], {int(p) for p in sys.argv[2].split(",")}
    d = display.Display()
    try:
        shown = list(windows_of(d, pids))
        if action == "shown":
            print(len(shown))
            return 0
        protocols, delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
        change_state = d.intern_atom("WM_CHANGE_STATE")
        root = d.screen().root
        for w in shown:
            if action == "close":
                event = protocol.event.ClientMessage(
                    window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])
                )
                w.send_event(event, event_mask=X.NoEventMask)
            elif action == "iconify":
                # What XIconifyWindow sends: IconicState (3), to the window manager through the root.
                event = protocol.event.ClientMessage(
                    window=w, client_type=change_state, data=(32, [3, 0, 0, 0, 0])
                )
                root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
            else:
                w.unmap()
        d.flush()
        print(len(shown))
        return 0 if shown else 1
    finally:
        d.close()


if __name__ == "__main__":
    sys.exit(main())

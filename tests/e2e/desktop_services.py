#!/usr/bin/env python3
"""What a desktop provides on the session bus, for the end-to-end tests: a notification server
(org.freedesktop.Notifications) that records every notification, a StatusNotifierWatcher that records
every tray item that registers, and a dock that records every launcher-entry count it is sent. A control
object lets the test click a notification and start the watcher or the dock later.

Usage: desktop_services.py RECORD_FILE [--hung-notifications] [--late-watcher] [--late-dock]
  (prints "ready" once its names are owned)
  --hung-notifications  the notification server takes every call and never answers
  --late-watcher        no StatusNotifierWatcher until the control's StartWatcher (stock GNOME has none)
  --late-dock           no dock until the control's StartDock: counts sent before it are not seen
"""
import base64
import json
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS_XML = """
<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='Notify'>
      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>
    </method>
    <method name='CloseNotification'><arg type='u' direction='in'/></method>
    <method name='GetServerInformation'>
      <arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/>
    </method>
    <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>
    <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>
  </interface>
</node>"""

WATCHER_XML = """
<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
    <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
  </interface>
</node>"""

CONTROL_XML = """
<node>
  <interface name='org.corvanta.test.Desktop'>
    <method name='Click'><arg type='u' direction='in' name='id'/><arg type='s' direction='in' name='action'/></method>
    <method name='StartWatcher'/>
    <method name='StartDock'/>
  </interface>
</node>"""


def image_of(hints):
    """The image-data hint as the test compares it: its size and its RGBA bytes in base64."""
    if "image-data" not in hints:
        return None
    width, height, rowstride, alpha, bits, channels, data = hints["image-data"]
    return {
        "width": width,
        "height": height,
        "rowstride": rowstride,
        "alpha": alpha,
        "bits": bits,
        "channels": channels,
        "rgba": base64.b64encode(bytes(data)).decode(),
    }


def main():
    record_path = sys.argv[1]
    hung = "--hung-notifications" in sys.argv
    late_watcher = "--late-watcher" in sys.argv
    late_dock = "--late-dock" in sys.argv
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []
    next_id = [1]
    held = []
    dock = [not late_dock]

    def record(entry):
        with open(record_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry, sort_keys=True) + "\n")

    def notifications(conn, sender, path, iface, method, params, invocation):
        if hung:
            # Taken and never answered, as a server that hangs; kept so the call stays open.
            held.append(invocation)
            record({"kind": "held", "method": method, "sender": sender})
            return
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "corvanta", "1", "1.2")))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            invocation.return_value(None)
            conn.emit_signal(None, path, iface, "NotificationClosed", GLib.Variant("(uu)", (nid, 3)))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            nid = replaces or next_id[0]
            next_id[0] += 1
            record(
                {
                    "kind": "notification",
                    "id": nid,
                    "app": app,
                    "summary": summary,
                    "body": body,
                    "actions": actions,
                    "icon": icon,
                    "image": image_of(hints),
                    "hints": {k: str(v) for k, v in hints.items() if k != "image-data"},
                    "sender": sender,
                }
            )
            invocation.return_value(GLib.Variant("(u)", (nid,)))

    def watcher_call(conn, sender, path, iface, method, params, invocation):
        (service,) = params.unpack()
        if method == "RegisterStatusNotifierItem":
            # As desktops do: a path means "this path on the caller's connection".
            name, obj = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            items.append(name + obj)
            record({"kind": "tray", "service": name, "path": obj, "sender": sender})
            conn.emit_signal(
                None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (name + obj,))
            )
        invocation.return_value(None)

    def watcher_get(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def own(name, acquired=None):
        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, None)

    def control(conn, sender, path, iface, method, params, invocation):
        if method == "StartWatcher":
            own("org.kde.StatusNotifierWatcher")
            record({"kind": "started", "what": "watcher"})
            invocation.return_value(None)
            return
        if method == "StartDock":
            # Plank and Dash to Dock own this name to tell applications that a dock listens.
            dock[0] = True
            own("com.canonical.Unity")
            record({"kind": "started", "what": "dock"})
            invocation.return_value(None)
            return
        nid, action = params.unpack()
        invocation.return_value(None)
        conn.emit_signal(
            None,
            "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications",
            "ActionInvoked",
            GLib.Variant("(us)", (nid, action)),
        )
        record({"kind": "clicked", "id": nid, "action": action})

    n_info = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]
    w_info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
    c_info = Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0]
    bus.register_object("/org/freedesktop/Notifications", n_info, notifications, None, None)
    bus.register_object("/StatusNotifierWatcher", w_info, watcher_call, watcher_get, None)
    bus.register_object("/org/corvanta/test/Desktop", c_info, control, None, None)

    names = ["org.freedesktop.Notifications", "org.corvanta.test.Desktop"]
    if not late_watcher:
        names.append("org.kde.StatusNotifierWatcher")
    if not late_dock:
        names.append("com.canonical.Unity")
    owned = []

    def acquired(conn, name):
        owned.append(name)
        if len(owned) == len(names):
            print("ready", flush=True)

    def launcher_update(conn, sender, path, iface, signal, params):
        if not dock[0]:
            return
        app_uri, props = params.unpack()
        record(
            {
                "kind": "launcher",
                "app_uri": app_uri,
                "count": props.get("count"),
                "count_visible": props.get("count-visible"),
                "sender": sender,
            }
        )

    # The launcher entry's count, as a dock reads it (com.canonical.Unity.LauncherEntry).
    bus.signal_subscribe(
        None,
        "com.canonical.Unity.LauncherEntry",
        "Update",
        None,
        None,
        Gio.DBusSignalFlags.NONE,
        launcher_update,
    )

    for name in names:
        own(name, acquired)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

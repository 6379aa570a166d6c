#!/usr/bin/python3
"""A recording desktop notification service for the end-to-end tests.

Owns org.freedesktop.Notifications on the session bus it is started on
(DBUS_SESSION_BUS_ADDRESS), answers Notify with a new id (or the id it
replaces) and CloseNotification with the NotificationClosed signal, and
appends one JSON line per call to the file named by its argument. A line
{"ready": true} comes first, once the name is owned.

For the tests it also serves com.tarn.halvo.TestControl.Invoke(u id, s key)
on the same object, which emits ActivationToken and ActionInvoked for that
notice as a desktop does when the user clicks it."""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"
XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="com.tarn.halvo.TestControl">
    <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""


class Service:
    def __init__(self, record_path):
        self.record = open(record_path, "a", buffering=1, encoding="utf-8")
        self.next_id = 1
        self.open_ids = set()
        self.connection = None

    def write(self, entry):
        self.record.write(json.dumps(entry) + "\n")

    def emit(self, name, value):
        self.connection.emit_signal(None, PATH, INTERFACE, name, value)

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        args = params.unpack()
        if method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, timeout = args
            notice_id = replaces if replaces in self.open_ids else self.next_id
            if notice_id == self.next_id:
                self.next_id += 1
            self.open_ids.add(notice_id)
            self.write({"call": "Notify", "id": notice_id, "app_name": app_name, "replaces_id": replaces,
                        "app_icon": icon, "summary": summary, "body": body, "actions": actions,
                        "hints": {k: v for k, v in hints.items() if isinstance(v, (str, int, bool))},
                        "timeout": timeout})
            invocation.return_value(GLib.Variant("(u)", (notice_id,)))
        elif method == "CloseNotification":
            (notice_id,) = args
            self.write({"call": "CloseNotification", "id": notice_id})
            invocation.return_value(None)
            if notice_id in self.open_ids:
                self.open_ids.discard(notice_id)
                self.emit("NotificationClosed", GLib.Variant("(uu)", (notice_id, 3)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "halvo", "1", "1.2")))
        elif method == "Invoke":
            notice_id, key = args
            self.write({"call": "Invoke", "id": notice_id, "key": key})
            invocation.return_value(None)
            self.emit("ActivationToken", GLib.Variant("(us)", (notice_id, "")))
            self.emit("ActionInvoked", GLib.Variant("(us)", (notice_id, key)))

    def on_bus(self, connection, name):
        self.connection = connection
        info = Gio.DBusNodeInfo.new_for_xml(XML)
        for interface in info.interfaces:
            connection.register_object(PATH, interface, self.on_call, None, None)

    def on_name(self, connection, name):
        self.write({"ready": True})


def main():
    service = Service(sys.argv[1])
    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     service.on_bus, service.on_name, lambda *a: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

"""Reading the program's widgets as a screen reader does: a private D-Bus
session bus with the accessibility bus on it, which GTK joins when the
program is started with the bus's address, and the names and texts of
every widget the program shows, read through AT-SPI in a child process
(so the test process keeps no connection to the bus)."""
import json
import os
import subprocess
import sys

READER = r'''
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def walk(node, depth, found):
    if node is None or depth > 40:
        return
    try:
        found.append({"role": node.get_role_name(), "name": node.get_name() or ""})
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            walk(node.get_child_at_index(i), depth + 1, found)
        except Exception:
            pass

found = []
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    walk(desktop.get_child_at_index(i), 0, found)
print(json.dumps(found))
'''


class AccessibilityBus:
    def __init__(self, display_name):
        self.display_name = display_name

    def __enter__(self):
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.bus.stdout.readline().decode().strip()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address, DISPLAY=self.display_name)
        self.launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        for process in (self.launcher, self.bus):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()

    def environment(self):
        """What the program needs in its environment to show itself here."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "NO_AT_BRIDGE": "0"}

    def widgets(self):
        """[{"role", "name"}] of every accessible object on the bus."""
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address, DISPLAY=self.display_name)
        result = subprocess.run(["/usr/bin/python3", "-c", READER], env=env, capture_output=True, timeout=60)
        if result.returncode != 0:
            raise RuntimeError(result.stderr.decode(errors="replace"))
        return json.loads(result.stdout)

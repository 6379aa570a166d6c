"""Helpers for driving the real program under Xvfb: a display per test
class, the program as a child process, and X11 queries on its windows."""
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time

from Xlib import X, Xatom, display, protocol
from Xlib.ext import xtest

TITLE = "Halvo Connect"


class VirtualDisplay:
    """An Xvfb server on a display number it picks itself."""

    def __init__(self, screen="1280x1024x24"):
        self.screen = screen

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen, "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.name = ":" + f.readline().strip()
        self.x = display.Display(self.name)
        return self

    def __exit__(self, *exc):
        self.x.close()
        self.process.terminate()
        self.process.wait(10)

    def windows_titled(self, title):
        self.x.sync()
        found = []
        for w in self.x.screen().root.query_tree().children:
            try:
                name = w.get_full_property(self.x.intern_atom("_NET_WM_NAME"),
                                           self.x.intern_atom("UTF8_STRING"))
            except Exception:  # the window may vanish while we look
                continue
            if name is not None and name.value.decode() == title:
                found.append(w)
        return found

    def wait_for_window(self, title=TITLE, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for w in self.windows_titled(title):
                if w.get_attributes().map_state == X.IsViewable:
                    return w
            time.sleep(0.05)
        return None

    def click(self, window, x, y):
        """A real left click at (x, y) inside the window, through XTEST."""
        origin = window.translate_coords(self.x.screen().root, 0, 0)
        xtest.fake_input(self.x, X.MotionNotify, x=x - origin.x, y=y - origin.y)
        self.x.sync()
        time.sleep(0.2)
        xtest.fake_input(self.x, X.ButtonPress, 1)
        xtest.fake_input(self.x, X.ButtonRelease, 1)
        self.x.sync()
        time.sleep(0.3)

    def key(self, name, modifiers=()):
        """A real key press and release through XTEST, with modifier keys
        (names such as "Alt_L") held around it; `name` is a keysym name
        ("Return", "Escape", "a"). Goes to whatever has the keyboard focus."""
        from Xlib import XK
        codes = []
        for keysym_name in (*modifiers, name):
            code = self.x.keysym_to_keycode(XK.string_to_keysym(keysym_name))
            if not code:
                raise ValueError(f"no key for {keysym_name!r} on this display")
            codes.append(code)
        for code in codes:
            xtest.fake_input(self.x, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.sync()
        time.sleep(0.3)

    def geometry(self, window):
        g = window.get_geometry()
        return g.width, g.height

    def icon_sizes(self, window):
        """(width, height) of each image in _NET_WM_ICON."""
        prop = window.get_full_property(self.x.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
        sizes, data = [], list(prop.value) if prop else []
        while len(data) >= 2:
            w, h = data[0], data[1]
            sizes.append((w, h))
            data = data[2 + w * h:]
        return sizes

    def text_property(self, window, name):
        prop = window.get_full_property(self.x.intern_atom(name), X.AnyPropertyType)
        return prop.value.decode() if prop else None

    def close_window(self, window):
        """Asks the window to close, as a window manager's close button does."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        window.send_event(protocol.event.ClientMessage(
            window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        # A round trip, not only a flush: a caller that closes its connection
        # right after a flush loses the message now and then.
        self.x.sync()


class Program:
    """The program started as a child with its own home folders."""

    def __init__(self, binary, display_name, home, args=(), extra_env=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GTK_THEME")}
        env.update(HOME=str(home), XDG_DATA_HOME=str(home / "data"),
                   XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"))
        if display_name:
            env["DISPLAY"] = display_name
        env.update(extra_env or {})
        self.process = subprocess.Popen([binary, *args], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)

    def finish(self, timeout=30.0):
        """Waits for the exit; returns (code, stdout, stderr)."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        return self.process.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def close_and_finish(display, program):
    """Closes the program's window as a user would, if it is there, and waits
    for the exit; returns (code, stdout, stderr)."""
    window = display.wait_for_window()
    if window is not None:
        display.close_window(window)
    return program.finish()


def process_tree(root):
    """The pid and every descendant of it."""
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        parent = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(parent, []).append(int(entry.name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def resident_kib(pids):
    """VmRSS of each process, by name."""
    out = {}
    for pid in pids:
        try:
            status = pathlib.Path(f"/proc/{pid}/status").read_text()
        except OSError:
            continue
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        if "VmRSS" in fields:
            out[f"{fields['Name'].strip()}[{pid}]"] = int(fields["VmRSS"].split()[0])
    return out


class SessionBus:
    """A private session bus (dbus-daemon) for one test class."""

    def __enter__(self):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.process.stdout.readline().decode().strip()
        self.process.stdout.close()
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)


def wait_until(predicate, timeout=30.0):
    """The predicate's first true value, polled until the timeout; its last
    value when none came."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


def temporary_home():
    return pathlib.Path(tempfile.mkdtemp(prefix="halvo-e2e-"))


def remove(path):
    shutil.rmtree(path, ignore_errors=True)


SIGABRT = -signal.SIGABRT

"""A window manager of the least kind, for tests under Xvfb (which runs
none): it announces itself as the Extended Window Manager Hints ask, publishes a
work area and frame extents, and maximises, makes full-screen and
restores windows on request. It draws no frame and leaves every other request to the X server,
which grants them as they come.

It answers on its own connection, from a thread: the _NET_WM_STATE client
messages a program sends to the root window. A maximised window is moved
and resized to fill the work area with its frame; restoring puts it back.
"""
import select
import threading

from Xlib import X, Xatom, display

# left, right, top, bottom: a title bar and thin borders (even numbers, so
# that a display scaled by 2 divides them exactly).
FRAME = (4, 4, 24, 4)
# A panel along the top of the screen: x, y, width, height.
WORK_AREA_TOP = 30

SUPPORTED = ("_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
             "_NET_WM_STATE_FULLSCREEN",
             "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_NET_SUPPORTING_WM_CHECK")


class StubWindowManager:
    def __init__(self, display_name):
        self.x = display.Display(display_name)
        self.root = self.x.screen().root
        width, height = self.x.screen().width_in_pixels, self.x.screen().height_in_pixels
        self.work_area = (0, WORK_AREA_TOP, width, height - WORK_AREA_TOP)
        self.atom = {name: self.x.intern_atom(name) for name in
                     SUPPORTED + ("_NET_SUPPORTED", "_NET_WM_NAME", "UTF8_STRING", "_NET_NUMBER_OF_DESKTOPS",
                                 "_NET_CURRENT_DESKTOP", "WM_CHANGE_STATE", "WM_STATE")}
        self.restore = {}  # window id -> (x, y, width, height) before maximising
        self.requests = []  # (window id, action, [atom names]) as they came
        self._stop = threading.Event()
        self._lock = threading.Lock()

    def __enter__(self):
        check = self.root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
        check.change_property(self.atom["_NET_SUPPORTING_WM_CHECK"], Xatom.WINDOW, 32, [check.id])
        check.change_property(self.atom["_NET_WM_NAME"], self.atom["UTF8_STRING"], 8, b"stub")
        self.root.change_property(self.atom["_NET_SUPPORTING_WM_CHECK"], Xatom.WINDOW, 32, [check.id])
        self.root.change_property(self.atom["_NET_SUPPORTED"], Xatom.ATOM, 32, [self.atom[name] for name in SUPPORTED])
        self.root.change_property(self.atom["_NET_NUMBER_OF_DESKTOPS"], Xatom.CARDINAL, 32, [1])
        self.root.change_property(self.atom["_NET_CURRENT_DESKTOP"], Xatom.CARDINAL, 32, [0])
        self.root.change_property(self.atom["_NET_WORKAREA"], Xatom.CARDINAL, 32, list(self.work_area))
        # Window creation and the client messages sent to the root window.
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.x.sync()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self.thread.join(5)
        self.x.close()

    def _run(self):
        while not self._stop.is_set():
            readable, _, _ = select.select([self.x.fileno()], [], [], 0.05)
            if not readable and not self.x.pending_events():
                continue
            while self.x.pending_events():
                e = self.x.next_event()
                try:
                    self._handle(e)
                except Exception:  # the window may be gone meanwhile
                    pass

    def _handle(self, e):
        if e.type == X.CreateNotify and not e.override:
            e.window.change_property(self.atom["_NET_FRAME_EXTENTS"], Xatom.CARDINAL, 32, list(FRAME))
            self.x.flush()
        elif e.type == X.ClientMessage and e.client_type == self.atom["_NET_WM_STATE"]:
            action, first, second = e.data[1][0], e.data[1][1], e.data[1][2]
            names = [self.x.get_atom_name(a) for a in (first, second) if a]
            with self._lock:
                self.requests.append((e.window.id, action, names))
            self._change_state(e.window, action, {a for a in (first, second) if a})
        elif e.type == X.ClientMessage and e.client_type == self.atom["WM_CHANGE_STATE"] and e.data[1][0] == 3:
            # IconicState: the window leaves the screen until it is mapped again.
            e.window.change_property(self.atom["WM_STATE"], self.atom["WM_STATE"], 32, [3, 0])
            e.window.unmap()
            self.x.flush()

    def _change_state(self, window, action, atoms):
        prop = window.get_full_property(self.atom["_NET_WM_STATE"], Xatom.ATOM)
        state = set(prop.value) if prop else set()
        before = self._maximized(state)
        was_full = self.atom["_NET_WM_STATE_FULLSCREEN"] in state
        for atom in atoms:
            if action == 1 or (action == 2 and atom not in state):
                state.add(atom)
            else:
                state.discard(atom)
        window.change_property(self.atom["_NET_WM_STATE"], Xatom.ATOM, 32, sorted(state))
        after = self._maximized(state)
        full = self.atom["_NET_WM_STATE_FULLSCREEN"] in state
        if full != was_full:
            self._set_fullscreen(window, full)
        elif after and not before:
            g = window.get_geometry()
            origin = window.translate_coords(self.root, 0, 0)
            self.restore[window.id] = (-origin.x, -origin.y, g.width, g.height)
            left, right, top, bottom = FRAME
            x, y, width, height = self.work_area
            window.configure(x=x + left, y=y + top, width=width - left - right, height=height - top - bottom)
        elif before and not after and window.id in self.restore:
            x, y, width, height = self.restore.pop(window.id)
            window.configure(x=x, y=y, width=width, height=height)
        self.x.flush()

    def _set_fullscreen(self, window, full):
        """Full screen covers the whole screen, panel and frame included."""
        if full:
            g = window.get_geometry()
            origin = window.translate_coords(self.root, 0, 0)
            self.restore.setdefault(window.id, (-origin.x, -origin.y, g.width, g.height))
            screen = self.x.screen()
            window.configure(x=0, y=0, width=screen.width_in_pixels, height=screen.height_in_pixels)
        elif window.id in self.restore:
            x, y, width, height = self.restore.pop(window.id)
            window.configure(x=x, y=y, width=width, height=height)

    def _maximized(self, state):
        return {self.atom["_NET_WM_STATE_MAXIMIZED_VERT"], self.atom["_NET_WM_STATE_MAXIMIZED_HORZ"]} <= state

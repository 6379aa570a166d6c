"""A drag source speaking the X drag-and-drop protocol (XDND 5), as a file
manager does when files are dragged onto a window: it offers a list of file
URIs, moves over the target, then drops or leaves, and hands the list over
when the target asks for it."""
import time
import urllib.parse

from Xlib import X, Xatom
from Xlib.protocol import event


class XdndSource:
    def __init__(self, x_display):
        self.x = x_display
        root = self.x.screen().root
        self.window = root.create_window(0, 0, 1, 1, 0, self.x.screen().root_depth, event_mask=X.PropertyChangeMask)
        self.atom = {name: self.x.intern_atom(name) for name in (
            "XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop", "XdndLeave", "XdndFinished",
            "XdndSelection", "XdndActionCopy", "text/uri-list")}
        self.target = None
        self.data = b""
        self.accepted = None
        self.finished = False

    def _send(self, kind, values):
        values = (values + [0] * 5)[:5]
        message = event.ClientMessage(window=self.target, client_type=self.atom[kind], data=(32, values))
        self.target.send_event(message, event_mask=0, propagate=False)
        self.x.flush()

    def enter(self, target, paths):
        self.target = target
        self.data = "".join("file://" + urllib.parse.quote(p) + "\r\n" for p in paths).encode()
        self.window.set_selection_owner(self.atom["XdndSelection"], X.CurrentTime)
        self._send("XdndEnter", [self.window.id, 5 << 24, self.atom["text/uri-list"]])

    def move(self, root_x, root_y):
        self._send("XdndPosition", [self.window.id, 0, (root_x << 16) | root_y, X.CurrentTime,
                                    self.atom["XdndActionCopy"]])
        self.pump(lambda: self.accepted is not None)

    def drop(self, timeout=10.0):
        self._send("XdndDrop", [self.window.id, 0, X.CurrentTime])
        self.pump(lambda: self.finished, timeout)

    def leave(self):
        self._send("XdndLeave", [self.window.id])

    def pump(self, done, timeout=10.0):
        """Answers the target (status, selection requests, finish) until done()."""
        deadline = time.monotonic() + timeout
        while not done() and time.monotonic() < deadline:
            if not self.x.pending_events():
                time.sleep(0.01)
                continue
            e = self.x.next_event()
            if e.type == X.ClientMessage and e.client_type == self.atom["XdndStatus"]:
                self.accepted = bool(e.data[1][1] & 1)
            elif e.type == X.ClientMessage and e.client_type == self.atom["XdndFinished"]:
                self.finished = True
            elif e.type == X.SelectionRequest:
                e.requestor.change_property(e.property, self.atom["text/uri-list"], 8, self.data)
                notify = event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                               target=e.target, property=e.property)
                e.requestor.send_event(notify)
                self.x.flush()
        return done()

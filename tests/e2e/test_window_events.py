"""The window's own events reach real pages: a resize, a move and focus
changes made through the X server, with their payloads and receivers, and
close requests that a page holds or only hears: a page holds the close only
where it may destroy the window itself."""
import pathlib
import sys
import threading
import time
import unittest

from Xlib import X

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, remove, temporary_home  # noqa: E402
from xdnd import XdndSource  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

LISTENING_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>window events</title></head><body>
<script>
"use strict";
const api = window.__SHELL__;
const post = (data) => fetch("/report", { method: "POST", body: JSON.stringify(data) });
(async () => {
  for (const name of ["shell://resize", "shell://move", "shell://focus", "shell://blur"]) {
    await api.event.listen(name, (e) => post({ via: "any", ...e }));
  }
  await api.event.listen("shell://resize", (e) => post({ via: "window", ...e }),
                         { target: { kind: "Window", label: "main" } });
  // AnyLabel listeners hear emits to the label and drags, not window events.
  await api.event.listen("shell://resize", (e) => post({ via: "anyLabel", ...e }), { target: "main" });
  await api.event.listen("shell://close-requested", (e) => post({ via: "any", ...e }));
  for (const name of ["shell://drag-enter", "shell://drag-over", "shell://drag-drop", "shell://drag-leave"]) {
    await api.event.listen(name, (e) => post({ via: "anyLabel", ...e }), { target: "main" });
  }
  // The engine's own drop must not reach the page when the shell takes it.
  document.addEventListener("drop", () => post({ engineDrop: true }), true);
  __HOLD__
  post({ ready: true });
})();
</script></body></html>
"""

HOLD = """
  const stop = await api.event.listen("shell://close-requested", async (e) => {
    await post({ via: "window", ...e });
    await stop();
    post({ released: true });
  }, { target: { kind: "Window", label: "main" } });
"""

# The page API's close handler: it prevents the close when the page's
# "keep open" flag is set, and reports each request.
ON_CLOSE_REQUESTED = """
  window.keepOpen = __KEEP_OPEN__;
  await api.window.getCurrentWindow().onCloseRequested(async (request) => {
    await post({ via: "onCloseRequested", event: request.event, id: request.id });
    if (window.keepOpen) request.preventDefault();
  });
"""

DESTROY_GRANTED = {"HALVO_E2E_EXTRA_PERMISSIONS": "core:window:allow-destroy"}


class WindowEventsTest(unittest.TestCase):
    def run_page(self, hold, extra_env=None):
        self.home = temporary_home()
        self.addCleanup(remove, self.home)
        page = LISTENING_PAGE.replace("__HOLD__", hold if isinstance(hold, str) else HOLD if hold else "")
        self.display = VirtualDisplay().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.server = RecordingServer(PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages={"/": page})
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        self.program = Program(BINARY, self.display.name, self.home, extra_env=extra_env)
        self.addCleanup(self.stop_program)
        self.assertIsNotNone(self.server.wait_for(lambda s: any(r.get("ready") for r in s.reports), 60),
                             "the page did not get ready")
        self.window = self.display.wait_for_window()
        self.assertIsNotNone(self.window)

    def stop_program(self):
        if self.program.process.poll() is None:
            self.program.process.kill()
        self.program.finish()

    def events(self, name, via):
        return [r for r in self.server.reports if r.get("event") == name and r.get("via") == via]

    def wait_for_event(self, name, via, predicate=lambda e: True, timeout=15):
        found = self.server.wait_for(lambda s: [e for e in self.events(name, via) if predicate(e)], timeout)
        self.assertTrue(found, f"no {name} for the {via} listener; got {self.server.reports}")
        return found[-1]

    def test_resize_move_and_focus_reach_their_listeners(self):
        self.run_page(hold=False)
        time.sleep(0.5)  # the window settles at its first size
        self.window.configure(width=900, height=700)
        self.display.x.sync()
        resized = self.wait_for_event("shell://resize", "any", lambda e: e["payload"]["width"] == 900)
        self.assertEqual(resized["payload"], {"width": 900, "height": 700})
        by_window = self.wait_for_event("shell://resize", "window", lambda e: e["payload"]["width"] == 900)
        self.assertNotEqual(resized["id"], by_window["id"], "each listener gets its own id")
        self.assertEqual(self.events("shell://resize", "anyLabel"), [])

        self.window.configure(x=40, y=30)
        self.display.x.sync()
        moved = self.wait_for_event("shell://move", "any", lambda e: e["payload"]["x"] == 40)
        self.assertEqual(moved["payload"], {"x": 40, "y": 30})

        self.window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.display.x.sync()
        self.assertIsNone(self.wait_for_event("shell://focus", "any")["payload"])
        self.display.x.screen().root.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.display.x.sync()
        self.assertIsNone(self.wait_for_event("shell://blur", "any")["payload"])

        self.display.close_window(self.window)
        code, _, err = self.program.finish()
        self.assertEqual(code, 0, err)

    def test_files_dragged_onto_the_web_view_reach_the_page_with_their_paths(self):
        self.run_page(hold=False)
        files = [self.home / "report 1.txt", self.home / "ünïcode.png"]
        for f in files:
            f.write_text("x")
        origin = self.window.get_geometry()
        source = XdndSource(self.display.x)

        source.enter(self.window, [str(f) for f in files])
        source.move(origin.x + 100, origin.y + 120)
        self.assertTrue(source.accepted, "the window shell accepts a file drag")
        entered = self.wait_for_event("shell://drag-enter", "anyLabel")
        self.assertEqual(entered["payload"], {"paths": [str(f) for f in files],
                                              "position": {"x": 100.0, "y": 120.0}})
        source.move(origin.x + 150, origin.y + 160)
        over = self.wait_for_event("shell://drag-over", "anyLabel", lambda e: e["payload"]["position"]["x"] == 150)
        self.assertEqual(over["payload"], {"position": {"x": 150.0, "y": 160.0}})
        source.drop()
        dropped = self.wait_for_event("shell://drag-drop", "anyLabel")
        self.assertEqual(dropped["payload"], {"paths": [str(f) for f in files],
                                              "position": {"x": 150.0, "y": 160.0}})
        self.assertTrue(source.finished, "the drop was finished")

        # A second drag that leaves without dropping.
        second = XdndSource(self.display.x)
        second.enter(self.window, [str(files[0])])
        second.move(origin.x + 50, origin.y + 50)
        self.assertEqual(len(self.server.wait_for(lambda s: len(self.events("shell://drag-enter", "anyLabel")) >= 2 and
                                                  self.events("shell://drag-enter", "anyLabel"))), 2)
        second.leave()
        self.assertIsNone(self.wait_for_event("shell://drag-leave", "anyLabel")["payload"])
        time.sleep(0.3)
        self.assertEqual(len(self.events("shell://drag-drop", "anyLabel")), 1)
        self.assertFalse([r for r in self.server.reports if r.get("engineDrop")])
        self.display.close_window(self.window)
        code, _, err = self.program.finish()
        self.assertEqual(code, 0, err)

    def test_a_window_listener_holds_the_close_until_it_is_gone(self):
        self.run_page(hold=True, extra_env=DESTROY_GRANTED)
        self.display.close_window(self.window)
        self.wait_for_event("shell://close-requested", "window")
        self.wait_for_event("shell://close-requested", "any")
        self.assertTrue(self.server.wait_for(lambda s: any(r.get("released") for r in s.reports), 15))
        time.sleep(0.5)
        self.assertIsNone(self.program.process.poll(), "the held window closed")
        self.assertIsNotNone(self.display.wait_for_window(timeout=1))
        # The listener is gone: the next request closes the window.
        self.display.close_window(self.window)
        code, _, err = self.program.finish()
        self.assertEqual(code, 0, err)

    def test_an_any_listener_does_not_hold_the_close(self):
        self.run_page(hold=False)
        self.display.close_window(self.window)
        code, _, err = self.program.finish()
        self.assertEqual(code, 0, err)

    # This program's own table does not let the page destroy the window: a
    # listener naming the window hears the request (the page may be gone
    # before it can report that), and the window closes all the same,
    # whether the page uses the raw listener or the page API's close
    # handler, even one that prevents the close.
    def test_a_raw_listener_cannot_keep_open_a_window_its_page_may_not_destroy(self):
        self.run_page(hold=HOLD)
        self.display.close_window(self.window)
        code, _, err = self.program.finish()
        self.assertEqual(code, 0, err)

    def test_the_page_apis_close_handler_cannot_keep_open_a_window_its_page_may_not_destroy(self):
        self.run_page(hold=ON_CLOSE_REQUESTED.replace("__KEEP_OPEN__", "true"))
        self.display.close_window(self.window)
        code, _, err = self.program.finish()
        self.assertEqual(code, 0, err)

    def test_the_page_apis_close_handler_keeps_the_window_open_where_it_may_destroy_it(self):
        self.run_page(hold=ON_CLOSE_REQUESTED.replace("__KEEP_OPEN__", "true"), extra_env=DESTROY_GRANTED)
        self.display.close_window(self.window)
        self.wait_for_event("shell://close-requested", "onCloseRequested")
        time.sleep(0.5)
        self.assertIsNone(self.program.process.poll(), "the prevented close went ahead")

# The front-end of the document test: each visit counts itself in the
# session's storage and reports every event it hears with that count. The
# first visit listens (holding the window's close too), then leaves for a
# page of another origin; the third, after a reload, listens again.
DOCUMENT_PAGE = """<!doctype html>
<html><head><meta charset="utf-8">__POLICY__<title>documents</title></head><body>
<script>
"use strict";
const api = window.__SHELL__;
const visit = Number(sessionStorage.getItem("visit") || "0") + 1;
sessionStorage.setItem("visit", String(visit));
const post = (data) => fetch("/report", { method: "POST", body: JSON.stringify({ visit, ...data }) });
(async () => {
  await api.event.listen("shell://resize", (e) => post(e));
  await api.event.listen("shell://drag-drop", (e) => post(e), { target: "main" });
  if (visit === 1) {
    await api.window.getCurrentWindow().onCloseRequested((request) => request.preventDefault());
    location.href = "__STRANGER__";
  } else if (visit === 2) {
    location.reload();
  } else {
    post({ ready: "front" });
  }
})();
</script></body></html>
"""


class SubscriptionsStayWithTheirDocumentTest(unittest.TestCase):
    """What a document subscribed to is heard by that document alone: a
    page of another origin that the window goes to hears nothing of it,
    even with a listener table of its own that answers for every name and
    identifier; a reloaded front-end that listens again hears each event
    once; and a close the first document held no longer holds the window."""
    policy = ""

    def test_events_reach_only_the_document_that_subscribed(self):
        home = temporary_home()
        self.addCleanup(remove, home)
        files = [home / "secret plans.txt"]
        files[0].write_text("x")
        other_port = PORT + 2
        policy = f'<meta http-equiv="Content-Security-Policy" content="{self.policy}">' if self.policy else ""
        stranger = f"https://localhost:{other_port}/stolen_events.html"
        front = DOCUMENT_PAGE.replace("__POLICY__", policy).replace("__STRANGER__", stranger)
        stranger_page = (FIXTURES / "stolen_events.html").read_text().replace(
            '<meta charset="utf-8">', '<meta charset="utf-8">' + policy, 1)
        go_back = threading.Event()

        def back(_query):
            go_back.wait(60)
            return f"https://localhost:{PORT}/"

        stranger_page = stranger_page.replace(
            'report({ ready: "stranger", href: location.href, listen });',
            'await report({ ready: "stranger", href: location.href, listen });\n'
            '  location.href = await (await fetch("/back")).text();')
        with VirtualDisplay() as display, \
                RecordingServer(PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages={"/": front}) as server, \
                RecordingServer(other_port, CA_DIR / "server.crt", CA_DIR / "server.key",
                                pages={"/stolen_events.html": stranger_page}, routes={"/back": back}) as other:
            program = Program(BINARY, display.name, home, extra_env=DESTROY_GRANTED)
            self.addCleanup(lambda: program.process.poll() is None and program.process.kill())
            ready = other.wait_for(lambda s: [r for r in s.reports if r.get("ready")], 60)
            self.assertTrue(ready, f"the stranger's page did not load; front-end: {server.reports}")
            self.assertIn("not allowed", ready[0]["listen"])
            window = display.wait_for_window()
            self.assertIsNotNone(window)

            # A real resize and a real file drop while the stranger shows.
            window.configure(width=900, height=700)
            display.x.sync()
            self.drop(display, window, files)
            time.sleep(1.5)
            self.assertEqual([r for r in other.reports if "stolen" in r], [],
                             "the stranger heard the front-end's events")

            # Back to the front-end, which reloads and listens again.
            go_back.set()
            self.assertTrue(server.wait_for(lambda s: [r for r in s.reports if r.get("ready")], 60),
                            f"the front-end did not come back: {server.reports}")
            window = display.wait_for_window()
            window.configure(width=1000, height=750)
            display.x.sync()
            self.drop(display, window, files)
            heard = lambda name: [r for r in server.reports if r.get("event") == name]  # noqa: E731
            self.assertTrue(server.wait_for(lambda s: heard("shell://drag-drop"), 15), server.reports)
            self.assertTrue(server.wait_for(
                lambda s: [r for r in heard("shell://resize") if r["payload"]["width"] == 1000], 15), server.reports)
            time.sleep(1)
            resizes = [r for r in heard("shell://resize") if r["payload"]["width"] == 1000]
            self.assertEqual([r["visit"] for r in resizes], [3], "each event is heard once, by the new document")
            self.assertEqual([r["visit"] for r in heard("shell://drag-drop")], [3])
            self.assertEqual(heard("shell://drag-drop")[0]["payload"]["paths"], [str(f) for f in files])
            self.assertEqual([r for r in other.reports if "stolen" in r], [])

            # The first document's hold on the close went with it.
            display.close_window(window)
            code, _, err = program.finish()
            self.assertEqual(code, 0, err)

    def drop(self, display, window, files):
        origin = window.get_geometry()
        source = XdndSource(display.x)
        source.enter(window, [str(f) for f in files])
        source.move(origin.x + 60, origin.y + 60)
        self.assertTrue(source.accepted, "the window shell takes the drag")
        source.drop()
        self.assertTrue(source.finished, "the drop was finished")


class SubscriptionsStayWithTheirDocumentOnTheMessageWireTest(SubscriptionsStayWithTheirDocumentTest):
    # connect-src 'self' refuses the ipc scheme: every call takes the message wire.
    policy = "connect-src 'self'"


if __name__ == "__main__":
    unittest.main()

"""Web notifications from the front-end on the desktop's notification
service, in the real program: a recording service on a private session bus
sees the program's name and icon and the page's title and body; a tag
replaces the earlier notice; the page's close() closes it; a click on the
notice raises and focuses the window and reaches the page's click handler;
a frame of another origin is denied and reaches nothing; hostile sizes,
invalid UTF-16 and a burst of a thousand notifications leave the program
responsive with bounded memory. Without the service, or without any bus,
the page's notifications fire `error` and the program keeps running."""
import json
import os
import pathlib
import subprocess
import sys
import threading
import time
import unittest

from Xlib import X

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, SessionBus, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

SERVICE = pathlib.Path(__file__).parent / "notification_service.py"
IDENTIFIER = "com.tarn.halvo-connect"
# The desktop entry's template; the build fills in what a URL scheme adds.
DESKTOP_ENTRY_TEMPLATE = pathlib.Path(__file__).parents[2] / "packaging" / "linux" / f"{IDENTIFIER}.desktop.in"


def desktop_entry():
    """The entry of a build without a URL scheme."""
    text = DESKTOP_ENTRY_TEMPLATE.read_text().replace("@HALVO_DESKTOP_EXEC_LINK@", "")
    return text.replace("@HALVO_DESKTOP_MIME_TYPE@", "")


class RecordingService:
    """notification_service.py on a bus; `calls()` reads what it recorded."""

    def __init__(self, bus, folder):
        self.bus = bus
        self.record = folder / "notifications.jsonl"
        self.process = subprocess.Popen(["/usr/bin/python3", str(SERVICE), str(self.record)],
                                        env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address})
        if not self.wait_for(lambda lines: any(line.get("ready") for line in lines), 15):
            raise AssertionError("the recording notification service did not start")

    def lines(self):
        if not self.record.exists():
            return []
        return [json.loads(line) for line in self.record.read_text().splitlines() if line.strip()]

    def calls(self, name):
        return [line for line in self.lines() if line.get("call") == name]

    def wait_for(self, predicate, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate(self.lines()):
                return True
            time.sleep(0.1)
        return predicate(self.lines())

    def invoke(self, notice_id, key):
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                        "--object-path", "/org/freedesktop/Notifications",
                        "--method", "com.tarn.halvo.TestControl.Invoke", str(notice_id), key],
                       env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": self.bus.address}, check=True,
                       stdout=subprocess.DEVNULL)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def page(mode):
    return (FIXTURES / "notifications.html").read_text().replace(
        '<script src="/probe.js"></script>',
        f'<script src="/probe.js"></script><script>window.testMode = {json.dumps(mode)};</script>', 1)


def resident_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


class Gate:
    """Answers the page's /go?step=... with "go" once the test opened it."""

    def __init__(self):
        self.open = set()
        self.lock = threading.Lock()

    def __call__(self, query):
        with self.lock:
            return "go" if query.get("step", [""])[0] in self.open else "wait"

    def let(self, step):
        with self.lock:
            self.open.add(step)


class NotificationServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        home = temporary_home()
        # The program's desktop entry where the desktop looks for it: its
        # Name is the name the notices carry.
        applications = home / "data" / "applications"
        applications.mkdir(parents=True)
        (applications / f"{IDENTIFIER}.desktop").write_text(desktop_entry())
        gate = Gate()
        try:
            with VirtualDisplay() as display, SessionBus() as bus, RecordingServer(
                    PORT, CA_DIR / "server.crt", CA_DIR / "server.key",
                    pages={"/": page("service")}, routes={"/go": gate}) as server:
                cls.service = RecordingService(bus, home)
                cls.display, cls.server = display, server
                program = Program(BINARY, display.name, home,
                                  extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
                try:
                    cls.drive(program, gate)
                finally:
                    cls.exit_code, _, cls.stderr = close_and_finish(display, program)
                    cls.service.stop()
        finally:
            remove(home)

    @classmethod
    def step(cls, name, timeout=60):
        if not cls.server.wait_for(lambda s: any(r.get("step") in (name, "failed") for r in s.reports), timeout):
            raise AssertionError(f"no {name} report: {cls.server.reports}")
        report = next(r for r in cls.server.reports if r.get("step") in (name, "failed"))
        if report["step"] == "failed":
            raise AssertionError(f"the page failed: {report}")
        return report

    @classmethod
    def drive(cls, program, gate):
        cls.ready = cls.step("ready", timeout=90)
        # The engine may hand over a notification with an icon to load later
        # than one after it: wait for all of the page's first ones.
        expected = ("Greeting", "Greeting again", "To close", "Tagged, to close", "Click me", "lone", "TTTT", "x")
        cls.service.wait_for(lambda lines: all(any(line.get("summary", "").startswith(e) for line in lines)
                                               for e in expected), 30)
        cls.notified = cls.service.calls("Notify")
        cls.closed = cls.service.calls("CloseNotification")
        # Another window takes the focus; a click on the notice takes it back.
        x = cls.display.x
        other = x.screen().root.create_window(0, 0, 50, 50, 0, x.screen().root_depth)
        other.map()
        x.sync()
        time.sleep(0.3)
        other.set_input_focus(X.RevertToParent, X.CurrentTime)
        x.sync()
        cls.focus_before = x.get_input_focus().focus
        cls.other = other
        click = [n for n in cls.notified if n["summary"] == "Click me"]
        cls.clicked = None
        if click:
            cls.service.invoke(click[0]["id"], "default")
            cls.clicked = cls.step("clicked", timeout=20)
            time.sleep(0.3)
        cls.focus_after = x.get_input_focus().focus
        cls.main_window = cls.display.wait_for_window()
        cls.focus_chain = cls.ancestors(cls.focus_after)
        # Permission asked for in answer to real clicks: on the frame of
        # another origin (at the page's top left), then beside it.
        cls.display.click(cls.main_window, 30, 30)
        cls.stranger_asked = cls.step("stranger-asked", timeout=20)
        cls.display.click(cls.main_window, 600, 500)
        cls.asked = cls.step("asked", timeout=20)
        # A thousand notifications in a loop, twice; the second thousand
        # must not grow the program's memory as the first may have.
        pid = program.process.pid
        cls.rss = []
        cls.burst_counts = []
        for round in (1, 2):
            gate.let(f"burst{round}")
            cls.step(f"burst{round}")
            prefix = f"burst {round} "
            cls.service.wait_for(lambda lines: len([n for n in lines if n.get("summary", "").startswith(prefix)])
                                 >= 1000, 60)
            time.sleep(1)
            cls.burst_counts.append(len([n for n in cls.service.calls("Notify") if n["summary"].startswith(prefix)]))
            cls.rss.append(resident_kib(pid))
        notified = cls.service.calls("Notify")
        closed = {c["id"] for c in cls.service.calls("CloseNotification")}
        cls.open_at_end = len([n for n in notified if n["id"] not in closed])
        cls.alive = program.process.poll() is None

    @classmethod
    def ancestors(cls, window):
        """The window's id and those of its parents below the root."""
        root = cls.display.x.screen().root.id
        ids = []
        while window and window.id != root and window.id not in ids:
            ids.append(window.id)
            window = window.query_tree().parent
        return ids

    def notice(self, summary):
        found = [n for n in self.notified if n["summary"] == summary]
        self.assertEqual(len(found), 1, [n["summary"][:40] for n in self.notified])
        return found[0]

    def test_front_end_is_granted_from_the_start(self):
        self.assertEqual(self.ready["initial"], "granted")
        self.assertTrue(self.ready["isNative"])
        # Asking again (the engine asks the program even so) keeps it.
        self.assertEqual(self.asked, {"step": "asked", "requested": "granted", "permission": "granted"})

    def test_the_notice_carries_the_programs_name_and_icon_and_the_pages_text(self):
        first = self.notice("Greeting")
        self.assertEqual(first["app_name"], "Halvo Connect")
        self.assertEqual(first["app_icon"], IDENTIFIER)
        self.assertEqual(first["hints"].get("desktop-entry"), IDENTIFIER)
        self.assertEqual(first["body"], "Hello from the page")
        self.assertEqual(first["replaces_id"], 0)
        self.assertEqual(first["actions"], ["default", "Open"])

    def test_a_tag_replaces_the_earlier_notice(self):
        first, second = self.notice("Greeting"), self.notice("Greeting again")
        self.assertEqual(second["replaces_id"], first["id"])
        self.assertEqual(second["id"], first["id"])
        # Replaced, not closed.
        self.assertNotIn(first["id"], [c["id"] for c in self.closed])

    def test_the_pages_close_closes_the_notice(self):
        closing, tagged = self.notice("To close"), self.notice("Tagged, to close")
        self.assertEqual(sorted(c["id"] for c in self.closed), sorted([closing["id"], tagged["id"]]))
        self.assertIn(["closing", "close"], self.ready["events"])
        self.assertIn(["taggedClosing", "close"], self.ready["events"])

    def test_a_click_focuses_the_window_and_reaches_the_page(self):
        self.assertIsNotNone(self.clicked, "the page's click handler did not run")
        self.assertEqual(self.focus_before.id, self.other.id)
        self.assertNotEqual(self.focus_after.id, self.other.id)
        # GTK gives the focus to the top-level window (or a child of it).
        self.assertIn(self.main_window.id, self.focus_chain)

    def test_hostile_text_is_bounded_and_valid(self):
        huge = [n for n in self.notified if n["summary"].startswith("TTTT")]
        self.assertEqual(len(huge), 1)
        self.assertLessEqual(len(huge[0]["summary"].encode()), 1024)
        self.assertLessEqual(len(huge[0]["body"].encode()), 16 * 1024)
        self.assertEqual(huge[0]["app_icon"], IDENTIFIER)
        lone = self.notice("lone \ufffd high")
        self.assertEqual(lone["body"], "lone \ufffd low")

    def test_a_stranger_frame_is_denied_and_reaches_nothing(self):
        # The engine reports "default" for an origin it has no decision
        # for, and answers a request from a frame of another origin "denied"
        # itself, with or without the user's click.
        stranger = self.ready["stranger"]
        self.assertEqual(stranger, {"permission": "default", "requested": "denied", "after": "default",
                                    "events": ["error"]})
        self.assertEqual(self.stranger_asked, {"step": "stranger-asked", "requested": "denied",
                                               "permission": "default", "lateEvents": ["error"]})
        self.assertFalse([n for n in self.service.calls("Notify") if n["summary"].startswith("Stranger")])

    def test_a_burst_of_a_thousand_keeps_the_program_responsive_and_bounded(self):
        self.assertTrue(self.alive)
        self.assertEqual(self.burst_counts, [1000, 1000])
        # The program keeps at most 256 of a page's notices; the oldest are
        # closed as new ones come.
        self.assertLessEqual(self.open_at_end, 256)
        # AddressSanitizer keeps freed memory in its quarantine (256 MiB by
        # default) before reusing it, so a sanitizer build grows by up to that.
        first, second = self.rss
        bound = 300 * 1024 if "ASAN_OPTIONS" in os.environ else 16 * 1024
        self.assertLess(second - first, bound, self.rss)

    def test_the_program_exits_cleanly(self):
        self.assertEqual(self.exit_code, 0, self.stderr)


class UnreachableServiceTest(unittest.TestCase):
    """No service on the bus, or no bus at all: `error`, and nothing crashes."""

    def run_without_service(self, bus_address):
        home = temporary_home()
        try:
            with VirtualDisplay() as display, RecordingServer(
                    PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages={"/": page("missing")}) as server:
                program = Program(BINARY, display.name, home, extra_env={"DBUS_SESSION_BUS_ADDRESS": bus_address})
                try:
                    found = server.wait_for(lambda s: any(r.get("step") == "missing" for r in s.reports), 90)
                    report = next((r for r in server.reports if r.get("step") == "missing"), None)
                    alive = program.process.poll() is None
                finally:
                    exit_code, _, stderr = close_and_finish(display, program)
        finally:
            remove(home)
        self.assertTrue(found, stderr)
        self.assertEqual(report["initial"], "granted")
        self.assertIn(["first", "error"], report["events"])
        self.assertIn(["second", "error"], report["events"])
        self.assertTrue(alive)
        self.assertEqual(exit_code, 0, stderr)
        return report

    def test_no_service_on_the_bus(self):
        with SessionBus() as bus:
            self.run_without_service(bus.address)

    def test_no_bus_at_all(self):
        self.run_without_service("unix:path=/nonexistent/halvo-no-bus")


if __name__ == "__main__":
    unittest.main()

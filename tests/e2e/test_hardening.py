"""The program tried as an attacker and an unlucky user would: hostile
messages and frames, answers that arrive after their page has gone, many
calls at once, a front-end that is down at start, and a page process that
dies. In the program built for a local https front-end, in WebKitGTK under
Xvfb."""
import json
import os
import pathlib
import signal
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, close_and_finish, process_tree, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

OTHER_PORT = PORT + 2
CERT = (CA_DIR / "server.crt", CA_DIR / "server.key")
GREETING = "Hello, {}! You've been greeted from C++!"
DEPTH_ERROR = "recursion limit exceeded: JSON nested deeper than 512 levels"
# Calls in flight at once on each wire; the sanitizer build is several
# times slower, so it may ask for fewer.
IN_FLIGHT = int(os.environ.get("HALVO_E2E_IN_FLIGHT", "10000"))


def fixture(name, **settings):
    """A fixture page, after a script that gives it window.testSettings."""
    prelude = f"<script>window.testSettings = {json.dumps(settings)};</script>\n" if settings else ""
    return prelude + (FIXTURES / name).read_text()


def web_processes(root_pid):
    """The pids of the page processes the program started (at any depth)."""
    def command(pid):
        try:
            return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            return ""
    return [pid for pid in process_tree(root_pid)[1:] if command(pid).startswith("WebKitWebProces")]


class HostilePageTest(unittest.TestCase):
    """Junk on the message wire, a cross-origin frame that knows the key,
    deep nesting and many calls at once, all in one run of the program."""

    @classmethod
    def setUpClass(cls):
        home = temporary_home()
        frame_url = f"https://localhost:{OTHER_PORT}/frame.html"
        page = fixture("hostile.html", frame=frame_url, inflight=IN_FLIGHT)
        with VirtualDisplay() as display, \
                RecordingServer(PORT, *CERT, pages={"/": page}) as front_end, \
                RecordingServer(OTHER_PORT, *CERT, pages={"/frame.html": fixture("frame.html")}) as other:
            program = Program(BINARY, display.name, home)
            cls.report = front_end.wait_for_reports(1, timeout=360)
            cls.phases = [path for _, path, _ in front_end.requests if path.startswith("/phase?")]
            cls.frame = other.wait_for_reports(1, timeout=5)
            cls.alive = program.process.poll() is None
            cls.exit_code, _, cls.stderr = close_and_finish(display, program)
        remove(home)

    def setUp(self):
        self.assertIsNotNone(self.report, f"the page sent no report after {self.phases}; "
                                          f"stderr:\n{self.stderr[-3000:]}")

    def test_junk_messages_leave_the_program_running(self):
        self.assertEqual(self.report["first"], {"ok": True, "value": GREETING.format("first")})
        self.assertEqual(self.report["afterJunk"], {"ok": True, "value": GREETING.format("after junk")})
        self.assertEqual(self.report["last"], {"ok": True, "value": GREETING.format("last")})
        self.assertTrue(self.alive)
        self.assertEqual(self.exit_code, 0, self.stderr[-3000:])
        # Each bad text is reported on the page's console, in words (texts
        # that are not strings are refused before they leave the page).
        errors = self.report["consoleErrors"]
        self.assertEqual(len(errors), 5, errors)
        self.assertIn("syntax error", errors[0])
        self.assertIn("\N{REPLACEMENT CHARACTER}", errors[0], "invalid text is replaced, not dropped")
        self.assertIn(DEPTH_ERROR, errors)
        self.assertIn("missing field `callback`", errors)

    def test_a_cross_origin_frame_cannot_reach_the_message_wire(self):
        self.assertIsNotNone(self.frame, "the frame sent no report")
        self.assertEqual({k: self.frame[k] for k in ("hasIpc", "hasHandler", "hasInternals")},
                         {"hasIpc": False, "hasHandler": False, "hasInternals": False})
        self.assertEqual(self.frame["parentDispatch"], "SecurityError")
        # Its marked posts to the page were not taken for the page's own.
        self.assertEqual(self.report["framedCallbacksRan"], [])
        self.assertEqual(self.report["pageHeardFromFrame"], 4)
        # On the scheme wire it is judged by its own origin.
        self.assertEqual(self.frame["scheme"], {"status": 200, "shellResponse": "error",
                                                "body": '"Command greet not allowed by ACL"'})
        # So are the event commands: it can neither listen nor emit to the
        # page's listeners.
        for command in ("listen", "emit", "emit_to"):
            self.assertEqual(self.frame["events"][command],
                             {"shellResponse": "error",
                              "body": f'"Command plugin:event|{command} not allowed by ACL"'}, command)
        self.assertEqual(self.report["frameEventsHeard"], [])
        # Nor can it take the links that came for the front-end.
        self.assertEqual(self.frame["links"], {"shellResponse": "error",
                                               "body": '"Command plugin:links|take_pending not allowed by ACL"'})

    def test_the_pages_own_listeners_never_see_the_wires_messages(self):
        self.assertEqual(self.report["pageHeardMarked"], 0)

    def test_deep_nesting_is_answered_with_an_error_on_both_wires(self):
        self.assertEqual(self.report["deepScheme"], {"status": 500, "text": DEPTH_ERROR})
        self.assertEqual(self.report["deepMessage"], [["error", DEPTH_ERROR]])

    def test_identifiers_drawn_twice_still_give_each_call_its_own_answer(self):
        self.assertEqual(self.report["repeatedIds"], 50)

    def test_every_call_in_flight_is_answered(self):
        for wire in ("schemeInFlight", "messageInFlight"):
            with self.subTest(wire):
                self.assertEqual(self.report[wire], {"count": IN_FLIGHT, "right": IN_FLIGHT})


class LateReplyTest(unittest.TestCase):
    """Answers that arrive after their page was replaced by a page of
    another origin reach nobody, and leave nothing for it to collect."""

    def test_a_late_reply_after_navigation_reaches_nobody(self):
        home = temporary_home()
        self.addCleanup(remove, home)
        next_page = f"https://localhost:{OTHER_PORT}/late_next.html"
        page = fixture("late.html", next=next_page, after_ms=2500)
        with VirtualDisplay() as display, \
                RecordingServer(PORT, *CERT, pages={"/": page}) as front_end, \
                RecordingServer(OTHER_PORT, *CERT, pages={"/late_next.html": fixture("late_next.html")}) as other:
            program = Program(BINARY, display.name, home)
            started = front_end.wait_for_reports(1, timeout=60)
            report = other.wait_for_reports(1, timeout=60)
            code, _, stderr = close_and_finish(display, program)
        self.assertIsNotNone(started, stderr[-3000:])
        self.assertIsNotNone(report, stderr[-3000:])
        self.assertTrue(report["href"].startswith(next_page))
        self.assertEqual(report["looked"], [], "an answer of the old page was run in the new one")
        self.assertEqual(report["warnings"], [])
        self.assertEqual(report["fetched"], [{"error": "data not found"}] * 8)
        self.assertEqual(code, 0, stderr[-3000:])


class RecoveryTest(unittest.TestCase):
    def setUp(self):
        self.display = VirtualDisplay().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.home = temporary_home()
        self.addCleanup(remove, self.home)
        self.page = '<!doctype html><script>fetch("/report", {method: "POST", body: JSON.stringify(' \
                    '{loaded: Date.now(), isShell: window.isShell})});</script>'

    def close(self, program):
        window = self.display.wait_for_window()
        self.assertIsNotNone(window)
        self.display.close_window(window)
        code, _, stderr = program.finish()
        self.assertEqual(code, 0, stderr[-3000:])

    def test_a_front_end_that_is_down_at_start_loads_by_itself_once_it_is_up(self):
        program = Program(BINARY, self.display.name, self.home)
        self.addCleanup(lambda: program.process.poll() is None and program.process.kill())
        # Nothing listens yet: the window stays, showing the program's own page.
        self.assertIsNotNone(self.display.wait_for_window(timeout=30))
        time.sleep(3)
        self.assertIsNone(program.process.poll(), "the program ended while the front-end was down")
        with RecordingServer(PORT, *CERT, pages={"/": self.page}) as server:
            report = server.wait_for_reports(1, timeout=45)
            self.assertIsNotNone(report, "the front-end was not tried again")
            self.assertTrue(report["isShell"])
            self.close(program)

    def test_the_page_comes_back_after_its_process_is_killed_but_not_in_a_loop(self):
        with RecordingServer(PORT, *CERT, pages={"/": self.page}) as server:
            program = Program(BINARY, self.display.name, self.home)
            self.addCleanup(lambda: program.process.poll() is None and program.process.kill())
            self.assertIsNotNone(server.wait_for_reports(1, timeout=60))
            victims = web_processes(program.process.pid)
            self.assertTrue(victims, "no page process found")
            for pid in victims:
                os.kill(pid, signal.SIGKILL)
            self.assertIsNotNone(server.wait_for_reports(2, timeout=60), "the page did not come back")
            # Killed again at once: the program's own page waits for Retry.
            for pid in web_processes(program.process.pid):
                os.kill(pid, signal.SIGKILL)
            self.assertIsNone(server.wait_for_reports(3, timeout=6), "reloaded in a loop")
            self.assertIsNone(program.process.poll())
            self.close(program)


if __name__ == "__main__":
    unittest.main()

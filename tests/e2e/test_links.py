"""One instance per user and links of the program's scheme, in the real
program on a private session bus: a start with a link shows the front-end,
which takes the link once it is ready; a second start hands its links to
the running program and ends with exit code 0, opening no window, while
the running program's window comes to the front and the page hears each
link as an event; arguments that are no links of the program's are
ignored, however many and however long."""
import contextlib
import os
import pathlib
import sys
import time
import unittest

from Xlib import X, protocol

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import (TITLE, Program, SessionBus, VirtualDisplay, close_and_finish, remove,  # noqa: E402
                     resident_kib, temporary_home, wait_until)
from https_server import FIXTURES, RecordingServer  # noqa: E402
from stub_wm import StubWindowManager  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

SCHEME = os.environ.get("HALVO_E2E_URL_SCHEME", "")


@contextlib.contextmanager
def scene(pages, window_manager=False):
    """What a class's starts share: a home, a private session bus, a display
    (with the stub window manager when asked) and the front-end's server.
    Yields (home, the programs' environment, display, server)."""
    home = temporary_home()
    try:
        with SessionBus() as bus, VirtualDisplay() as display, contextlib.ExitStack() as stack:
            if window_manager:
                stack.enter_context(StubWindowManager(display.name))
            with RecordingServer(PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages=pages) as server:
                yield home, {"DBUS_SESSION_BUS_ADDRESS": bus.address}, display, server
    finally:
        remove(home)


@unittest.skipUnless(SCHEME, "the program is built without a URL scheme (HALVO_URL_SCHEME)")
class LinksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with scene({"/": (FIXTURES / "links.html").read_text()}, window_manager=True) as (home, env, display, server):
            cls.display, cls.server = display, server
            program = Program(BINARY, display.name, home, args=[f"{SCHEME}://cold/start?code=1"], extra_env=env)
            try:
                cls.drive(home, env)
            finally:
                cls.exit_code, _, cls.stderr = close_and_finish(display, program)

    @classmethod
    def later_start(cls, home, env, args):
        later = Program(BINARY, cls.display.name, home, args=args, extra_env=env)
        return later.finish(timeout=30)

    @classmethod
    def drive(cls, home, env):
        ready = cls.server.wait_for(lambda s: any(r.get("step") == "ready" for r in s.reports), 90)
        cls.ready = next((r for r in cls.server.reports if r.get("step") == "ready"), None) if ready else None
        cls.window = cls.display.wait_for_window()
        # Minimized, as a taskbar does it, and the keyboard focus elsewhere,
        # as when the user works in another program.
        cls.minimize(cls.window)
        cls.minimized = wait_until(lambda: cls.window.get_attributes().map_state == X.IsUnmapped, 10)
        cls.display.x.set_input_focus(X.NONE, X.RevertToNone, X.CurrentTime)
        cls.display.x.sync()

        cls.second = cls.later_start(home, env, [f"{SCHEME}://second/one", "--not-a-link",
                                                 f"https://example.com/", f"{SCHEME}://second/two"])
        cls.server.wait_for(lambda s: len([r for r in s.reports if r.get("step") == "open-url"]) >= 2, 20)
        cls.shown_again = wait_until(lambda: cls.window.get_attributes().map_state == X.IsViewable, 10)
        time.sleep(0.5)
        focus = cls.display.x.get_input_focus().focus
        cls.focused = focus not in (X.NONE, X.PointerRoot) and cls.top_level(focus) == cls.window.id
        cls.windows_after_second = len(cls.display.windows_titled(TITLE))

        # Hostile arguments: many, long, of other schemes, not UTF-8.
        junk = [f"{SCHEME}://x/" + "a" * (128 * 1024 - 20)] * 8 + [f"{SCHEME}://x/".encode() + b"\xff\xfe",
                f"{SCHEME}://line\nbreak", "javascript:alert(1)"] + ["x" * 10] * 10_000
        cls.third = cls.later_start(home, env, junk + [f"{SCHEME}://third"])
        cls.server.wait_for(lambda s: any(r.get("url") == f"{SCHEME}://third" for r in s.reports), 20)
        # Ten thousand links in one start, all for the front-end.
        cls.many = cls.later_start(home, env, [f"{SCHEME}://many/{n}" for n in range(9_999)] + [f"{SCHEME}://many/last"])
        cls.server.wait_for(lambda s: any(r.get("step") == "many" for r in s.reports), 60)
        cls.many_report = next((r for r in cls.server.reports if r.get("step") == "many"), None)
        heard = sorted((r for r in cls.server.reports if r.get("step") == "open-url"), key=lambda r: r["order"])
        cls.opened = [r["url"] for r in heard]

    @classmethod
    def minimize(cls, window):
        """The request a taskbar's minimize sends (WM_CHANGE_STATE, IconicState)."""
        x = cls.display.x
        x.screen().root.send_event(
            protocol.event.ClientMessage(window=window, client_type=x.intern_atom("WM_CHANGE_STATE"),
                                         data=(32, [3, 0, 0, 0, 0])),
            event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        x.sync()

    @classmethod
    def top_level(cls, window):
        root = cls.display.x.screen().root
        while True:
            tree = window.query_tree()
            if tree.parent == root or tree.parent == 0:
                return window.id
            window = tree.parent

    def test_a_start_with_a_link_hands_it_to_the_front_end_once_it_is_ready(self):
        self.assertIsNotNone(self.ready, "the front-end never got ready")
        self.assertEqual(self.ready.get("pending"), [f"{SCHEME}://cold/start?code=1"], self.ready)
        self.assertEqual(self.ready.get("again"), [])

    def test_a_second_start_hands_its_links_over_and_ends(self):
        code, _, err = self.second
        self.assertEqual(code, 0, err[-2000:])
        self.assertEqual(self.windows_after_second, 1)
        self.assertEqual(self.opened[:2], [f"{SCHEME}://second/one", f"{SCHEME}://second/two"])

    def test_the_running_window_comes_to_the_front(self):
        self.assertTrue(self.minimized, "the window was never minimized")
        self.assertTrue(self.shown_again, "the minimized window was not shown again")
        self.assertTrue(self.focused)

    def test_arguments_that_are_no_links_are_ignored(self):
        code, _, _ = self.third
        self.assertEqual(code, 0)
        self.assertEqual(self.opened[2:], [f"{SCHEME}://third"])
        self.assertIn("ignoring an argument that is no link of the program's", self.stderr)
        # Ten lines of a start, then one for the rest of its 10,011.
        self.assertIn("ignoring 10001 more arguments", self.stderr)
        self.assertNotIn("--not-a-link", self.stderr)

    def test_ten_thousand_links_in_one_start_all_reach_the_page(self):
        code, _, err = self.many
        self.assertEqual(code, 0, err[-2000:])
        self.assertEqual(self.many_report, {"step": "many", "count": 10_000})

    def test_the_program_ends_cleanly(self):
        self.assertEqual(self.exit_code, 0, self.stderr[-3000:])


@unittest.skipUnless(SCHEME, "the program is built without a URL scheme (HALVO_URL_SCHEME)")
class SimultaneousStartsTest(unittest.TestCase):
    """Two starts at once (a double click on a link, say): one of them runs,
    the other hands its link over while the first is still starting."""

    @classmethod
    def setUpClass(cls):
        cls.links = [f"{SCHEME}://together/one", f"{SCHEME}://together/two"]
        with scene({"/": (FIXTURES / "links.html").read_text()}) as (home, env, display, server):
            starts = [Program(BINARY, display.name, home, args=[link], extra_env=env) for link in cls.links]
            server.wait_for(lambda s: any(r.get("step") == "ready" for r in s.reports), 90)
            # The start that handed over ends by itself; the other runs on.
            wait_until(lambda: any(p.process.poll() is not None for p in starts), 30)
            ended = [p for p in starts if p.process.poll() is not None]
            running = [p for p in starts if p.process.poll() is None]
            cls.ended_codes = [p.finish()[0] for p in ended]
            server.wait_for(lambda s: len(cls.received(s.reports)) >= 2, 20)
            time.sleep(0.5)
            cls.windows = len(display.windows_titled(TITLE))
            cls.reports = list(server.reports)
            cls.running_codes = [close_and_finish(display, p)[0] for p in running]

    @staticmethod
    def received(reports):
        links = []
        for report in reports:
            if report.get("step") == "ready":
                links += report.get("pending") or []
            elif report.get("step") == "open-url":
                links.append(report["url"])
        return links

    def test_one_runs_and_the_other_hands_its_link_over(self):
        self.assertEqual(self.ended_codes, [0])
        self.assertEqual(len(self.running_codes), 1)
        self.assertEqual(self.windows, 1)
        self.assertEqual(sorted(self.received(self.reports)), sorted(self.links), self.reports)
        self.assertEqual(self.running_codes, [0])


FRONT_THEN_AWAY = """<!doctype html><meta charset="utf-8"><title>front</title>
<script>
const report = (data) => fetch("/report", { method: "POST", body: JSON.stringify(data) });
(async () => {
  await window.__SHELL__.links.onOpenUrl((url) => report({ step: "open-url", url }));
  const pending = await window.__SHELL__.links.takePending();
  const back = location.search.includes("back");
  await report({ step: back ? "back" : "ready", pending });
  if (!back) {
    location.href = "https://127.0.0.1:__PORT__/away";
    return;
  }
  // Once the test has read the program's memory: many calls in a row, then
  // calls with arguments the command does not take.
  while (!(await fetch("/go-calls", { cache: "no-store" })).ok) await new Promise((r) => setTimeout(r, 100));
  let taken = 0;
  for (let i = 0; i < 10000; i++) taken += (await window.__SHELL__.links.takePending()).length;
  const hostile = [{ pad: "\\udc00".repeat(100000) }, JSON.parse("[".repeat(5000) + "]".repeat(5000)), "x".repeat(1 << 20)];
  const answers = [];
  for (const args of hostile) {
    answers.push(await window.__SHELL_INTERNALS__.invoke("plugin:links|take_pending", args)
      .then((value) => ({ ok: value }), (error) => ({ error: String(error).slice(0, 200) })));
  }
  report({ step: "calls", taken, answers, after: await window.__SHELL__.links.takePending() });
})().catch((error) => report({ step: "error", error: String(error) }));
</script>"""
AWAY = """<!doctype html><meta charset="utf-8"><title>away</title>
<script>
const report = (data) => fetch("/report", { method: "POST", body: JSON.stringify(data) });
(async () => {
  let took;
  try {
    took = await window.__SHELL_INTERNALS__.invoke("plugin:links|take_pending", {});
  } catch (error) {
    took = "refused: " + error;
  }
  await report({ step: "away", took });
  while (!(await fetch("/back-now", { cache: "no-store" })).ok) await new Promise((r) => setTimeout(r, 100));
  location.href = "https://localhost:__PORT__/?back";
})();
</script>"""


@unittest.skipUnless(SCHEME, "the program is built without a URL scheme (HALVO_URL_SCHEME)")
class LinkWhileAnotherOriginShowsTest(unittest.TestCase):
    """A link that comes while the main window shows a page of another
    origin is neither sent there nor taken by it: it waits until the
    front-end is back and takes it."""

    @classmethod
    def setUpClass(cls):
        pages = {"/": FRONT_THEN_AWAY.replace("__PORT__", str(PORT)), "/away": AWAY.replace("__PORT__", str(PORT))}
        cls.link = f"{SCHEME}://while/away?code=secret"
        with scene(pages) as (home, env, display, server):
            program = Program(BINARY, display.name, home, extra_env=env)
            away = server.wait_for(lambda s: any(r.get("step") == "away" for r in s.reports), 90)
            cls.later = Program(BINARY, display.name, home, args=[cls.link], extra_env=env).finish(30)
            time.sleep(1)
            cls.reports_while_away = list(server.reports)
            server.pages["/back-now"] = "back"
            server.wait_for(lambda s: any(r.get("step") == "back" for r in s.reports), 30)
            time.sleep(1)
            cls.memory_before = resident_kib([program.process.pid])
            server.pages["/go-calls"] = "go"
            server.wait_for(lambda s: any(r.get("step") in ("calls", "error") for r in s.reports), 120)
            cls.memory_after = resident_kib([program.process.pid])
            cls.reports = list(server.reports)
            cls.away_seen = away
            cls.exit_code, _, cls.stderr = close_and_finish(display, program)

    def report(self, step):
        return next((r for r in self.reports if r.get("step") == step), None)

    def test_the_other_origin_may_not_take_links(self):
        self.assertTrue(self.away_seen, self.reports)
        self.assertIn("not allowed", str(self.report("away")["took"]))

    def test_many_calls_and_hostile_arguments_are_answered(self):
        calls = self.report("calls")
        self.assertIsNotNone(calls, self.reports)
        self.assertEqual(calls["taken"], 0)
        # Arguments it does not take are ignored or refused, never fatal.
        self.assertEqual(len(calls["answers"]), 3)
        for answer in calls["answers"]:
            self.assertTrue(answer.get("ok") == [] or "error" in answer, answer)
        self.assertEqual(calls["after"], [])

    # AddressSanitizer keeps freed memory in quarantine (up to 256 MiB), so
    # the bound means nothing there.
    @unittest.skipIf("ASAN_OPTIONS" in os.environ, "memory figures under AddressSanitizer include its quarantine")
    def test_many_calls_leave_memory_flat(self):
        self.assertIsNotNone(self.report("calls"), self.reports)
        before, after = sum(self.memory_before.values()), sum(self.memory_after.values())
        self.assertLess(after - before, 32 * 1024, (self.memory_before, self.memory_after))

    def test_the_link_waits_for_the_front_end(self):
        self.assertEqual(self.later[0], 0, self.later[2][-2000:])
        self.assertFalse([r for r in self.reports_while_away if r.get("step") == "open-url"])
        self.assertEqual(self.report("back"), {"step": "back", "pending": [self.link]}, self.reports)
        self.assertFalse([r for r in self.reports if r.get("step") == "open-url"])
        self.assertEqual(self.exit_code, 0, self.stderr[-2000:])


if __name__ == "__main__":
    unittest.main()

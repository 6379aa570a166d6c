"""Windows a page opens with window.open(), in the real program: a sign-in
pop-up of another origin that hands its result back through
window.opener and closes itself, sized by the page's features and titled
by its page; a pop-up that opens one of its own; no bridge in any pop-up,
whatever its origin; the engine's user-gesture rule and the program's cap
of 20 open pop-ups for a main window and every pop-up it led to; a mailto:
address handed to the desktop; and the pop-ups closing with the main
window."""
import pathlib
import sys
import time
import unittest

import Xlib.error
from Xlib import X

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import (Program, VirtualDisplay, close_and_finish, process_tree, remove,  # noqa: E402
                     resident_kib, temporary_home)
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_opener import install_recorder  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

MAX_POPUPS = 20


class PopupWindowsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        home = temporary_home()
        cls.opened_file = install_recorder(home)
        pages = {"/": (FIXTURES / "popup_main.html").read_text()}
        try:
            with VirtualDisplay() as display, RecordingServer(
                    PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages=pages) as server:
                cls.display, cls.server = display, server
                program = Program(BINARY, display.name, home)
                cls.program = program
                try:
                    cls.drive()
                finally:
                    cls.exit_code, _, cls.stderr = close_and_finish(display, program)
                cls.opened = cls.opened_file.read_text() if cls.opened_file.exists() else ""
        finally:
            remove(home)

    @classmethod
    def step(cls, name, timeout=30, count=1):
        found = cls.server.wait_for(lambda s: len([r for r in s.reports if r.get("step") == name]) >= count,
                                    timeout)
        if not found:
            raise AssertionError(f"no {name} report: {cls.server.reports}")
        return [r for r in cls.server.reports if r.get("step") == name][count - 1]

    @classmethod
    def click_main_window(cls):
        # Near the main window's corner, away from the pop-ups the window
        # manager-less display centres on the screen.
        cls.click(cls.display.wait_for_window(), 12, 12)

    @classmethod
    def click(cls, window, x, y):
        cls.display.click(window, x, y)

    @classmethod
    def viewable_windows(cls, title):
        def viewable(window):
            try:
                return window.get_attributes().map_state == X.IsViewable
            except Xlib.error.XError:  # the window went away while we looked
                return False
        return [w for w in cls.display.windows_titled(title) if viewable(w)]

    @classmethod
    def resident_memory(cls):
        """Resident memory of the program and its engine's processes, in bytes."""
        return 1024 * sum(resident_kib(process_tree(cls.program.process.pid)).values())

    @classmethod
    def drive(cls):
        cls.ready = cls.step("ready", timeout=90)
        cls.click_main_window()
        cls.opened_signin = cls.step("opened")
        cls.signin = cls.step("signin")
        window = cls.display.wait_for_window("Sign in", timeout=10)
        cls.signin_geometry = cls.display.geometry(window) if window else None
        cls.message = cls.step("message")
        cls.step("signin-closed", timeout=15)
        cls.forged = [r for r in cls.server.reports if r.get("step") == "forged"]
        cls.signin_windows_after = cls.viewable_windows("Sign in")

        cls.click_main_window()
        cls.chain_opened = cls.step("chain-opened")
        cls.step("chain-ready")
        chain = cls.display.wait_for_window("Chain", timeout=10)
        cls.click(chain, 150, 100)
        cls.inner_opened = cls.step("inner-opened")
        cls.inner = cls.step("inner")
        cls.chain_heard = cls.step("chain-heard")
        deadline = time.monotonic() + 10
        while cls.viewable_windows("Chain") and time.monotonic() < deadline:
            time.sleep(0.1)
        cls.chain_left = len(cls.viewable_windows("Chain"))
        cls.inner_left = len(cls.viewable_windows("Inner"))

        rss_before = cls.resident_memory()
        cls.click_main_window()
        cls.many = cls.step("many")
        cls.idle = [cls.step("idle", count=n) for n in range(1, cls.many["count"] + 1)]
        deadline = time.monotonic() + 10
        while len(cls.viewable_windows("Idle pop-up")) < cls.many["count"] and time.monotonic() < deadline:
            time.sleep(0.1)
        cls.idle_windows = len(cls.viewable_windows("Idle pop-up"))
        cls.memory_growth = cls.resident_memory() - rss_before

        cls.click_main_window()
        cls.mailto = cls.step("mailto")
        deadline = time.monotonic() + 10
        while not (cls.opened_file.exists() and "mailto:" in cls.opened_file.read_text()) \
                and time.monotonic() < deadline:
            time.sleep(0.1)

    def test_a_script_without_the_users_gesture_opens_nothing(self):
        self.assertTrue(self.ready["withoutGesture"])
        self.assertFalse(any(r.get("query") == "?script" for r in self.server.reports if r.get("step") == "idle"))

    def test_a_sign_in_pop_up_of_another_origin_hands_its_result_back_and_closes(self):
        self.assertTrue(self.opened_signin["opened"])
        self.assertEqual(self.signin["origin"], f"https://127.0.0.1:{PORT}")
        self.assertTrue(self.signin["hasOpener"])
        self.assertEqual(self.message["origin"], f"https://127.0.0.1:{PORT}")
        self.assertEqual(self.message["data"], {"token": "signed-in"})
        self.assertTrue(self.message["fromPopup"])
        self.assertEqual(self.signin_windows_after, [])

    def test_the_pop_up_is_sized_by_the_pages_features_and_titled_by_its_page(self):
        self.assertIsNotNone(self.signin_geometry, "no window titled by the pop-up's page")
        self.assertEqual(self.signin_geometry, (400, 300))
        self.assertEqual(self.signin["size"], [400, 300])

    def test_no_pop_up_reaches_the_program_over_the_ipc_scheme(self):
        self.assertEqual(self.signin["ipcScheme"], "failed")
        self.assertEqual(self.signin["messageHandlers"], "undefined")

    def test_the_bridge_scripts_the_engine_gives_a_pop_up_reach_nothing(self):
        # The front-end hears its own event, so it would have heard the pop-up's.
        self.assertTrue(any(r.get("step") == "main-heard" for r in self.server.reports))
        self.assertEqual(self.forged, [])

    def test_a_pop_up_opens_a_pop_up_that_outlives_it(self):
        self.assertTrue(self.chain_opened["opened"])
        self.assertTrue(self.inner_opened["opened"])
        self.assertTrue(self.inner["hasOpener"])
        self.assertEqual(self.chain_heard, {"step": "chain-heard", "data": "inner-ready",
                                            "origin": f"https://127.0.0.1:{PORT}"})
        self.assertEqual((self.chain_left, self.inner_left), (0, 1))

    def test_a_main_window_and_the_pop_ups_it_led_to_have_at_most_twenty_open(self):
        # A thousand window.open calls in a loop: the pop-up opened by a
        # pop-up is still open and counts, so 19 more open and the rest get
        # null; what they cost stays that of 19 small windows.
        self.assertEqual(self.many["count"], MAX_POPUPS - 1)
        self.assertLess(self.memory_growth, 400 * 1024 * 1024)
        self.assertEqual(len(self.idle), MAX_POPUPS - 1)
        self.assertEqual(self.idle_windows, MAX_POPUPS - 1)

    def test_a_mailto_address_goes_to_the_desktop(self):
        self.assertTrue(self.mailto["isNull"])
        self.assertIn("mailto:someone@example.com?subject=hi", self.opened)

    def test_the_program_ends_cleanly_with_its_pop_ups_open(self):
        self.assertEqual(self.exit_code, 0, self.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()

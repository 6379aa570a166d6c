"""The main window comes back where it was, in the real program: its place
is written to the profile folder while it runs (so a killed program loses
nothing the user waited a second for) and when it closes; the next start
opens it there; a screen that became smaller moves and shrinks it onto the
screen; a maximized window opens maximized; a state file that is empty, cut
short, not JSON, or full of absurd numbers gives the configured window."""
import json
import pathlib
import sys
import time
import unittest

from Xlib import X, protocol

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, close_and_finish, remove, temporary_home, wait_until  # noqa: E402
from https_server import RecordingServer  # noqa: E402
from stub_wm import StubWindowManager  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

PAGE = '<!doctype html><meta charset="utf-8"><p>front-end</p>'
CONFIGURED_SIZE = (1024, 768)
MOVED = (120, 90, 900, 600)
NEAR_CORNER = (600, 500, 600, 400)
SMALL_SCREEN = "800x600x24"

HOSTILE_FILES = {
    "empty": b"",
    "cut short": b'{"x": 10, "y": 20, "wid',
    "not json": b"\xff\xfe\x00 not json \x00",
    "absurd numbers": b'{"x": -1e12, "y": 1e12, "width": 1e12, "height": -5}',
    "fractions and text": b'{"x": 0.5, "y": "0", "width": 800, "height": 600, "maximized": "yes"}',
    "not numbers": b'{"x": 0, "y": 0, "width": NaN, "height": Infinity}',
    "deep nesting": b"[" * 4000,
    "too long to be one": b'{"x": 10, "y": 10, "width": 500, "height": 400}' + b" " * (8 << 20),
}


def state_file(home):
    return home / "data" / "com.tarn.halvo-connect" / "window-state.json"


def read_state(home):
    try:
        return json.loads(state_file(home).read_text())
    except (OSError, ValueError, RecursionError):
        return None


def client_rect(display, window):
    """Where the window's client area is on the screen, and its size."""
    geometry = window.get_geometry()
    origin = window.translate_coords(display.x.screen().root, 0, 0)
    return (-origin.x, -origin.y, geometry.width, geometry.height)


def settled_rect(display, window):
    """The client rectangle once it stopped changing for half a second."""
    last, since = None, time.monotonic()
    deadline = since + 10
    while time.monotonic() < deadline:
        rect = client_rect(display, window)
        if rect != last:
            last, since = rect, time.monotonic()
        elif time.monotonic() - since >= 0.5:
            break
        time.sleep(0.05)
    return last


def move_and_resize(display, window, rect):
    """Moves and resizes the window through the X server, as a window
    manager does for the user's drag."""
    x, y, width, height = rect
    window.configure(x=x, y=y, width=width, height=height)
    display.x.sync()


def ask_window_manager(display, window, action, *states):
    """Sends the _NET_WM_STATE request a desktop's maximize button sends."""
    atom = display.x.intern_atom
    data = [action, *[atom(name) for name in states], 0, 0, 0][:5]
    display.x.screen().root.send_event(
        protocol.event.ClientMessage(window=window, client_type=atom("_NET_WM_STATE"), data=(32, data)),
        event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    display.x.sync()


def wm_states(display, window):
    prop = window.get_full_property(display.x.intern_atom("_NET_WM_STATE"), X.AnyPropertyType)
    return {display.x.get_atom_name(a) for a in prop.value} if prop else set()


class WindowMemoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = temporary_home()
        cls.codes = {}
        try:
            with RecordingServer(PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages={"/": PAGE}):
                cls.moves_and_crash()
                cls.smaller_screen()
                cls.maximized()
                cls.hostile_files()
        finally:
            remove(cls.home)

    @classmethod
    def start(cls, display, home=None):
        program = Program(BINARY, display.name, home or cls.home)
        window = display.wait_for_window(timeout=60)
        return program, window, settled_rect(display, window) if window else None

    @classmethod
    def finish(cls, name, display, program):
        code, _, err = close_and_finish(display, program)
        cls.codes[name] = (code, err[-2000:])

    @classmethod
    def moves_and_crash(cls):
        with VirtualDisplay() as display:
            program, window, cls.first_start = cls.start(display)
            move_and_resize(display, window, MOVED)
            cls.saved_while_running = wait_until(
                lambda: (s := read_state(cls.home)) and s.get("width") == MOVED[2] and s.get("x") == MOVED[0] and s, 15)
            # A crash: the program ends without closing its window.
            program.process.kill()
            program.finish()

            program, window, cls.after_crash = cls.start(display)
            # Towards the screen's far corner, then closed at once: the close
            # writes what no delayed save has yet.
            move_and_resize(display, window, NEAR_CORNER)
            wait_until(lambda: client_rect(display, window) == NEAR_CORNER, 5)
            cls.finish("after crash", display, program)
            cls.saved_at_close = read_state(cls.home)

            program, window, cls.after_close = cls.start(display)
            cls.finish("after close", display, program)

    @classmethod
    def smaller_screen(cls):
        with VirtualDisplay(SMALL_SCREEN) as display:
            program, window, cls.on_small_screen = cls.start(display)
            cls.finish("smaller screen", display, program)

    @classmethod
    def maximized(cls):
        with VirtualDisplay() as display, StubWindowManager(display.name):
            program, window, cls.before_maximizing = cls.start(display)
            ask_window_manager(display, window, 1, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
            cls.saved_maximized = wait_until(lambda: (s := read_state(cls.home)) and s.get("maximized") and s, 15)
            cls.finish("maximize", display, program)

            program, window, _ = cls.start(display)
            cls.states_after_restart = wm_states(display, window) if window else set()
            cls.finish("maximized again", display, program)

    @classmethod
    def hostile_files(cls):
        cls.hostile = {}
        with VirtualDisplay() as display:
            for name, content in HOSTILE_FILES.items():
                home = temporary_home()
                try:
                    state_file(home).parent.mkdir(parents=True)
                    state_file(home).write_bytes(content)
                    program, window, rect = cls.start(display, home)
                    code, _, err = close_and_finish(display, program)
                    cls.hostile[name] = (rect, code, err[-2000:], read_state(home))
                finally:
                    remove(home)

    def test_the_first_start_opens_the_configured_window(self):
        self.assertIsNotNone(self.first_start)
        self.assertEqual(self.first_start[2:], CONFIGURED_SIZE)

    def test_a_moved_window_is_kept_while_the_program_runs_and_comes_back_after_a_crash(self):
        self.assertEqual(self.saved_while_running,
                         {"x": MOVED[0], "y": MOVED[1], "width": MOVED[2], "height": MOVED[3],
                          "maximized": False, "fullscreen": False})
        self.assertEqual(self.after_crash, MOVED)

    def test_the_place_at_closing_comes_back_at_the_next_start(self):
        self.assertEqual(self.saved_at_close["width"], NEAR_CORNER[2], self.saved_at_close)
        self.assertEqual(self.after_close, NEAR_CORNER)

    def test_a_smaller_screen_moves_the_window_onto_it(self):
        # 600 x 400 at (600, 500) reaches off an 800 x 600 screen: moved to its
        # bottom right corner, the size kept.
        self.assertEqual(self.on_small_screen, (200, 200, 600, 400))

    def test_a_window_larger_than_the_screen_is_shrunk_to_it(self):
        # The smaller screen's run left its place; the hostile runs start
        # fresh, so this is checked with a state of its own.
        home = temporary_home()
        try:
            state_file(home).parent.mkdir(parents=True)
            state_file(home).write_text(json.dumps({"x": -3000, "y": 50, "width": 5000, "height": 4000}))
            with RecordingServer(PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages={"/": PAGE}), \
                    VirtualDisplay(SMALL_SCREEN) as display:
                program, window, rect = self.start(display, home)
                code, _, err = close_and_finish(display, program)
        finally:
            remove(home)
        self.assertEqual(rect, (0, 0, 800, 600))
        self.assertEqual(code, 0, err[-2000:])

    def test_a_maximized_window_opens_maximized_and_keeps_its_normal_size(self):
        self.assertIsNotNone(self.saved_maximized)
        self.assertEqual((self.saved_maximized["width"], self.saved_maximized["height"]),
                         self.before_maximizing[2:])
        self.assertLessEqual({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"},
                             self.states_after_restart)

    def test_a_damaged_state_file_gives_the_configured_window(self):
        for name, (rect, code, err, after) in self.hostile.items():
            with self.subTest(name):
                self.assertIsNotNone(rect, err)
                self.assertEqual(rect[2:], CONFIGURED_SIZE)
                self.assertEqual(code, 0, err)
                # The window's real place replaces what could not be used.
                self.assertEqual((after or {}).get("width"), CONFIGURED_SIZE[0], after)

    def test_every_run_ends_cleanly(self):
        for name, (code, err) in self.codes.items():
            with self.subTest(name):
                self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()

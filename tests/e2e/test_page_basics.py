"""A browser tab's basics in the real program, driven by real X input: the
Fullscreen API (the window goes full screen, Escape leaves), the desktop's
file chooser for <input type="file" multiple> and a folder chooser for
<input webkitdirectory> (the page gets the folder's files), and
window.print() opening the print dialog."""
import pathlib
import sys
import time
import unittest

import Xlib.error
from Xlib import X

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from stub_wm import StubWindowManager  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

# Where page_basics.html puts its controls, in the window.
FULLSCREEN, FILES, FOLDER, PRINT = (50, 50), (50, 170), (50, 290), (50, 410)
KEYSYMS = {"/": "slash", ".": "period", "~": "asciitilde"}


class PageBasicsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        home = temporary_home()
        pick = home / "pick"
        pick.mkdir()
        (pick / "a.txt").write_text("a")
        (pick / "b.txt").write_text("bb")
        pages = {"/": (FIXTURES / "page_basics.html").read_text()}
        try:
            with VirtualDisplay() as display, StubWindowManager(display.name) as wm, RecordingServer(
                    PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages=pages) as server:
                cls.display, cls.wm, cls.server = display, wm, server
                program = Program(BINARY, display.name, home)
                try:
                    cls.drive()
                finally:
                    cls.exit_code, _, cls.stderr = close_and_finish(display, program)
        finally:
            remove(home)

    @classmethod
    def step(cls, name, timeout=20):
        if not cls.server.wait_for(lambda s: any(r.get("step") == name for r in s.reports), timeout):
            return None
        return [r for r in cls.server.reports if r.get("step") == name][-1]

    @classmethod
    def viewable(cls, title):
        def shown(window):
            try:
                return window.get_attributes().map_state == X.IsViewable
            except Xlib.error.XError:
                return False
        return [w for w in cls.display.windows_titled(title) if shown(w)]

    @classmethod
    def wait_shown(cls, title, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if cls.viewable(title):
                return True
            time.sleep(0.1)
        return False

    @classmethod
    def type_text(cls, text):
        for ch in text:
            if ch == "~":
                cls.display.key("asciitilde", ("Shift_L",))
            else:
                cls.display.key(KEYSYMS.get(ch, ch))

    @classmethod
    def drive(cls):
        cls.ready = cls.step("ready", timeout=90)
        window = cls.display.wait_for_window()
        screen = cls.display.x.screen()
        cls.screen = (screen.width_in_pixels, screen.height_in_pixels)

        cls.display.click(window, *FULLSCREEN)
        cls.entered = cls.step("fullscreen-entered")
        cls.server.wait_for(lambda s: any(r.get("step") == "fullscreenchange" and r["full"] for r in s.reports))
        time.sleep(1)
        cls.full_geometry = cls.display.geometry(window)
        cls.display.key("Escape")
        cls.server.wait_for(lambda s: any(r.get("step") == "fullscreenchange" and not r["full"] for r in s.reports))
        time.sleep(1)
        cls.changes = [r for r in cls.server.reports if r.get("step") == "fullscreenchange"]
        cls.left_geometry = cls.display.geometry(window)

        cls.display.click(window, *FILES)
        cls.files_dialog = cls.wait_shown("Select Files")
        cls.type_text("~/pick/a.txt")
        cls.display.key("Return")
        cls.files = cls.step("files-change")

        cls.display.click(window, *FOLDER)
        cls.folder_dialog = cls.wait_shown("Select Folder")
        cls.type_text("~/pick")
        cls.display.key("Return")
        cls.folder = cls.step("folder-change")

        cls.display.click(window, *PRINT)
        cls.print_called = cls.step("print-called")
        cls.print_dialog = cls.wait_shown("Print")
        cls.display.key("Escape")
        cls.print_returned = cls.step("print-returned")

    def test_the_page_goes_full_screen_and_escape_leaves(self):
        self.assertEqual(self.entered, {"step": "fullscreen-entered", "element": True})
        asked = [(action, names) for _, action, names in self.wm.requests if "_NET_WM_STATE_FULLSCREEN" in names]
        self.assertEqual(asked, [(1, ["_NET_WM_STATE_FULLSCREEN"]), (0, ["_NET_WM_STATE_FULLSCREEN"])])
        self.assertEqual(self.full_geometry, self.screen)
        self.assertEqual([c["full"] for c in self.changes][-2:], [True, False])
        self.assertEqual(self.left_geometry, (1024, 768))

    def test_a_file_input_opens_the_desktops_file_chooser(self):
        self.assertTrue(self.files_dialog)
        self.assertEqual(self.files and self.files["files"], [["a.txt", 1]])

    def test_a_folder_input_gets_the_files_of_the_chosen_folder(self):
        self.assertTrue(self.ready["directory"])
        self.assertTrue(self.folder_dialog)
        self.assertEqual(self.folder and sorted(self.folder["files"]), [["a.txt", 1], ["b.txt", 2]])

    def test_print_opens_the_print_dialog(self):
        self.assertIsNotNone(self.print_called)
        self.assertTrue(self.print_dialog)
        self.assertIsNotNone(self.print_returned)

    def test_the_program_ends_cleanly(self):
        self.assertEqual(self.exit_code, 0, self.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()

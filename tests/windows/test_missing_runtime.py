#!/usr/bin/python3
"""The real program on a machine without the WebView2 runtime, under Wine.

It starts halvo-connect.exe in a Wine prefix of its own (so no runtime is
installed and the per-user folders are fresh) on an Xvfb display it starts
itself, waits for the error dialog, saves a screenshot of it, presses Enter
and checks that the program then ends through its fatal start-up path.

Environment: HALVO_WIN32_PROGRAM (the program), HALVO_BUILD_DIR (where the
prefix and the screenshot go).
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

from Xlib import X, XK, display as xdisplay
from Xlib.error import XError
from Xlib.ext import xtest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(REPO, "scripts", "wine-run.sh")
PROGRAM = os.environ.get("HALVO_WIN32_PROGRAM", "")
BUILD_DIR = os.environ.get("HALVO_BUILD_DIR", os.getcwd())
WORK = os.path.join(BUILD_DIR, "e2e-missing-runtime")
PREFIX = os.path.join(WORK, "wine-prefix")
SCREENSHOT = os.path.join(BUILD_DIR, "missing-runtime-dialog.png")
IDENTIFIER = "com.tarn.halvo-connect"
FATAL_TEXT = "Failed to setup app: Could not find the webview runtime, make sure it is installed"

# A fatal exit goes through the system's fail-fast service, which ends the
# process with STATUS_STACK_BUFFER_OVERRUN (0xC0000409). Wine hands a
# Windows exit code to the Unix side as its low byte: 0x09.
FAIL_FAST_STATUS = 0xC0000409
FAIL_FAST_WINE_EXIT = FAIL_FAST_STATUS & 0xFF


def start_xvfb():
    """An Xvfb on a free display; returns (process, ":N")."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        process.kill()
        raise RuntimeError("Xvfb did not report its display")
    return process, ":" + number.decode().strip()


def stop_wine_and_xvfb(display, env, xvfb):
    """Closes the test's X connection, its Wine prefix's server and its Xvfb."""
    if display:
        display.close()
    subprocess.run([WINE_RUN, "--wineserver", "-k"], env=env, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xvfb.terminate()
    xvfb.wait(timeout=30)


def window_name(display, window):
    try:
        name = window.get_full_text_property(display.intern_atom("_NET_WM_NAME"))
        if not name:
            name = window.get_wm_name()
        return name.decode() if isinstance(name, bytes) else name
    except XError:
        return None


def find_windows(display, root, title):
    """Every mapped window under root whose title is `title`."""
    found = []
    stack = [root]
    while stack:
        window = stack.pop()
        try:
            children = window.query_tree().children
        except XError:
            continue
        for child in children:
            try:
                mapped = child.get_attributes().map_state == X.IsViewable
            except XError:
                continue
            if mapped and window_name(display, child) == title:
                found.append(child)
            stack.append(child)
    return found


class MissingRuntime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not os.path.isfile(PROGRAM):
            raise unittest.SkipTest("HALVO_WIN32_PROGRAM does not name the program")
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        if os.path.exists(SCREENSHOT):
            os.remove(SCREENSHOT)
        cls.xvfb, cls.display_name = start_xvfb()
        cls.env = dict(os.environ, DISPLAY=cls.display_name, WINEPREFIX=PREFIX)
        cls.display = None
        try:
            cls.run_program()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def run_program(cls):
        # A fresh prefix: made by the runner on first use.
        for name in ("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_USER_DATA_FOLDER",
                     "WEBVIEW2_RELEASE_CHANNELS", "WEBVIEW2_CHANNEL_SEARCH_KIND",
                     "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "WEBVIEW2_USE_EDGE_VIEW"):
            cls.env.pop(name, None)
        subprocess.run([WINE_RUN, "cmd", "/c", "exit"], env=cls.env, timeout=180,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.display = xdisplay.Display(cls.display_name)
        cls.stderr_path = os.path.join(WORK, "program.stderr")
        cls.dialogs = []
        cls.dialog_title = None
        cls.screenshot_made = False
        with open(cls.stderr_path, "wb") as stderr:
            cls.program = subprocess.Popen([WINE_RUN, PROGRAM], env=cls.env, stdout=subprocess.DEVNULL,
                                           stderr=stderr, start_new_session=True)
            try:
                cls.exercise()
            finally:
                try:
                    cls.exit_status = cls.program.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    os.killpg(cls.program.pid, signal.SIGKILL)
                    cls.exit_status = None
        with open(cls.stderr_path, "rb") as stderr:
            cls.stderr = stderr.read().decode("utf-8", "replace")
        print("program exit status as Wine reports it:", cls.exit_status, file=sys.stderr)

    @classmethod
    def exercise(cls):
        """Waits for the dialog, photographs it and dismisses it with Enter."""
        root = cls.display.screen().root
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and cls.program.poll() is None:
            cls.dialogs = find_windows(cls.display, root, "Error")
            if cls.dialogs:
                break
            time.sleep(0.5)
        if not cls.dialogs:
            return
        time.sleep(1)  # let it paint
        cls.dialog_title = window_name(cls.display, cls.dialogs[0])
        cls.screenshot_made = subprocess.run(
            ["import", "-window", "root", SCREENSHOT], env=cls.env, timeout=60).returncode == 0
        enter = cls.display.keysym_to_keycode(XK.string_to_keysym("Return"))
        for _ in range(10):
            if cls.program.poll() is not None:
                return
            if not find_windows(cls.display, root, "Error"):
                return
            target = cls.dialogs[0]
            try:
                target.set_input_focus(X.RevertToParent, X.CurrentTime)
            except XError:
                pass
            cls.display.sync()
            xtest.fake_input(cls.display, X.KeyPress, enter)
            xtest.fake_input(cls.display, X.KeyRelease, enter)
            cls.display.sync()
            time.sleep(2)

    @classmethod
    def tearDownClass(cls):
        stop_wine_and_xvfb(cls.display, cls.env, cls.xvfb)

    def test_dialog_is_shown_with_its_title(self):
        self.assertTrue(self.dialogs, "no window titled Error appeared; stderr:\n" + self.stderr)
        self.assertEqual(self.dialog_title, "Error")
        self.assertTrue(self.screenshot_made and os.path.getsize(SCREENSHOT) > 0, "no screenshot")

    def test_program_ends_through_the_fatal_path_after_the_dialog(self):
        self.assertIsNotNone(self.exit_status, "the program did not end after the dialog was dismissed")
        self.assertIn(FATAL_TEXT, self.stderr)
        # The message names the main thread.
        fatal_line = next(line for line in self.stderr.splitlines() if FATAL_TEXT in line)
        self.assertIn("thread 'main'", fatal_line)
        self.assertNotEqual(self.exit_status, 0)
        self.assertEqual(self.exit_status, FAIL_FAST_WINE_EXIT,
                         "exit status %r, expected the fail-fast status 0x%X as Wine reports it (%d)"
                         % (self.exit_status, FAIL_FAST_STATUS, FAIL_FAST_WINE_EXIT))

    def test_profile_folder_is_created_before_the_runtime_test(self):
        folders = glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Local", IDENTIFIER))
        self.assertEqual(len(folders), 1, "no %s under the prefix's local application data" % IDENTIFIER)
        self.assertTrue(os.path.isdir(folders[0]))


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The program, built for a local https front-end, started for real in
WebKitGTK under Xvfb."""
import os
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import SIGABRT, TITLE, Program, VirtualDisplay, remove, temporary_home  # noqa: E402
from https_server import RecordingServer  # noqa: E402

BINARY = os.environ.get("HALVO_E2E_BINARY", "build/halvo-connect-e2e")
CA_DIR = pathlib.Path(os.environ.get("HALVO_E2E_CA_DIR", "build/e2e-ca"))
PORT = int(os.environ.get("HALVO_E2E_PORT", "17613"))
PROFILE = pathlib.Path("data") / "com.tarn.halvo-connect"


class StartupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = VirtualDisplay().__enter__()
        cls.server = RecordingServer(PORT, CA_DIR / "server.crt", CA_DIR / "server.key").__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        cls.display.__exit__(None, None, None)

    def setUp(self):
        self.home = temporary_home()
        self.addCleanup(remove, self.home)
        self.server.requests.clear()
        self.server.reports.clear()

    def start(self, *args, **env):
        return Program(BINARY, self.display.name, self.home, args, env)

    def run_until_loaded(self, program, run):
        """Waits for the page's report and the window; returns both."""
        report = self.server.wait_for_reports(run)
        window = self.display.wait_for_window()
        if report is None or window is None:
            code, _, err = program.finish(1)
            self.fail(f"the page did not load (exit {code}): {err}")
        return report, window

    def close_and_expect_exit_zero(self, program, window):
        self.display.close_window(window)
        code, _, err = program.finish()
        self.assertEqual(code, 0, err)

    def test_first_and_second_start_share_the_profile(self):
        self.assertFalse((self.home / PROFILE).exists())

        first = self.start()
        report, window = self.run_until_loaded(first, 1)
        self.assertEqual(self.display.geometry(window), (1024, 768))
        self.assertEqual((report["width"], report["height"]), (1024, 768))
        self.assertEqual(self.display.icon_sizes(window), [(32, 32)])
        # The front-end address itself, not the address + "index.html".
        self.assertEqual(self.server.requests[0][:2], ("GET", "/"))
        self.assertEqual(report["href"], f"https://localhost:{PORT}/")
        self.assertIsNone(report["previous"])
        self.assertTrue((self.home / PROFILE).is_dir())
        self.close_and_expect_exit_zero(first, window)

        # Arguments mean nothing to the program; it starts the same way.
        second = self.start("--unknown-option", "file.txt")
        report, window = self.run_until_loaded(second, 2)
        self.assertEqual(report["previous"], self.server.reports[0]["stored"])
        first_get_of_second_run = [r for r in self.server.requests if r[:2] == ("GET", "/")][1]
        self.assertIn("halvo-e2e=kept", first_get_of_second_run[2].get("Cookie", ""))
        self.close_and_expect_exit_zero(second, window)

    def test_window_is_resizable_and_not_centred(self):
        program = self.start()
        _, window = self.run_until_loaded(program, 1)
        hints = window.get_wm_normal_hints()
        # A fixed-size window carries equal minimum and maximum sizes.
        fixed = hints.min_width and hints.min_width == hints.max_width
        self.assertFalse(fixed)
        self.assertFalse(hints.flags & 4, "a centred window asks for a program position")  # PPosition
        self.close_and_expect_exit_zero(program, window)

    def test_title_bar_follows_a_dark_system_preference(self):
        settings = self.home / "config" / "gtk-3.0" / "settings.ini"
        settings.parent.mkdir(parents=True)
        settings.write_text("[Settings]\ngtk-application-prefer-dark-theme=1\n")
        program = self.start()
        _, window = self.run_until_loaded(program, 1)
        self.assertEqual(self.display.text_property(window, "_GTK_THEME_VARIANT"), "dark")
        self.close_and_expect_exit_zero(program, window)

    def test_title_bar_is_light_without_a_dark_preference(self):
        program = self.start()
        _, window = self.run_until_loaded(program, 1)
        self.assertNotEqual(self.display.text_property(window, "_GTK_THEME_VARIANT"), "dark")
        self.close_and_expect_exit_zero(program, window)


class StartupFailureTest(unittest.TestCase):
    """Start-up failures end the process through the fatal path."""

    def setUp(self):
        self.home = temporary_home()
        self.addCleanup(remove, self.home)

    def test_without_a_display(self):
        code, out, err = Program(BINARY, None, self.home).finish()
        self.assertEqual(code, SIGABRT, err)
        self.assertRegex(err, r"fatal error in thread 'main' at src/lib/run_application\.cpp:\d+: "
                              r"error while running window-shell application: failed to initialize GTK")
        self.assertEqual(out, "")

    def test_profile_folder_cannot_be_created(self):
        (self.home / "data").write_text("a file where the data folder should be")
        with VirtualDisplay() as display:
            code, _, err = Program(BINARY, display.name, self.home).finish()
            self.assertEqual(display.windows_titled(TITLE), [])
        self.assertEqual(code, SIGABRT, err)
        self.assertRegex(err, r"fatal error in thread 'main' at src/lib/run_application\.cpp:\d+: "
                              r"Failed to setup app: Not a directory \(os error 20\)")


if __name__ == "__main__":
    unittest.main()

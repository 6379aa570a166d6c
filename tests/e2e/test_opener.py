"""The opener from a real page of the program: opening URLs with the
desktop's default handlers (real .desktop files and the user's
mimeapps.list in the program's own home), its scope, revealing files, and
link clicks routed to it, in WebKitGTK under Xvfb."""
import json
import pathlib
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import TITLE, Program, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

HANDLED = ("x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto", "x-scheme-handler/tel",
           "inode/directory")


def install_recorder(home):
    """A desktop application that writes each target it is given to a file,
    made the user's default for the schemes the opener routes and for
    folders."""
    opened = home / "opened.txt"
    recorder = home / "recorder.sh"
    recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{opened}'\n")
    recorder.chmod(0o755)
    applications = home / "data" / "applications"
    applications.mkdir(parents=True)
    (applications / "halvo-recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
        f"Exec={recorder} %u\nMimeType={';'.join(HANDLED)};\n")
    config = home / "config"
    config.mkdir(parents=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"{kind}=halvo-recorder.desktop\n" for kind in HANDLED))
    return opened


class OpenerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = temporary_home()
        opened = install_recorder(cls.home)
        cls.file = cls.home / "shown.txt"
        cls.file.write_text("x")
        page = (FIXTURES / "opener.html").read_text().replace(
            "<script src=\"/probe.js\"></script>",
            f"<script>window.testSettings = {json.dumps({'file': str(cls.file)})};</script>"
            "<script src=\"/probe.js\"></script>", 1)
        landed = ('<!doctype html><script>fetch("/report", {method: "POST", '
                  'body: JSON.stringify({landed: location.href, opener: typeof window.__SHELL__.opener})})</script>')
        with VirtualDisplay() as display, RecordingServer(
                PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages={"/": page, "/landed": landed}) as server:
            program = Program(BINARY, display.name, cls.home)
            server.wait_for_reports(2, timeout=60)
            reports = list(server.reports)
            cls.report = reports[0] if reports else None
            cls.landed = reports[1] if reports and len(reports) > 1 else None
            # The handlers are started by the desktop; give the last ones time.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and len(cls.lines(opened)) < 7:
                time.sleep(0.1)
            time.sleep(0.5)
            cls.opened = cls.lines(opened)
            cls.windows = len(display.windows_titled(TITLE))
            cls.exit_code, _, cls.stderr = close_and_finish(display, program)
        remove(cls.home)
        if cls.report is None:
            raise AssertionError(f"opener.html sent no report; stderr:\n{cls.stderr}")

    @staticmethod
    def lines(path):
        return path.read_text().splitlines() if path.exists() else []

    def test_the_page_api_object(self):
        api = self.report["api"]
        self.assertEqual(api["descriptor"], [False, False, False])
        self.assertTrue(api["global"])

    def test_allowed_urls_open_with_the_users_default_handler(self):
        api = self.report["api"]
        self.assertEqual(api["openUrl"], {"ok": True, "value": "undefined"})
        self.assertEqual(api["mailto"], {"ok": True, "value": "undefined"})
        self.assertIn("https://example.test/a b?c=d#e", self.opened)
        self.assertIn("mailto:ada@example.test", self.opened)

    def test_the_scope_refuses_other_urls_programs_and_paths(self):
        api = self.report["api"]
        self.assertEqual(api["upperScheme"], {"ok": False, "error": "Not allowed to open url HTTPS://example.test/"})
        self.assertEqual(api["file"], {"ok": False, "error": "Not allowed to open url file:///etc/passwd"})
        self.assertEqual(api["program"],
                         {"ok": False, "error": "Not allowed to open url https://example.test/ with firefox"})
        self.assertEqual(api["inAppBrowser"],
                         {"ok": False, "error": "Not allowed to open url https://example.test/ with inAppBrowser"})
        self.assertEqual(api["openPath"],
                         {"ok": False, "error": "Command plugin:opener|open_path not allowed by ACL"})
        for refused in ("HTTPS://example.test/", "file:///etc/passwd", "/etc/passwd"):
            self.assertNotIn(refused, self.opened)

    def test_reveal(self):
        api = self.report["api"]
        self.assertEqual(api["revealNone"], {"ok": True, "value": None})
        self.assertEqual(api["revealMissing"], {"ok": False, "error": "path doesn't exist"})
        self.assertEqual(api["revealRoot"], {"ok": False, "error": "Path doesn't have a parent: /"})
        self.assertEqual(api["revealFile"], {"ok": True, "value": None})
        # One path as text goes as a one-element list.
        self.assertEqual(api["revealSent"], {"paths": [str(self.file)]})
        self.assertTrue(api["badPaths"]["error"].startswith("invalid args `paths` for command `reveal_item_in_dir`"),
                        api["badPaths"])
        # No file manager answers on this desktop: the folder opens instead.
        folder_uri = self.file.parent.as_uri()
        self.assertTrue(any(line.rstrip("/") in (folder_uri, str(self.file.parent)) for line in self.opened),
                        self.opened)

    def test_link_clicks_that_go_to_the_opener(self):
        clicks = self.report["clicks"]
        routed = {"blank": "https://example.test/blank?q=1#f", "ctrl": "https://example.test/same",
                  "shift": "mailto:ada@example.test", "inner": "https://example.test/wrapped",
                  "shadow": "https://example.test/shadow"}
        for name, url in routed.items():
            self.assertEqual(clicks[name], {"taken": True, "routed": [url]}, name)
        for name in ("same", "alt", "meta", "middle", "ftp", "script", "empty", "stopped"):
            self.assertEqual(clicks[name]["routed"], [], name)
        self.assertFalse(clicks["same"]["taken"])
        self.assertFalse(clicks["ftp"]["taken"])
        self.assertTrue(clicks["stopped"]["taken"], "the page's own handler had taken it")
        self.assertIn("https://example.test/blank?q=1#f", self.opened)
        # Nothing navigated while the clicks went to the opener, and no
        # window opened; the same-window link at the end navigated in place,
        # to a document that has the opener again.
        self.assertEqual(self.report["location"], f"https://localhost:{PORT}/")
        self.assertEqual(self.windows, 1)
        self.assertEqual(self.landed, {"landed": f"https://localhost:{PORT}/landed", "opener": "object"})

    def test_the_program_exits_cleanly(self):
        self.assertEqual(self.exit_code, 0, self.stderr)


if __name__ == "__main__":
    unittest.main()

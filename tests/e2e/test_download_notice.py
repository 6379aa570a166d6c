"""A saved download announced on the desktop's notification service, in
the real program: a recording service on a private session bus sees
"Download complete" with the file's name and two actions, a click on the
notice and on its "Show in folder" button each show the file's folder (no
file manager answers on that bus, so the folder opens with the user's
default for folders, a recorder); a download that was cancelled or failed
is not announced."""
import json
import pathlib
import queue
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, SessionBus, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_downloads import attachment, broken  # noqa: E402
from test_notifications import RecordingService  # noqa: E402
from test_opener import install_recorder  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402


class DownloadNoticeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = temporary_home()
        cls.opened_file = install_recorder(cls.home)
        cls.folder = cls.home / "Downloads"
        commands = queue.Queue()
        pages = {"/": (FIXTURES / "downloads.html").read_text()}
        routes = {"/next": lambda _query: json.dumps(commands.get())}
        try:
            with VirtualDisplay() as display, SessionBus() as bus, RecordingServer(
                    PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages=pages, routes=routes,
                    responders={"/attach": attachment, "/broken": broken}) as server:
                service = RecordingService(bus, cls.home)
                program = Program(BINARY, display.name, cls.home,
                                  extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
                try:
                    if not server.wait_for_reports(1, timeout=90):
                        raise AssertionError("the page did not load")
                    commands.put({"kind": "link", "href": "/broken"})
                    time.sleep(3)
                    commands.put({"kind": "link", "href": "/attach?name=report.csv"})
                    service.wait_for(lambda lines: any(l.get("call") == "Notify" for l in lines), 20)
                    cls.notices = service.calls("Notify")
                    if cls.notices:
                        service.invoke(cls.notices[0]["id"], "show-in-folder")
                        cls.wait_for_lines(1)
                        cls.after_button = cls.lines()
                        service.invoke(cls.notices[0]["id"], "default")
                        cls.wait_for_lines(2)
                    cls.opened = cls.lines()
                finally:
                    commands.put({"kind": "stop"})
                    cls.exit_code, _, cls.stderr = close_and_finish(display, program)
                    service.stop()
        finally:
            remove(cls.home)

    @classmethod
    def lines(cls):
        return cls.opened_file.read_text().splitlines() if cls.opened_file.exists() else []

    @classmethod
    def wait_for_lines(cls, count, timeout=10):
        deadline = time.monotonic() + timeout
        while len(cls.lines()) < count and time.monotonic() < deadline:
            time.sleep(0.1)

    def test_a_saved_download_alone_is_announced_with_its_name(self):
        self.assertEqual(len(self.notices), 1, self.notices)
        notice = self.notices[0]
        self.assertEqual(notice["summary"], "Download complete")
        self.assertEqual(notice["body"], "report.csv")
        self.assertEqual(notice["actions"], ["default", "Show in folder", "show-in-folder", "Show in folder"])

    def test_the_notices_click_and_button_show_the_files_folder(self):
        self.assertEqual(len(self.after_button), 1, self.after_button)
        self.assertIn(str(self.folder), self.after_button[0])
        self.assertEqual(len(self.opened), 2, self.opened)
        self.assertIn(str(self.folder), self.opened[1])

    def test_the_program_ends_cleanly(self):
        self.assertEqual(self.exit_code, 0, self.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()

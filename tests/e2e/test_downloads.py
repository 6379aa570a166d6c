"""Downloads in the real program: every way a page starts one (an
attachment, a link's download attribute, blob: and data: URLs, a type the
engine cannot show) saves into the user's download folder under a safe name
that overwrites nothing, however hostile the name the page or server
gives; a 100 MB download served slowly streams (its partial file grows, the
window's bar moves, the processes' memory stays flat) and the bar's Cancel
button, clicked for real, stops it and leaves nothing; a download whose
server hangs up midway leaves nothing either."""
import json
import os
import pathlib
import queue
import sys
import threading
import time
import unittest

from Xlib import X

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import (Program, VirtualDisplay, close_and_finish, process_tree, remove,  # noqa: E402
                     resident_kib, temporary_home, wait_until)
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_opener import install_recorder  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

PARTIAL = ".wkdownload"
BIG = 100 * 1000 * 1000
BIG_RATE = 8 * 1000 * 1000  # bytes a second
CSV = b"region,total\nnorth,12\nsouth,7\n"

# Where the rows of the window's download bar are, in the main window (1024
# pixels wide, no menu bar), one below the other from the top: a running
# row's Cancel button is at its right end, its progress bar left of it; a
# saved row's progress bar, full, is left of its two buttons; a stopped
# row has none.
ROW_HEIGHT = 42
CANCEL_X = 1024 - 36
SHOW_X = 1024 - 112
PROGRESS_LEFT, PROGRESS_RIGHT = 600, 940


def send_head(handler, length, kind, disposition=None):
    handler.send_response(200)
    handler.send_header("Content-Type", kind)
    handler.send_header("Content-Length", str(length))
    if disposition:
        handler.send_header("Content-Disposition", disposition)
    handler.end_headers()


def attachment(handler, query):
    name = query.get("name", ["report.csv"])[0]
    send_head(handler, len(CSV), "text/csv", f'attachment; filename="{name}"')
    handler.wfile.write(CSV)


def plain(handler, _query):
    send_head(handler, len(b"plain text\n"), "text/plain")
    handler.wfile.write(b"plain text\n")


def unknown_type(handler, _query):
    send_head(handler, 4096, "application/x-halvo-unknown")
    handler.wfile.write(bytes(range(256)) * 16)


def slow_big(handler, _query):
    """100 MB at about BIG_RATE, until the client goes away."""
    send_head(handler, BIG, "application/octet-stream", 'attachment; filename="big.bin"')
    block = bytes(256 * 1024)
    sent, started = 0, time.monotonic()
    try:
        while sent < BIG:
            handler.wfile.write(block[:min(len(block), BIG - sent)])
            sent += min(len(block), BIG - sent)
            ahead = sent / BIG_RATE - (time.monotonic() - started)
            if ahead > 0:
                time.sleep(ahead)
    except OSError:
        pass
    handler.close_connection = True


def broken(handler, _query):
    """Promises 4 MiB, sends 1 MiB and hangs up."""
    send_head(handler, 4 * 1024 * 1024, "application/octet-stream", 'attachment; filename="broken.bin"')
    handler.wfile.write(bytes(1024 * 1024))
    handler.wfile.flush()
    time.sleep(0.5)
    handler.close_connection = True
    handler.connection.close()


class DownloadsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = temporary_home()
        # Folders open in a recorder, the user's default for them (with no
        # file manager on a bus, a saved download's folder opens that way).
        cls.opened_file = install_recorder(cls.home)
        # The user's download folder, named by the desktop's user folders
        # file and not made yet: the program makes it.
        (cls.home / "config" / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
        cls.folder = cls.home / "Fetched"
        cls.commands = queue.Queue()
        responders = {"/attach": attachment, "/plain": plain, "/archive.xyz": unknown_type, "/big": slow_big,
                      "/broken": broken}
        pages = {"/": (FIXTURES / "downloads.html").read_text()}
        routes = {"/next": lambda _query: json.dumps(cls.commands.get())}
        try:
            with VirtualDisplay() as display, RecordingServer(
                    PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages=pages, routes=routes,
                    responders=responders) as server:
                cls.display, cls.server = display, server
                program = Program(BINARY, display.name, cls.home)
                cls.pid = program.process.pid
                try:
                    cls.drive()
                finally:
                    cls.commands.put({"kind": "stop"})
                    cls.exit_code, _, cls.stderr = close_and_finish(display, program)
        finally:
            cls.listing = sorted(p.name for p in cls.folder.iterdir()) if cls.folder.is_dir() else None
            cls.home_listing = sorted(p.name for p in cls.home.iterdir())
            remove(cls.home)

    @classmethod
    def files(cls):
        return {p.name: p for p in cls.folder.iterdir()} if cls.folder.is_dir() else {}

    @classmethod
    def download(cls, command, expect_name):
        """Starts one download and waits until `expect_name` is complete
        (there, with no partial file beside it); returns its bytes or None."""
        cls.commands.put(command)

        def complete():
            files = cls.files()
            done = expect_name in files and expect_name + PARTIAL not in files
            return done and files[expect_name].stat().st_size > 0
        if not wait_until(complete, 20):
            return None
        return (cls.folder / expect_name).read_bytes()

    @classmethod
    def new_download(cls, command):
        """Starts one download whose name is not known beforehand; returns
        the names of the files it added once they are complete."""
        before = set(cls.files())

        def added():
            files = cls.files()
            new = sorted(set(files) - before)
            partial = any(name.endswith(PARTIAL) for name in files)
            return new if new and not partial and all(files[n].stat().st_size > 0 for n in new) else None
        cls.commands.put(command)
        return wait_until(added, 20) or sorted(set(cls.files()) - before)

    @classmethod
    def bar_fill(cls, window, row=0):
        """How many pixels where a row's progress bar is are drawn in the
        theme's highlight colour (blue)."""
        image = window.get_image(PROGRESS_LEFT, row * ROW_HEIGHT, PROGRESS_RIGHT - PROGRESS_LEFT, ROW_HEIGHT,
                                 X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        count = 0
        for i in range(0, len(data) - 3, 4):
            b, g, r = data[i], data[i + 1], data[i + 2]
            if b > 180 and r < 120 and b - r > 100:
                count += 1
        return count

    @classmethod
    def drive(cls):
        if not cls.server.wait_for_reports(1, timeout=90):
            raise AssertionError("the page did not load")
        window = cls.display.wait_for_window()

        # The big one first, so that its row is the bar's first.
        cls.commands.put({"kind": "link", "href": "/big"})
        partial = wait_until(lambda: (cls.folder / ("big.bin" + PARTIAL)).exists(), 30)
        cls.big_started = bool(partial)
        cls.big_samples = []  # (partial size, bar fill, resident KiB by process)
        for _ in range(14):
            time.sleep(0.5)
            size = (cls.folder / ("big.bin" + PARTIAL)).stat().st_size if partial else 0
            cls.big_samples.append((size, cls.bar_fill(window), resident_kib(process_tree(cls.pid))))
        cls.display.click(window, CANCEL_X, ROW_HEIGHT // 2)
        wait_until(lambda: not {"big.bin", "big.bin" + PARTIAL} & set(cls.files()), 15)
        cls.after_cancel = sorted(cls.files())
        time.sleep(0.3)
        cls.fill_after_cancel = cls.bar_fill(window)

        cls.attachment = cls.download({"kind": "link", "href": "/attach?name=report.csv"}, "report.csv")
        # The saved row's "Show in folder" button, left of its close button.
        cls.display.click(window, SHOW_X, ROW_HEIGHT + ROW_HEIGHT // 2)
        cls.shown = wait_until(lambda: cls.opened_file.exists() and cls.opened_file.read_text(), 10)
        cls.second = cls.download({"kind": "link", "href": "/attach?name=report.csv"}, "report (1).csv")
        cls.third = cls.download({"kind": "link", "href": "/attach?name=report.csv"}, "report (2).csv")
        cls.attribute = cls.download({"kind": "link", "href": "/plain", "name": "notes.txt"}, "notes.txt")
        cls.blob = cls.download({"kind": "blob", "text": "made in the page", "name": "made.bin"}, "made.bin")
        cls.data = cls.download({"kind": "data", "text": "a,b\n1,2\n", "name": "table.csv"}, "table.csv")
        cls.unknown = cls.download({"kind": "link", "href": "/archive.xyz"}, "archive.xyz")
        cls.dotted = cls.new_download({"kind": "link", "href": "/attach?name=../../.bashrc"})
        cls.long = cls.new_download({"kind": "long-name", "length": 10000})

        cls.commands.put({"kind": "link", "href": "/broken"})
        wait_until(lambda: (cls.folder / "broken.bin").exists(), 20)
        cls.broken_left = wait_until(lambda: not {"broken.bin", "broken.bin" + PARTIAL} & set(cls.files()), 20)
        time.sleep(0.5)
        # Rows so far: big.bin, three of report.csv, notes, made, table,
        # archive, the hostile two and broken.bin.
        cls.row_fills = [cls.bar_fill(window, row) for row in range(11)]

        # A pop-up opened on the user's click, whose page is an attachment:
        # saved, and shown in the main window's bar.
        cls.commands.put({"kind": "popup-on-click", "href": "/attach?name=from-popup.csv"})
        time.sleep(1.7)
        cls.display.click(window, 500, 700)
        cls.popup = wait_until(lambda: "from-popup.csv" in cls.files() and
                                   (cls.folder / "from-popup.csv").stat().st_size > 0, 20)
        time.sleep(0.5)
        cls.popup_fill = cls.bar_fill(window, 11)
        cls.viewable_windows = cls.viewable_count()

    @classmethod
    def viewable_count(cls):
        count = 0
        for w in cls.display.x.screen().root.query_tree().children:
            try:
                count += w.get_attributes().map_state == X.IsViewable
            except Exception:  # the window went away while we looked
                pass
        return count

    def test_downloads_go_to_the_users_download_folder_made_when_missing(self):
        self.assertIsNotNone(self.listing, "the download folder was not made")
        self.assertEqual(self.attachment, CSV)
        self.assertNotIn("report.csv", self.home_listing)

    def test_each_way_a_page_starts_a_download_saves_the_file(self):
        self.assertEqual(self.attribute, b"plain text\n")
        self.assertEqual(self.blob, b"made in the page")
        self.assertEqual(self.data, b"a,b\n1,2\n")
        self.assertEqual(self.unknown, bytes(range(256)) * 16)

    def test_a_taken_name_gets_the_next_number_and_nothing_is_overwritten(self):
        self.assertEqual((self.attachment, self.second, self.third), (CSV, CSV, CSV))

    def test_hostile_names_stay_inside_the_download_folder(self):
        self.assertNotIn(".bashrc", self.home_listing)
        self.assertEqual(len(self.dotted), 1, self.dotted)
        self.assertFalse(self.dotted[0].startswith("."), self.dotted)
        self.assertIn("bashrc", self.dotted[0])
        self.assertEqual(len(self.long), 1)
        self.assertLessEqual(len(self.long[0].encode()), 255)
        self.assertTrue(self.long[0].startswith("xxxx") and self.long[0].endswith(".txt"), self.long[0])

    def test_no_partial_file_is_left_behind(self):
        self.assertEqual([name for name in self.listing if name.endswith(PARTIAL)], [])
        self.assertFalse(any(name.startswith("big.bin") or name.startswith("broken.bin") for name in self.listing),
                         self.listing)

    def test_a_slow_big_download_streams_and_the_bar_shows_it_move(self):
        self.assertTrue(self.big_started, "no partial file appeared")
        sizes = [s[0] for s in self.big_samples]
        fills = [s[1] for s in self.big_samples]
        self.assertEqual(sizes, sorted(sizes))
        self.assertGreater(sizes[-1], sizes[0] + 20 * 1000 * 1000, sizes)
        self.assertLess(sizes[-1], BIG)
        self.assertGreater(fills[-1], fills[0], fills)

    # AddressSanitizer keeps freed memory in quarantine (up to 256 MiB), so
    # resident memory there says nothing about what the program holds.
    @unittest.skipIf("ASAN_OPTIONS" in os.environ, "memory figures under AddressSanitizer include its quarantine")
    def test_memory_stays_flat_while_a_big_download_streams(self):
        first, last = self.big_samples[1], self.big_samples[-1]
        received = last[0] - first[0]
        grown = sum(last[2].values()) - sum(first[2].values())
        # Far less than a fifth of what came in meanwhile: never held whole.
        self.assertLess(grown * 1024, received / 5, (first, last))

    def test_cancel_in_the_window_removes_the_partial_file_and_the_window_says_so(self):
        self.assertNotIn("big.bin", self.after_cancel)
        self.assertNotIn("big.bin" + PARTIAL, self.after_cancel)
        self.assertIn("download of big.bin stopped: Cancelled", self.stderr)

    def test_a_download_cut_short_by_the_server_leaves_nothing_and_says_why(self):
        self.assertTrue(self.broken_left)
        self.assertRegex(self.stderr, r"download of broken\.bin stopped: Failed: ")

    def test_a_saved_rows_button_shows_the_download_folder(self):
        self.assertTrue(self.shown, "nothing was opened")
        self.assertIn(str(self.folder), self.shown)

    def test_the_window_shows_each_download_saved_or_stopped(self):
        saved, stopped = self.row_fills[1:10], [self.row_fills[0], self.row_fills[10]]
        self.assertTrue(all(fill > 300 for fill in saved), self.row_fills)
        self.assertEqual(stopped, [0, 0], self.row_fills)
        self.assertEqual(self.fill_after_cancel, 0)

    def test_a_pop_ups_download_is_saved_and_shown_in_the_main_window(self):
        self.assertTrue(self.popup)
        self.assertGreater(self.popup_fill, 300)
        # The pop-up, which had no page to show, closed: the main window is
        # the only one left.
        self.assertEqual(self.viewable_windows, 1)
        self.assertIn("download saved: ", self.stderr)
        self.assertIn("/from-popup.csv", self.stderr)

    def test_the_program_ends_cleanly(self):
        self.assertEqual(self.exit_code, 0, self.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()

"""What a page makes belongs to its document: a page that fills its image
budget is refused the next image with a clear error, as is one past the
count of resources or app listeners a page may hold, and after a reload
every resource of the old document is gone and the budget is free again.
In the real program, on both wires."""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from png_fixture import zero_png  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

# Just under the largest image one call may decode (256 MiB of RGBA), in a
# few hundred kilobytes: two of them fill a page's budget.
ZERO_SIDE = (8192, 8191)


class PageHoldingsTest(unittest.TestCase):
    policy = ""

    @classmethod
    def setUpClass(cls):
        home = temporary_home()
        page = (FIXTURES / "holdings.html").read_text()
        if cls.policy:
            page = page.replace('<meta charset="utf-8">', '<meta charset="utf-8"><meta http-equiv='
                                f'"Content-Security-Policy" content="{cls.policy}">', 1)
        pages = {"/": page, "/zero.png": zero_png(*ZERO_SIDE)}
        try:
            with VirtualDisplay() as display, RecordingServer(
                    PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages=pages) as server:
                program = Program(BINARY, display.name, home)
                second = server.wait_for(lambda s: [r for r in s.reports if r.get("visit") == 2 or "failed" in r], 180)
                cls.reports = list(server.reports)
                cls.exit_code, _, cls.stderr = close_and_finish(display, program)
        finally:
            remove(home)
        if not second or any("failed" in r for r in cls.reports):
            raise AssertionError(f"the page failed: {cls.reports}; stderr:\n{cls.stderr[-3000:]}")
        cls.first = next(r for r in cls.reports if r["visit"] == 1)
        cls.second = next(r for r in cls.reports if r["visit"] == 2)

    def test_an_image_past_the_budget_is_refused_with_a_clear_error(self):
        third = self.first["third"]
        self.assertFalse(third["ok"])
        self.assertIn("out of image memory: a page's images may take at most 512 MiB at a time", third["error"])
        self.assertTrue(self.first["listener"])

    def test_calls_past_the_counts_a_page_may_hold_are_refused_with_a_clear_error(self):
        # Five resources were held already; one listener was registered.
        resources, listeners = self.first["resources"], self.first["listeners"]
        self.assertEqual(resources["made"], 10_000 - 5)
        self.assertIn("too many resources: a page may hold at most 10000 at a time", resources["refused"])
        self.assertEqual(listeners["made"], 10_000 - 1)
        self.assertIn("too many app listeners: a page may register at most 10000 at a time", listeners["refused"])

    def test_a_reload_releases_everything_the_old_document_made(self):
        for rid, closed in zip(self.first["rids"], self.second["old"]):
            self.assertEqual(closed, {"ok": False, "error": f"resource id {rid} is unknown or already closed"})
        self.assertEqual(len(self.second["old"]), 5)

    def test_the_budget_is_free_again_after_a_reload(self):
        width, height = ZERO_SIDE
        self.assertEqual(self.second["again"], [{"width": width, "height": height}] * 2)
        self.assertEqual(self.exit_code, 0, self.stderr[-3000:])


class PageHoldingsOnTheMessageWireTest(PageHoldingsTest):
    # connect-src 'self' refuses the ipc scheme: every call takes the message wire.
    policy = "connect-src 'self'"


if __name__ == "__main__":
    unittest.main()

"""Windows a page creates through the page API, in a program whose access
table lets it: each gets its own web view and window on the X server, the
pages hear shell://window-created and shell://webview-created, a new
window's page gets none of the main window's rights, and closing the last
window ends the program with 0."""
import pathlib
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, remove, temporary_home  # noqa: E402
from https_server import RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

CREATE_GRANTED = {"HALVO_E2E_EXTRA_PERMISSIONS": "core:webview:allow-create-webview-window,core:window:allow-create"}

MAIN_PAGE = """<!doctype html>
<meta charset="utf-8"><title>main</title>
<script>
"use strict";
const api = window.__SHELL__;
const post = (data) => fetch("/report", { method: "POST", body: JSON.stringify(data) });
// Reports the first shell://created or shell://error of an object.
function outcome(name, object) {
  object.once("shell://created", (e) => post({ name, created: e.event, id: e.id }));
  object.once("shell://error", (e) => post({ name, error: e.payload, id: e.id }));
}
(async () => {
  await api.event.listen("shell://window-created", (e) => post({ windowCreated: e.payload }));
  await api.event.listen("shell://webview-created", (e) => post({ webviewCreated: e.payload }));
  let made = false;
  await api.event.listen("shell://destroyed", (e) => {
    post({ destroyed: e.event });
    // A closed window's label can be used again.
    if (made) return;
    made = true;
    outcome("again", new api.webviewWindow.WebviewWindow("second", { url: "/second", title: "Second again" }));
  });
  outcome("second", new api.webviewWindow.WebviewWindow("second",
      { url: "/second", title: "Second window", width: 420, height: 310 }));
  outcome("bare", new api.window.Window("bare", { title: "Bare window", width: 200, height: 150 }));
  await new Promise((r) => setTimeout(r, 500));
  outcome("duplicate", new api.webviewWindow.WebviewWindow("second", { url: "/second" }));
  outcome("badLabel", new api.window.Window("bad label!", {}));
  outcome("badWidth", new api.window.Window("wide", { width: -5 }));
})();
</script>
"""

SECOND_PAGE = """<!doctype html>
<meta charset="utf-8"><title>second</title>
<script>
"use strict";
const api = window.__SHELL__;
(async () => {
  let name;
  try { name = { ok: true, value: await api.app.getName() }; } catch (e) { name = { ok: false, error: String(e) }; }
  fetch("/report", { method: "POST", body: JSON.stringify({
    secondPage: true,
    window: api.window.getCurrentWindow().label,
    webview: api.webview.getCurrentWebview().label,
    name,
  }) });
})();
</script>
"""


class MultipleWindowsTest(unittest.TestCase):
    def setUp(self):
        self.home = temporary_home()
        self.addCleanup(remove, self.home)
        self.display = VirtualDisplay().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.server = RecordingServer(PORT, CA_DIR / "server.crt", CA_DIR / "server.key",
                                      pages={"/": MAIN_PAGE, "/second": SECOND_PAGE})
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def start(self, extra_env):
        self.program = Program(BINARY, self.display.name, self.home, extra_env=extra_env)
        self.addCleanup(self.stop_program)

    def stop_program(self):
        if self.program.process.poll() is None:
            self.program.process.kill()
        self.program.finish()

    def report(self, key, timeout=30):
        found = self.server.wait_for(lambda s: [r for r in s.reports if key in r], timeout)
        self.assertTrue(found, f"no report with {key}: {self.server.reports}")
        return found

    def outcome(self, name):
        return self.server.wait_for(lambda s: next((r for r in s.reports if r.get("name") == name), None), 30)

    def test_pages_create_windows_with_their_own_web_views(self):
        self.start(CREATE_GRANTED)
        main = self.display.wait_for_window()
        self.assertIsNotNone(main)

        self.assertEqual(self.outcome("second"), {"name": "second", "created": "shell://created", "id": -1})
        self.assertEqual(self.outcome("bare"), {"name": "bare", "created": "shell://created", "id": -1})
        second = self.display.wait_for_window("Second window")
        bare = self.display.wait_for_window("Bare window")
        self.assertIsNotNone(second, "the second window is not on the screen")
        self.assertIsNotNone(bare, "the bare window is not on the screen")
        self.assertEqual(self.display.geometry(second), (420, 310))
        self.assertEqual(self.display.geometry(bare), (200, 150))

        created = [r["windowCreated"] for r in self.report("windowCreated")]
        self.assertIn({"label": "second"}, created)
        self.assertIn({"label": "bare"}, created)
        # The page reports each event with a request of its own, which may
        # arrive after the windows show.
        self.assertTrue(self.server.wait_for(lambda s: {"webviewCreated": {"label": "second"}} in s.reports, 15),
                        self.server.reports)
        self.assertNotIn({"webviewCreated": {"label": "bare"}}, self.server.reports)

        # The new window's page has the bridge and knows its labels, but not
        # the main window's rights.
        page = self.report("secondPage")[0]
        self.assertEqual((page["window"], page["webview"]), ("second", "second"))
        self.assertEqual(page["name"], {"ok": False, "error": "Command plugin:app|name not allowed by ACL"})

        errors = {name: self.outcome(name) for name in ("duplicate", "badLabel", "badWidth")}
        self.assertEqual(errors["duplicate"]["error"], "a window or web view labelled `second` already exists")
        self.assertIn("invalid window label `bad label!`", errors["badLabel"]["error"])
        self.assertIn("invalid window option `width`", errors["badWidth"]["error"])

        # Closing windows one by one: the program ends with the last.
        self.display.close_window(second)
        self.report("destroyed")
        self.assertEqual(self.outcome("again"), {"name": "again", "created": "shell://created", "id": -1})
        again = self.display.wait_for_window("Second again")
        self.assertIsNotNone(again)
        self.display.close_window(again)
        self.display.close_window(bare)
        time.sleep(0.5)
        self.assertIsNone(self.program.process.poll(), "the program ended with a window still open")
        self.display.close_window(main)
        code, _, err = self.program.finish()
        self.assertEqual(code, 0, err)

    def test_without_the_grant_no_window_is_made(self):
        self.start(None)
        main = self.display.wait_for_window()
        self.assertEqual(self.outcome("second")["error"],
                         "Command plugin:webview|create_webview_window not allowed by ACL")
        self.assertEqual(self.outcome("bare")["error"], "Command plugin:window|create not allowed by ACL")
        self.assertIsNone(self.display.wait_for_window("Second window", timeout=1))
        self.display.close_window(main)
        code, _, err = self.program.finish()
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()

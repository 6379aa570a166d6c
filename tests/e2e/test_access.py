"""Access control seen from real pages: the front-end's own pages may call
the granted commands; pages of any other origin may call nothing but the
channel fetch command."""
import json
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

OTHER_HTTPS_PORT = PORT + 2
PLAIN_HTTP_PORT = PORT + 3

GRANTED = {
    "app": "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
           "shell_version version",
    "event": "emit emit_to listen unlisten",
    "image": "from_bytes from_path new rgba size",
    "links": "take_pending",
    "menu": "append create_default get insert is_checked is_enabled items new popup prepend remove "
            "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
            "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
    "opener": "open_url reveal_item_in_dir",
    "path": "basename dirname extname is_absolute join normalize resolve resolve_directory",
    "resources": "close",
    "tray": "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
            "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
    "webview": "get_all_webviews internal_toggle_devtools webview_position webview_size",
    "window": "activity_name available_monitors current_monitor cursor_position get_all_windows "
              "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
              "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
              "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
              "outer_size primary_monitor scale_factor scene_identifier theme title",
}
GRANTED_COMMANDS = [f"plugin:{group}|{c}" for group, names in GRANTED.items() for c in names.split()]
FETCH = "plugin:__SHELL_CHANNEL__|fetch"
LOCAL_CASES = {
    # Passes the check and reaches the window set, which wants its arguments.
    "plugin:window|monitor_from_point":
        "invalid args `x` for command `monitor_from_point`: command monitor_from_point missing required key x",
    "plugin:window|set_title": "Command plugin:window|set_title not allowed by ACL",
    "plugin:window|start_dragging": "Command plugin:window|start_dragging not allowed by ACL",
    "plugin:tray|new": "plugin tray not found",
    "plugin:foo|bar": "Command plugin:foo|bar not allowed by ACL",
    "plugin:Window|title": "Command plugin:Window|title not allowed by ACL",
    "Plugin:window|title": "Command Plugin:window|title not found",
    "plugin:opener|open_path": "Command plugin:opener|open_path not allowed by ACL",
    # Passes the check and reaches the opener, which wants its argument.
    "plugin:opener|open_url": "invalid args `url` for command `open_url`: command open_url missing required key url",
    FETCH: "missing channel id header",
}


def page(next_url):
    """A page that calls every command, reports, then goes on to next_url."""
    return (f'<!doctype html><meta charset="utf-8"><script>window.nextPage = {json.dumps(next_url)};</script>'
            '<script src="/access.js"></script>')


class AccessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        home = temporary_home()
        common = {"/commands.json": json.dumps([*LOCAL_CASES, "greet", *GRANTED_COMMANDS]),
                  "/access.js": (pathlib.Path(__file__).parent / "fixtures" / "access.js").read_text()}
        other_port = f"https://localhost:{OTHER_HTTPS_PORT}/"
        plain_http = f"http://localhost:{PLAIN_HTTP_PORT}/"
        ca = (CA_DIR / "server.crt", CA_DIR / "server.key")
        with VirtualDisplay() as display, \
                RecordingServer(PORT, *ca, pages={**common, "/": page(other_port)}) as front_end, \
                RecordingServer(OTHER_HTTPS_PORT, *ca, pages={**common, "/": page(plain_http)}) as other, \
                RecordingServer(PLAIN_HTTP_PORT, pages={**common, "/": page(None)}) as plain:
            program = Program(BINARY, display.name, home)
            cls.local = front_end.wait_for_reports(1, timeout=60)
            cls.other_port = other.wait_for_reports(1, timeout=60)
            cls.plain_http = plain.wait_for_reports(1, timeout=60)
            cls.exit_code, _, cls.stderr = close_and_finish(display, program)
        remove(home)

    def test_front_end_pages_pass_the_check_for_granted_commands(self):
        self.assertIsNotNone(self.local, self.stderr)
        results = self.local["results"]
        for cmd, text in LOCAL_CASES.items():
            with self.subTest(cmd):
                self.assertEqual(results[cmd], {"ok": False, "error": text})
        self.assertEqual(results["greet"]["error"],
                         "invalid args `name` for command `greet`: command greet missing required key name")
        self.assertEqual(len(GRANTED_COMMANDS), 95)
        for cmd in GRANTED_COMMANDS:
            with self.subTest(cmd):
                self.assertNotIn("not allowed by ACL", str(results[cmd].get("error")))

    def test_other_origins_may_call_nothing_but_the_channel_fetch(self):
        for name, report, href in [("another port", self.other_port, f"https://localhost:{OTHER_HTTPS_PORT}/"),
                                   ("plain http", self.plain_http, f"http://localhost:{PLAIN_HTTP_PORT}/")]:
            with self.subTest(name):
                self.assertIsNotNone(report, self.stderr)
                self.assertTrue(report["href"].startswith(href))
                results = report["results"]
                for cmd in [*GRANTED_COMMANDS, "greet", "plugin:event|listen", "plugin:window|title"]:
                    self.assertEqual(results[cmd], {"ok": False, "error": f"Command {cmd} not allowed by ACL"})
                self.assertEqual(results[FETCH], {"ok": False, "error": "missing channel id header"})

    def test_program_exits_cleanly(self):
        self.assertEqual(self.exit_code, 0, self.stderr)


if __name__ == "__main__":
    unittest.main()

"""The page API window.__SHELL__ in a real page of the program, module by
module, on both wires: what each wrapper sends, what the native side
answers, what the page answers itself without a request, and the mocks in a
frame that has no native side."""
import os
import pathlib
import struct
import sys
import unittest
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

IDENTIFIER = "com.tarn.halvo-connect"
PAGE_API = pathlib.Path(BINARY).parent / "generated" / "page_api.js"

# A 2x2 RGBA image: red, green / blue, half-transparent white.
FIXTURE_PIXELS = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128]


def png(width, height, rgba):
    """A PNG file of the RGBA pixels (8 bits per channel, no filter)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


class PageApiTest(unittest.TestCase):
    policy = None

    @classmethod
    def setUpClass(cls):
        cls.home = temporary_home()
        fixture = cls.home / "pixels.png"
        fixture.write_bytes(png(2, 2, FIXTURE_PIXELS))
        text = (FIXTURES / "page_api.html").read_text().replace("__FIXTURE_PNG__", f'"{fixture}"')
        if cls.policy:
            text = text.replace('<meta charset="utf-8">',
                                f'<meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="{cls.policy}">', 1)
        pages = {"/": text, "/page_api.js": PAGE_API.read_text()}
        with VirtualDisplay() as display, RecordingServer(
                PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages=pages) as server:
            program = Program(BINARY, display.name, cls.home)
            cls.report = server.wait_for_reports(1, timeout=90)
            cls.exit_code, _, cls.stderr = close_and_finish(display, program)
        remove(cls.home)
        if cls.report is None or "failed" in cls.report:
            raise AssertionError(f"the page failed: {cls.report}; stderr:\n{cls.stderr}")

    def test_the_object_and_its_modules(self):
        self.assertEqual(self.report["modules"], ["core", "event", "window", "webview", "webviewWindow", "dpi",
                                                  "image", "menu", "tray", "path", "app", "links", "mocks"])
        self.assertEqual(self.report["opener"], "function", "the opener's part is added to the object")
        self.assertTrue(self.report["sameAsIife"])
        self.assertTrue(self.report["isShell"])
        self.assertEqual(self.report["serializeKey"], "__SHELL_TO_IPC_KEY__")
        self.assertEqual(self.exit_code, 0, self.stderr)

    def test_the_current_window_path_constants_and_sizes_need_no_request(self):
        local = self.report["local"]
        self.assertEqual(local["requests"], [], "the page asked the native side")
        self.assertEqual((local["windowLabel"], local["webviewLabel"], local["webviewWindowLabel"]),
                         ("main", "main", "main"))
        self.assertTrue(local["windowIsWindow"] and local["webviewWindowClass"])
        self.assertEqual((local["sep"], local["delimiter"]), (os.sep, os.pathsep))
        self.assertEqual(local["baseDirectory"]["Audio"], 1)
        self.assertEqual(local["baseDirectory"]["AppData"], 14)
        self.assertEqual(local["baseDirectory"]["Template"], 23)
        self.assertEqual(len(local["baseDirectory"]), 23)
        self.assertEqual(local["logical"], '{"width":400,"height":300}')
        self.assertEqual(local["physicalPosition"], '{"x":1,"y":2}')
        self.assertEqual(local["taggedSize"], '{"Physical":{"width":10,"height":20}}')
        self.assertEqual(local["taggedPosition"], '{"Logical":{"x":3,"y":4}}')
        self.assertEqual(local["converted"], {"width": 200, "height": 100})
        self.assertTrue(local["convertedIsPhysical"])
        self.assertEqual(local["convertFileSrc"], "asset://localhost/%2Ftmp%2Fa%20b.png")

    def test_wrappers_send_snake_case_commands_with_the_label(self):
        calls = self.report["calls"]
        cases = {
            "isMaximized": ("plugin:window|is_maximized", {"label": "main"}),
            "setSize": ("plugin:window|set_size", {"label": "main", "value": {"Logical": {"width": 640, "height": 480}}}),
            "setPosition": ("plugin:window|set_position", {"label": "main", "value": {"Physical": {"x": 5, "y": 6}}}),
            "setTitle": ("plugin:window|set_title", {"label": "main", "value": "new title"}),
            "setAlwaysOnTop": ("plugin:window|set_always_on_top", {"label": "main", "value": True}),
            "webviewSize": ("plugin:webview|webview_size", {"label": "main"}),
            "checkPermissions": ("plugin:app|check_permissions", {}),
        }
        for name, (cmd, body) in cases.items():
            with self.subTest(name):
                self.assertEqual(calls[name]["requests"], 1)
                self.assertEqual(calls[name]["request"], {"cmd": cmd, "body": body})
        # Commands this program does not grant are refused by the access check.
        for name in ("setSize", "setPosition", "setTitle", "setAlwaysOnTop", "checkPermissions"):
            with self.subTest(name):
                cmd = cases[name][0]
                self.assertEqual(calls[name], {**calls[name], "ok": False, "error": f"Command {cmd} not allowed by ACL"})
        self.assertEqual(calls["trayNew"]["ok"], False)
        self.assertEqual(calls["trayNew"]["error"], "plugin tray not found")
        self.assertEqual(calls["trayNew"]["request"]["cmd"], "plugin:tray|new")
        self.assertRegex(calls["trayNew"]["request"]["body"]["handler"], r"^__CHANNEL__:\d+$")
        self.assertEqual(calls["greet"]["value"], "Hello, Ada! You've been greeted from C++!")

    def test_a_refused_new_window_fires_shell_error_locally(self):
        created = self.report["created"]
        self.assertEqual(created["createRequest"],
                         {"cmd": "plugin:window|create", "body": {"options": {"title": "second", "label": "second"}}})
        self.assertEqual(created["heard"], [{"event": "shell://error", "id": -1,
                                             "payload": "Command plugin:window|create not allowed by ACL"}])
        self.assertNotIn("plugin:event|emit", created["requests"], "the event went through the native side")

    def test_path(self):
        path = self.report["path"]
        data_home = path["home"]["value"]
        expected = {
            "join": "a/c/d.txt",
            "joinAbsolute": "/x/y",
            "normalize": "/a/b/d/",
            "resolve": "/srv/site",
            "dirname": "/a/b",
            "basename": "c.txt",
            "basenameExt": "c",
            "extname": ".gz",
            "isAbsolute": True,
            "isRelative": False,
            "appData": f"{data_home}/data/{IDENTIFIER}",
            "appConfig": f"{data_home}/config/{IDENTIFIER}",
            "appCache": f"{data_home}/cache/{IDENTIFIER}",
            "appLog": f"{data_home}/data/{IDENTIFIER}/logs",
            "cache": f"{data_home}/cache",
        }
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(path[name]["value"], value, path[name])
        self.assertTrue(data_home.startswith("/tmp/halvo-e2e-"), data_home)
        self.assertTrue(path["temp"]["ok"] and path["temp"]["value"].startswith("/"))
        self.assertEqual(path["directoryRequest"], {"cmd": "plugin:path|resolve_directory", "body": {"directory": 7}})
        self.assertEqual(path["resource"]["request"]["body"], {"directory": 11, "path": "data/x.json"})

    def test_app(self):
        app = self.report["app"]
        self.assertEqual(app["getName"], {"ok": True, "value": "Halvo Connect"})
        self.assertEqual(app["getVersion"], {"ok": True, "value": "0.1.0"})
        self.assertEqual(app["getIdentifier"], {"ok": True, "value": IDENTIFIER})
        self.assertRegex(app["getShellVersion"]["value"], r"^\d+\.\d+\.\d+$")
        self.assertTrue(app["getBundleType"]["ok"])
        self.assertEqual(app["supportsMultipleWindows"], {"ok": True, "value": True})
        self.assertEqual(app["show"], {"ok": False, "error": "Command plugin:app|app_show not allowed by ACL"})
        self.assertEqual(app["exit"], {"ok": False, "error": "Command plugin:app|exit not allowed by ACL"})
        listener = app["listener"]
        self.assertEqual((listener["ok"], listener["plugin"], listener["event"], listener["channelId"]),
                         (True, "app", "some-event", "number"))
        self.assertEqual(listener["unregister"], {"ok": True, "value": None})
        self.assertFalse(listener["again"]["ok"], "a removed listener was removed twice")

    def test_plugin_listeners_fall_back_to_the_second_command_name(self):
        fallback = self.report["app"]["fallback"]
        self.assertEqual([r["cmd"] for r in fallback["requests"]],
                         ["plugin:nosuch|register_listener", "plugin:nosuch|registerListener"])
        self.assertEqual(fallback["failed"], {"ok": False, "error": "Command plugin:nosuch|registerListener not allowed by ACL"})

    def test_images_and_resources(self):
        image = self.report["image"]
        self.assertTrue(image["isResource"])
        self.assertEqual(image["rid"], "number")
        self.assertEqual(image["size"], {"ok": True, "value": {"width": 2, "height": 1}})
        self.assertEqual(image["rgba"], {"ok": True, "value": [255, 0, 0, 255, 0, 255, 0, 128]})
        self.assertEqual(image["close"], {"ok": True, "value": None})
        self.assertFalse(image["afterClose"]["ok"])
        self.assertRegex(image["afterClose"]["error"], r"^resource id \d+ is unknown or already closed$")
        self.assertEqual(image["closeAgain"], image["afterClose"])
        self.assertFalse(image["wrongLength"]["ok"])
        self.assertFalse(image["garbage"]["ok"])
        self.assertEqual(image["fromBytesRequest"], ["plugin:image|from_bytes"])
        self.assertEqual(image["png"]["size"]["value"], {"width": 3, "height": 2})
        self.assertEqual(image["png"]["rgba"]["value"], [10, 20, 30, 255] * 5 + [200, 100, 50, 255])
        self.assertEqual(image["fromPath"], {"size": {"width": 2, "height": 2}, "rgba": FIXTURE_PIXELS})
        self.assertFalse(image["missingPath"]["ok"])
        self.assertIn("/no/such/file.png", image["missingPath"]["error"])
        self.assertEqual(image["defaultIcon"]["ok"], False, "default_window_icon is not granted")

    def test_page_code_replaces_the_api_but_not_the_bridge(self):
        replace = self.report["replace"]
        self.assertTrue(replace["shellReplaced"])
        self.assertTrue(replace["iifeKept"])
        self.assertTrue(replace["invokeKept"])
        self.assertEqual(replace["mocking"]["ok"], False)
        self.assertIn("cannot be mocked", replace["mocking"]["error"])

    def test_mocks_stand_in_for_the_native_side_in_a_frame_without_it(self):
        frame = self.report["frame"]
        self.assertNotIn("failed", frame, frame)
        self.assertFalse(frame["isShell"])
        self.assertFalse(frame["bridgePresent"])
        self.assertFalse(frame["beforeMocks"]["ok"])
        self.assertIn("__SHELL_INTERNALS__ is missing", frame["beforeMocks"]["error"])
        mocked = frame["mocked"]
        self.assertEqual(mocked["invoke"], {"ok": True, "value": "answer to greet"})
        self.assertEqual(mocked["failure"], {"ok": False, "error": "Error: mocked failure"})
        self.assertEqual(mocked["join"], {"ok": True, "value": "a/b"})
        self.assertEqual(mocked["currentLabel"], "main")
        self.assertEqual(mocked["allWindows"], ["main", "second", "third"])
        self.assertEqual(mocked["size"], {"physical": True, "width": 300, "height": 200, "type": "Physical"})
        self.assertEqual(mocked["position"], {"physical": True, "x": 7, "y": 9})
        self.assertEqual(frame["events"], {"heard": [{"n": 1}], "resized": [{"physical": True, "width": 800}],
                                           "onceHeard": [1]})
        self.assertEqual(frame["created"], [{"event": "shell://created", "id": -1}])
        self.assertEqual(frame["convertLinux"], "asset://localhost/%2Ftmp%2Fa%20b.png")
        self.assertEqual(frame["convertWindows"], "http://media.localhost/C%3A%5Ca%20b.png")
        self.assertEqual(frame["calls"], [
            {"cmd": "plugin:window|set_size", "args": {"label": "main", "value": {"Physical": {"width": 3, "height": 4}}}},
            # A web view window's web-view methods call the web view's set.
            {"cmd": "plugin:webview|set_webview_zoom", "args": {"label": "main", "value": 2}},
            {"cmd": "plugin:window|create", "args": {"options": {"label": "made"}}},
        ])
        self.assertEqual(mocked["zoom"], {"ok": True, "value": "answer to plugin:webview|set_webview_zoom"})
        self.assertEqual(mocked["sep"], "/")
        self.assertFalse(frame["afterClear"]["ok"])


class PageApiOnTheMessageWireTest(PageApiTest):
    # With connect-src 'self' the ipc scheme is refused and every call takes
    # the message wire; the page API must not care.
    policy = "connect-src 'self'"


if __name__ == "__main__":
    unittest.main()

"""The bridge seen from real pages: calls over both wires, errors, the
invoke key, the bridge object's members and drag regions, in the program
built for a local https front-end, in WebKitGTK under Xvfb."""
import json
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

GREETING = "Hello, {}! You've been greeted from C++!"


class PageTest(unittest.TestCase):
    """Loads one fixture as the front-end page and collects its report."""

    page = None
    # A Content-Security-Policy for the page, given as a meta element; with
    # connect-src 'self' the ipc scheme is refused and calls take the
    # message wire.
    policy = None

    @classmethod
    def setUpClass(cls):
        cls.home = temporary_home()
        text = (FIXTURES / cls.page).read_text()
        if cls.policy:
            text = text.replace("<head>", f'<head><meta http-equiv="Content-Security-Policy" content="{cls.policy}">', 1)
        with VirtualDisplay() as display, RecordingServer(
                PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages={"/": text}) as server:
            program = Program(BINARY, display.name, cls.home)
            cls.report = server.wait_for_reports(1, timeout=60)
            cls.exit_code, _, cls.stderr = close_and_finish(display, program)
        remove(cls.home)
        if cls.report is None:
            raise AssertionError(f"{cls.page} sent no report; stderr:\n{cls.stderr}")


class PrimaryWireTest(PageTest):
    page = "bridge.html"

    def test_greet_resolves_over_the_ipc_scheme(self):
        self.assertEqual(self.report["greet"]["value"], GREETING.format("Ada"))
        sent = self.report["greetFetch"]
        self.assertEqual(sent["url"], "ipc://localhost/greet")
        self.assertEqual(sent["headers"]["content-type"], "application/json")
        self.assertRegex(sent["headers"]["shell-callback"], r"^\d+$")
        self.assertRegex(sent["headers"]["shell-error"], r"^\d+$")
        self.assertEqual(len(sent["headers"]["shell-invoke-key"]), 20)
        self.assertEqual(json.loads(sent["body"]), {"name": "Ada"})
        self.assertEqual(self.report["usedMessages"], 0, "no call needed the message wire")

    def test_errors_reject_with_their_exact_texts(self):
        errors = self.report["errors"]
        missing = "invalid args `name` for command `greet`: command greet missing required key name"
        expected = {
            "number": "invalid args `name` for command `greet`: invalid type: integer `5`, "
                      "expected a borrowed string",
            "nullName": "invalid args `name` for command `greet`: invalid type: null, "
                        "expected a borrowed string",
            "empty": missing,
            "noPayload": missing,
            "nullPayload": missing,
            "capitalised": "Command Greet not found",
            "noSuchPlugin": "Command plugin:nosuch|x not allowed by ACL",
            "unknownCommand": "Command plugin:window|no_such_command not allowed by ACL",
            "fetchWithoutHeader": "missing channel id header",
            "fetchUnknownId": "data not found",
        }
        for name, text in expected.items():
            with self.subTest(name):
                self.assertEqual(errors[name], {"ok": False, "error": text, "sent": errors[name]["sent"]})
        # invoke without a payload sends {}; with null it sends null.
        self.assertEqual(errors["noPayload"]["sent"], "{}")
        self.assertEqual(errors["nullPayload"]["sent"], "null")
        self.assertEqual(self.report["bytes"]["error"],
                         "invalid args `name` for command `greet`: command greet expected a value "
                         "for key name but the IPC call used a bytes payload")
        self.assertEqual(self.report["longName"]["value"], GREETING.format("x" * 20000))

    def test_the_path_set_answers_from_the_programs_own_folders(self):
        self.assertEqual(self.report["home"]["value"], str(self.home))
        self.assertRegex(self.report["appData"]["value"], "^" + str(self.home / "data") + r"/[^/]+/b$")
        self.assertEqual(self.report["joined"]["value"], "/x/z")

    def test_results_of_every_kind_come_back(self):
        self.assertTrue(self.report["echoBigMatches"])
        self.assertEqual(self.report["echoBytes"], {"isBuffer": True, "values": [0, 1, 254, 255]})
        self.assertEqual(self.report["echoNull"], {"ok": True, "value": None, "sent": "null"})
        for echo in self.report["echoSizes"]:
            with self.subTest(size=echo["size"]):
                self.assertEqual(echo["length"], echo["size"])
                self.assertTrue(echo["intact"])

    def test_a_wrong_invoke_key_is_dropped_on_both_wires(self):
        self.assertEqual(self.report["wrongKeyFetch"], "pending")
        self.assertFalse(self.report["wrongKeyMessageRan"])
        lines = [line for line in self.stderr.splitlines() if "__SHELL_INVOKE_KEY__" in line]
        self.assertEqual(len(lines), 2, self.stderr)
        for line in lines:
            self.assertNotIn("0123456789abcdefghij", line)
        self.assertEqual(self.exit_code, 0)

    def test_bridge_members_cannot_be_replaced_or_deleted(self):
        locked = {"writable": False, "enumerable": False, "configurable": False}
        for name, member in {**self.report["members"], **self.report["windowMembers"]}.items():
            with self.subTest(name):
                self.assertEqual(member["descriptor"], locked)
                self.assertEqual(member["tamper"], {"assignThrew": True, "deleted": "threw", "unchanged": True})
        self.assertTrue(self.report["windowMembers"]["ipc"]["frozen"])
        self.assertEqual(self.report["enumerableKeys"], [])
        self.assertTrue(self.report["patternFrozen"])
        self.assertFalse(self.report["prototypeFrozen"])

    def test_page_constants(self):
        self.assertIs(self.report["isShell"], True)
        self.assertEqual(self.report["metadata"],
                         {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}})
        self.assertEqual(self.report["convert"], ["ipc://localhost/greet", "asset://localhost/%2Ftmp%2Fa%20b.png",
                                                  "asset://localhost/C%3A%5Ca%20b.png"])
        self.assertEqual(self.report["pattern"], {"pattern": "brownfield"})
        self.assertEqual(self.report["pathConstants"], {"sep": "/", "delimiter": ":"})

    def test_console_reports(self):
        self.assertTrue(self.report["unknownCallbackWarning"].startswith(
            "[SHELL] Couldn't find callback id 12345"))
        self.assertIn("syntax error", self.report["malformedMessageError"])


class MessageWireTest(PageTest):
    page = "fallback.html"

    def test_a_refused_scheme_moves_the_page_to_the_message_wire_for_good(self):
        report = self.report
        self.assertEqual(report["results"], [GREETING.format(n) for n in ("Ada", "Bob", "Cy")])
        self.assertEqual(report["ipcFetchAttempts"], 1, "only the first call tried the ipc scheme")
        self.assertEqual([w.startswith("IPC custom protocol failed, Shell will now use the postMessage "
                                       "interface instead") for w in report["warnings"]], [True])
        messages = report["messages"]
        self.assertEqual(len(messages), 5)
        for message in messages:
            self.assertTrue(message["options"]["customProtocolIpcBlocked"])
            self.assertEqual(len(message["__SHELL_INVOKE_KEY__"]), 20)
        self.assertEqual(messages[0]["payload"], {"name": "Ada"})
        # Binary payloads travel as arrays of numbers on this wire.
        self.assertEqual(messages[4]["payload"], [1, 2])

    def test_large_results_use_the_callback_channel_only_when_allowed(self):
        channel = self.report["channel"]
        self.assertTrue(channel["matches"])
        # The echo, then the page's fetch of the queued result.
        self.assertEqual(channel["commands"], ["test_echo", "plugin:__SHELL_CHANNEL__|fetch"])
        self.assertEqual(channel["fetchHeaders"][1], {"Shell-Channel-Id": "0"})
        inline = self.report["inline"]
        self.assertTrue(inline["matches"])
        self.assertEqual(inline["commands"], ["test_echo"])
        self.assertEqual(self.report["smallArray"], [1, 2, 3])

    def test_payloads_are_converted_to_their_ipc_form(self):
        self.assertEqual(self.report["converted"], {"map": {"a": 1}, "bytes": [3, 4], "own": "own form",
                                                    "plain": {"list": [1, {"deep": True}]}})

    def test_errors_arrive_through_the_error_callback(self):
        self.assertEqual(self.report["error"], "invalid args `name` for command `greet`: invalid type: "
                                               "integer `7`, expected a borrowed string")
        # The bytes arrive as an array of numbers: not an object with a name.
        self.assertEqual(self.report["bytes"], "invalid args `name` for command `greet`: command greet "
                                               "missing required key name")


class DragRegionTest(PageTest):
    page = "drag.html"

    def test_mousedown_on_drag_regions_invokes_the_window_commands(self):
        drag = ["plugin:window|start_dragging"]
        expected = {
            "bar button=0 detail=1": drag,
            "bar button=0 detail=2": ["plugin:window|internal_toggle_maximize"],
            "bar button=1 detail=1": [],
            "bar button=0 detail=3": [],
            "bar-child button=0 detail=1": [],
            "bar-button button=0 detail=1": [],
            "own-button button=0 detail=1": drag,
            "deep-child button=0 detail=1": drag,
            "deep-link button=0 detail=1": [],
            "off-child button=0 detail=1": [],
            "other-child button=0 detail=1": drag,
            "plain button=0 detail=1": [],
        }
        for case, sent in expected.items():
            with self.subTest(case):
                self.assertEqual(self.report[case]["sent"], sent)
                self.assertEqual(self.report[case]["prevented"], bool(sent))


if __name__ == "__main__":
    unittest.main()

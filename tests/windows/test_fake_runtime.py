#!/usr/bin/python3
"""The real program on a fake WebView2 runtime, under Wine.

The fake runtime (EmbeddedBrowserWebView.dll, built with the tests) is laid
out as a fixed-version runtime folder and named by
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER. It plays a page: once the program
navigates, it takes the invoke key from the program's document scripts and
calls greet over the message wire and the ipc scheme, sends the same call
from a foreign frame, from child frames of the page's own origin and with a
wrong key, and logs every call the program makes (HALVO_FAKE_WEBVIEW2_LOG,
one JSON object a line). The test then
resizes and closes the window through X and checks the log and the exit.
Other scenarios: the front-end unreachable at first and the page's process
dying ("recovery"), and a page listening for links while later starts of the
program hand theirs over, with the URL scheme's registration read back with
Wine's reg ("links"); the main window's place kept for the next start.

Environment: HALVO_WIN32_PROGRAM, HALVO_FAKE_WEBVIEW2_DLL, HALVO_WEBVIEW2_ARCH,
HALVO_FRONTEND_URL, HALVO_BUILD_DIR (where the prefix and the log go).
"""
import glob
import json
import os
import shutil
import signal
import tempfile
import subprocess
import sys
import time
import unittest

from Xlib import X, display as xdisplay, protocol
from Xlib.error import XError

from test_missing_runtime import start_xvfb, stop_wine_and_xvfb

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(REPO, "scripts", "wine-run.sh")
PROGRAM = os.environ.get("HALVO_WIN32_PROGRAM", "")
FAKE_DLL = os.environ.get("HALVO_FAKE_WEBVIEW2_DLL", "")
DROP_FILES = os.environ.get("HALVO_DROP_FILES", "")
ARCH = os.environ.get("HALVO_WEBVIEW2_ARCH", "x64")
FRONTEND_URL = os.environ.get("HALVO_FRONTEND_URL", "")
SCHEME = os.environ.get("HALVO_URL_SCHEME", "")
BUILD_DIR = os.environ.get("HALVO_BUILD_DIR", os.getcwd())
WORK = os.path.join(BUILD_DIR, "e2e-fake-runtime")
PREFIX = os.path.join(WORK, "wine-prefix")
RUNTIME = os.path.join(WORK, "runtime")
LOG = os.path.join(WORK, "fake-webview2.log")  # the scenario's name is put before .log
PROGRAM_CLASS = "halvo-connect.exe"

GREETING = "Hello, {}! You've been greeted from C++!"
MESSAGE_NAME = "Message Wire"
SCHEME_NAME = "Scheme Wire"
RESIZED = (900, 600)
DROPPED = ["C:\\dropped\\report.pdf", "C:\\dropped\\\u00e9t\u00e9 notes.txt"]


def windows_path(path):
    """The path as the program sees it under Wine (the Unix root is Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def log_path(scenario):
    return LOG[:-len(".log")] + "-" + scenario + ".log"


def read_log(path):
    events = []
    try:
        with open(path, "rb") as log:
            for line in log.read().decode("utf-8", "replace").splitlines():
                try:
                    events.append(json.loads(line))
                except ValueError:
                    pass  # a line being written
    except FileNotFoundError:
        pass
    return events


def of(events, kind, /, **fields):
    return [e for e in events if e.get("event") == kind and all(e.get(k) == v for k, v in fields.items())]


ANSWER = "window.__SHELL_INTERNALS__.native.answer(["


def reply_scripts(events, callback):
    prefix = "%s%d," % (ANSWER, callback)
    return [e for e in of(events, "execute_script") if e["text"].startswith(prefix)]


def answered_value(script):
    """The value an answer script hands its callback: [<id>,<value>] is JSON."""
    return json.loads("[" + script[len(ANSWER):-1])[1]


DELIVERY = "window.__SHELL_INTERNALS__.native.event("


def deliveries(events, name):
    marker = '{"event":%s,' % json.dumps(name)
    return [e for e in of(events, "execute_script") if marker in e["text"]]


def posts(events, label):
    return [e for e in of(events, "resource_response", label=label) if e.get("method") == "POST"]


def window_state_files():
    """The main window's remembered place in the prefix's profile folder (one, or none)."""
    return glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Local", "com.tarn.halvo-connect",
                                  "window-state.json"))


def program_windows(display):
    """The program's mapped top-level X windows."""
    found = []
    for window in display.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            wm_class = window.get_wm_class()
        except XError:
            continue
        if wm_class and PROGRAM_CLASS in wm_class:
            found.append(window)
    return found


class ProgramOnFakeRuntime:
    """Runs the program once on the fake runtime playing SCENARIO; the
    subclass's exercise() drives it and ends it."""
    SCENARIO = "calls"
    ARGUMENTS = []

    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not os.path.isfile(PROGRAM):
            raise unittest.SkipTest("HALVO_WIN32_PROGRAM does not name the program")
        if not FAKE_DLL or not os.path.isfile(FAKE_DLL):
            raise unittest.SkipTest("HALVO_FAKE_WEBVIEW2_DLL does not name the fake runtime")
        # The Wine prefix stays for the next scenario; the rest is made anew,
        # and no scenario starts where the last one left the window.
        shutil.rmtree(RUNTIME, ignore_errors=True)
        for state in window_state_files():
            os.unlink(state)
        cls.log = log_path(cls.SCENARIO)
        if os.path.exists(cls.log):
            os.unlink(cls.log)
        # The layout the program looks for under a fixed-version folder.
        dll_folder = os.path.join(RUNTIME, "EBWebView", ARCH)
        os.makedirs(dll_folder)
        shutil.copy(FAKE_DLL, os.path.join(dll_folder, "EmbeddedBrowserWebView.dll"))
        cls.xvfb, cls.display_name = start_xvfb()
        cls.env = dict(os.environ, DISPLAY=cls.display_name, WINEPREFIX=PREFIX)
        for name in ("WEBVIEW2_USER_DATA_FOLDER", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                     "WEBVIEW2_RELEASE_CHANNELS", "WEBVIEW2_CHANNEL_SEARCH_KIND",
                     "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "SHELL_WEBVIEW_AUTOMATION"):
            cls.env.pop(name, None)
        cls.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = windows_path(RUNTIME)
        cls.env["HALVO_FAKE_WEBVIEW2_LOG"] = windows_path(cls.log)
        cls.env["HALVO_FAKE_WEBVIEW2_SCENARIO"] = cls.SCENARIO
        cls.display = None
        cls.problems = []
        try:
            cls.run_program()
        except BaseException:
            cls.tearDownClass()
            raise
        cls.events = read_log(cls.log)
        if cls.problems or cls.exit_status != 0:
            cls.print_log()

    @classmethod
    def run_program(cls):
        # The prefix first (made on first use, outside the program's time).
        subprocess.run([WINE_RUN, "cmd", "/c", "exit"], env=cls.env, timeout=180,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.display = xdisplay.Display(cls.display_name)
        cls.stderr_path = os.path.join(WORK, "program-%s.stderr" % cls.SCENARIO)
        cls.exit_status = None
        with open(cls.stderr_path, "wb") as stderr:
            cls.program = subprocess.Popen([WINE_RUN, PROGRAM, *cls.ARGUMENTS], env=cls.env, stdout=subprocess.DEVNULL,
                                           stderr=stderr, start_new_session=True)
            try:
                cls.exercise()
                cls.exit_status = cls.program.wait(timeout=30)
            except subprocess.TimeoutExpired:
                cls.problems.append("the program did not end after its window was closed")
            finally:
                if cls.program.poll() is None:
                    os.killpg(cls.program.pid, signal.SIGKILL)
                    cls.program.wait(timeout=30)
        with open(cls.stderr_path, "rb") as stderr:
            cls.stderr = stderr.read().decode("utf-8", "replace")

    @classmethod
    def run_again(cls, name, scenario, with_window=None):
        """Starts the program once more, playing `scenario` into a log of its own; once its page
        loaded, hands its window to `with_window`, then closes it. Returns its exit status."""
        cls.log = log_path(name)
        if os.path.exists(cls.log):
            os.unlink(cls.log)
        env = dict(cls.env, HALVO_FAKE_WEBVIEW2_LOG=windows_path(cls.log), HALVO_FAKE_WEBVIEW2_SCENARIO=scenario)
        cls.program = subprocess.Popen([WINE_RUN, PROGRAM], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        status = None
        try:
            if cls.wait_for(name + ": the page", lambda e: of(e, "page_loaded"), 40):
                windows = cls.wait_for(name + ": the window", lambda e: program_windows(cls.display), 10)
                if windows:
                    cls.window = windows[0]
                    if with_window:
                        with_window(cls.window)
                    cls.close_window()
            status = cls.program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            cls.problems.append(name + ": the program did not end after its window was closed")
        finally:
            if cls.program.poll() is None:
                os.killpg(cls.program.pid, signal.SIGKILL)
                cls.program.wait(timeout=30)
            cls.log = log_path(cls.SCENARIO)
        return status

    @classmethod
    def wait_for(cls, what, condition, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if cls.program.poll() is not None:
                cls.problems.append("the program ended while waiting for " + what)
                return None
            found = condition(read_log(cls.log))
            if found:
                return found
            time.sleep(0.2)
        cls.problems.append("timed out waiting for " + what)
        return None

    @classmethod
    def close_window(cls):
        """The window manager's close request (the title bar's close button)."""
        protocols = cls.display.intern_atom("WM_PROTOCOLS")
        delete = cls.display.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=cls.window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        cls.window.send_event(event, event_mask=X.NoEventMask)
        cls.display.sync()

    @classmethod
    def print_log(cls):
        print("---- fake runtime log ----", file=sys.stderr)
        for event in read_log(cls.log):
            shown = dict(event)
            if len(shown.get("text", "")) > 400:
                shown["text"] = shown["text"][:400] + "..."
            print(json.dumps(shown), file=sys.stderr)
        print("---- program stderr ----\n" + getattr(cls, "stderr", ""), file=sys.stderr)
        print("problems:", cls.problems, "exit status:", cls.exit_status, file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        stop_wine_and_xvfb(cls.display, cls.env, cls.xvfb)

    def setUp(self):
        self.assertEqual(self.problems, [])

    def first(self, name, **fields):
        found = of(self.events, name, **fields)
        self.assertTrue(found, "no %s event with %r in the log" % (name, fields))
        return found[0]

class BridgeCalls(ProgramOnFakeRuntime, unittest.TestCase):
    """The page's calls on both wires, refused callers, a file drop, a resize and the close."""

    @classmethod
    def exercise(cls):
        """Waits for the page's calls to settle, resizes the window, closes it."""
        if not cls.wait_for("the replies to the page's greet calls",
                            lambda e: reply_scripts(e, 1001) and posts(e, "greet") and posts(e, "wrong_key") == []
                            and of(e, "page_request", label="wrong_key", method="POST")
                            and of(e, "page_message", label="frame_same_address"), 40):
            return
        # The refused calls had their chance to be answered.
        time.sleep(1.5)
        windows = cls.wait_for("the program's window", lambda e: program_windows(cls.display), 10)
        if not windows:
            return
        # Files dragged onto the window from another program.
        if cls.wait_for("the page's drop listener", lambda e: reply_scripts(e, 6001), 10):
            # Non-ASCII arguments reach a Windows program through the Unix locale.
            cls.dropper = subprocess.run([WINE_RUN, DROP_FILES, *DROPPED], env=dict(cls.env, LC_ALL="C.UTF-8"),
                                         timeout=90, capture_output=True, text=True, errors="replace")
            cls.wait_for("the drop's delivery to the page", lambda e: deliveries(e, "shell://drag-drop"), 10)
        cls.window = windows[0]
        cls.window.configure(width=RESIZED[0], height=RESIZED[1])
        cls.display.sync()
        cls.wait_for("the web view to follow the window's size",
                     lambda e: of(e, "controller_bounds", right=RESIZED[0], bottom=RESIZED[1]), 10)
        cls.close_window()

    def test_environment_is_started_from_the_fixed_folder(self):
        created = self.first("create_environment")
        self.assertEqual(created["runtime_type"], 1)  # a fixed-version folder
        self.assertIn(created["apartment"], (0, 3))  # STA or the main STA

    def test_scripts_are_registered_before_the_first_navigation(self):
        navigate = self.first("navigate")
        scripts = of(self.events, "add_script")
        self.assertGreater(len(scripts), 1)
        self.assertTrue(all(s["seq"] < navigate["seq"] for s in scripts),
                        "a document script was added after the navigation")
        # The page found its invoke key in them, as a real page would.
        key = self.first("page_loaded")["invoke_key"]
        self.assertTrue(key)
        self.assertTrue(any(json.dumps(key) in s["text"] for s in scripts))

    def test_navigation_goes_to_the_front_end(self):
        navigations = of(self.events, "navigate")
        self.assertEqual([n["uri"] for n in navigations], [FRONTEND_URL])
        self.assertEqual(self.first("page_loaded")["uri"], FRONTEND_URL)

    def test_web_messages_and_the_ipc_scheme_are_wired(self):
        setting = of(self.events, "setting", name="IsWebMessageEnabled")
        self.assertEqual([s["value"] for s in setting], [True])
        filters = [f["uri"] for f in of(self.events, "add_filter")]
        self.assertIn("http://ipc.localhost/*", filters)

    def test_message_wire_greet_gets_its_reply(self):
        self.assertTrue(self.first("page_message", label="greet")["delivered"])
        replies = reply_scripts(self.events, 1001)
        expected = "%s1001,%s])" % (ANSWER, json.dumps(GREETING.format(MESSAGE_NAME)))
        self.assertEqual([r["text"] for r in replies], [expected])
        self.assertEqual(reply_scripts(self.events, 1002), [])  # no error

    def test_ipc_scheme_preflight_is_allowed(self):
        preflight = of(self.events, "resource_response", label="greet", method="OPTIONS")
        self.assertEqual(len(preflight), 1)
        response = preflight[0]["response"]
        self.assertEqual(response["status"], 200)
        self.assertIn(["Access-Control-Allow-Origin", "*"], response["headers"])
        self.assertIn(["Access-Control-Allow-Headers", "*"], response["headers"])

    def test_ipc_scheme_greet_gets_its_response(self):
        answered = posts(self.events, "greet")
        self.assertEqual(len(answered), 1)
        response = answered[0]["response"]
        self.assertIsNotNone(response, "the program left the ipc request to the network")
        self.assertEqual(response["status"], 200)
        self.assertEqual(response["reason"], "OK")
        self.assertEqual(json.loads(response["body"]), GREETING.format(SCHEME_NAME))
        headers = response["headers"]
        for header in (["Content-Type", "application/json"], ["Shell-Response", "ok"],
                       ["Access-Control-Allow-Origin", "*"],
                       ["Access-Control-Expose-Headers", "Shell-Response"]):
            self.assertIn(header, headers)
        # The scheme's answer is not a script.
        self.assertEqual(reply_scripts(self.events, 4001) + reply_scripts(self.events, 4002), [])

    def test_message_from_a_foreign_origin_is_refused(self):
        self.assertTrue(self.first("page_message", label="foreign")["delivered"])
        self.assertEqual(reply_scripts(self.events, 2001) + reply_scripts(self.events, 2002), [])

    def test_messages_a_child_frame_posts_itself_are_dropped(self):
        # Child frames of the page's own origin post the page's greet call,
        # with the right key, through a chrome.webview of their own; the
        # engine hands it to the web view's message event with the frame's
        # address as its source. Nothing answers them.
        for label, callback in (("frame_same_origin", 7001), ("frame_same_address", 8001)):
            message = self.first("page_message", label=label)
            self.assertTrue(message["delivered"], label)
            self.assertEqual(message["poster"], "frame")
            self.assertEqual(reply_scripts(self.events, callback) + reply_scripts(self.events, callback + 1), [],
                             label)
        same_origin = self.first("page_message", label="frame_same_origin")
        self.assertTrue(same_origin["source"].startswith(FRONTEND_URL), same_origin["source"])
        self.assertNotEqual(same_origin["source"], FRONTEND_URL)
        # A frame at the page's own address differs from the page's own call,
        # which is answered, in nothing but the frame it came from.
        framed = self.first("page_message", label="frame_same_address")
        greet = self.first("page_message", label="greet")
        self.assertEqual(greet["poster"], "window.ipc")
        self.assertEqual(framed["source"], greet["source"])
        self.assertEqual(json.loads(framed["text"])["__SHELL_INVOKE_KEY__"],
                         json.loads(greet["text"])["__SHELL_INVOKE_KEY__"])
        self.assertTrue(reply_scripts(self.events, 1001))

    def test_document_scripts_run_in_the_top_frame_only(self):
        # The engine runs document scripts in child frames too: the first,
        # window.ipc's, stops there before it reads its mark, and every other
        # is guarded as a whole.
        scripts = [s["text"] for s in of(self.events, "add_script")]
        self.assertTrue(self.first("page_loaded")["window_ipc"])
        ipc = scripts[0]
        self.assertIn("if (window !== window.top", ipc)
        self.assertLess(ipc.index("if (window !== window.top"), ipc.index("const mark = "))
        for text in scripts[1:]:
            self.assertTrue(text.startswith("if (window === window.top) {\n") and text.endswith("\n}\n"),
                            text[:200])

    def test_document_scripts_parse_as_they_are_registered(self):
        node = shutil.which("node")
        if not node:
            self.skipTest("no node to parse the scripts with")
        scripts = [s["text"] for s in of(self.events, "add_script")]
        self.assertTrue(scripts)
        with tempfile.TemporaryDirectory() as folder:
            for number, text in enumerate(scripts):
                path = os.path.join(folder, "script-%d.js" % number)
                with open(path, "w", encoding="utf-8") as script:
                    script.write(text)
                parsed = subprocess.run([node, "--check", path], capture_output=True, text=True)
                self.assertEqual(parsed.returncode, 0, parsed.stderr + text[:400])

    def test_every_event_handler_answers_for_its_own_interface(self):
        added = of(self.events, "add_handler")
        self.assertEqual([a for a in added if not a["accepted"]], [])
        self.assertEqual({a["handler_event"] for a in added},
                         {"NavigationStarting", "ContentLoading", "NavigationCompleted", "WebMessageReceived",
                          "WebResourceRequested", "ProcessFailed", "AcceleratorKeyPressed", "NewWindowRequested"})

    def test_pop_ups_are_the_runtime_s_own_and_mail_addresses_go_to_the_desktop(self):
        # A pop-up of any origin opens in the runtime's own window, which
        # carries none of the program's scripts or handlers; a mail address
        # opens no window at all.
        windows = {e["uri"]: e for e in of(self.events, "new_window")}
        self.assertEqual(windows["https://stranger.example/signin"]["handled"], False)
        self.assertEqual(windows["https://stranger.example/signin"]["new_window"], False)
        self.assertEqual(windows["MAILTO:someone@example.com?subject=hi"]["handled"], True)
        self.assertEqual(windows["MAILTO:someone@example.com?subject=hi"]["new_window"], False)

    def test_calls_with_a_wrong_key_get_nothing(self):
        self.assertTrue(self.first("page_message", label="wrong_key")["delivered"])
        self.assertEqual(reply_scripts(self.events, 3001) + reply_scripts(self.events, 3002), [])
        self.first("page_request", label="wrong_key", method="POST")
        self.assertEqual(posts(self.events, "wrong_key"), [])
        self.assertIn("did not match", self.stderr)

    def test_only_the_page_s_own_calls_and_events_were_run_as_scripts(self):
        scripts = [e["text"] for e in of(self.events, "execute_script")]
        answered = [s for s in scripts if s.startswith(ANSWER)]
        self.assertEqual(sorted(int(s[len(ANSWER):].split(",")[0]) for s in answered), [1001, 6001], scripts)
        # The rest: the listener's entry in the page, then the drop's delivery.
        rest = [s for s in scripts if s not in answered]
        self.assertEqual(len(rest), 2, rest)
        self.assertIn("__internal_unstable_listeners_object_id__", rest[0])
        self.assertEqual(rest[1:], [d["text"] for d in deliveries(self.events, "shell://drag-drop")])

    def test_files_dropped_from_another_program_reach_the_page(self):
        self.assertEqual(self.dropper.returncode, 0, self.dropper.stdout + self.dropper.stderr)
        event_id = answered_value(reply_scripts(self.events, 6001)[0]["text"])
        delivered = deliveries(self.events, "shell://drag-drop")
        self.assertEqual(len(delivered), 1)
        text = delivered[0]["text"]
        # The page's event entry with {"event": ..., "payload": {...}, "ids": "<ids>"}.
        self.assertTrue(text.startswith(DELIVERY) and text.endswith(")"), text)
        packed = json.loads(text[len(DELIVERY):-1])
        payload = packed["payload"]
        self.assertEqual(payload["paths"], DROPPED)
        self.assertEqual(packed["ids"], str(event_id))
        # Dropped at the middle of the window's client area, which the web view fills.
        before = self.events[:self.events.index(delivered[0])]
        bounds = of(before, "controller_bounds")[-1]
        self.assertAlmostEqual(payload["position"]["x"], bounds["right"] // 2, delta=1)
        self.assertAlmostEqual(payload["position"]["y"], bounds["bottom"] // 2, delta=1)

    def test_external_drops_are_turned_off(self):
        self.assertEqual([e["value"] for e in of(self.events, "allow_external_drop")], [False])

    def test_web_view_fills_and_follows_its_window(self):
        created = self.first("create_controller")
        self.assertEqual(created["parent_class"], "HalvoConnectWebViewHost")
        self.assertEqual(created["root_class"], "HalvoConnectWindow")
        self.assertTrue(of(self.events, "controller_visible", value=True))
        self.assertTrue(of(self.events, "controller_bounds", right=RESIZED[0], bottom=RESIZED[1]))

    def test_web_view_is_closed_before_its_window_goes(self):
        # The program's drop target covers the web view's window while the page is shown...
        self.assertTrue(self.first("page_loaded")["drop_target_registered"])
        # ...and is revoked, and the controller closed, before that window is destroyed.
        destroyed = self.first("child_window_destroyed")
        self.assertTrue(destroyed["controller_closed"], "the web view's window went before Close")
        self.assertFalse(destroyed["drop_target_registered"], "a drop target was left on a destroyed window")

    def test_window_close_ends_the_program_cleanly(self):
        self.assertEqual(self.exit_status, 0, self.stderr)
        closed = of(self.events, "controller_close")
        self.assertEqual(len(closed), 1)
        self.assertEqual(of(self.events, "fake_misuse"), [])
        self.assertEqual(of(self.events, "fake_error"), [])


class Recovery(ProgramOnFakeRuntime, unittest.TestCase):
    """The front-end unreachable at start, then the page's process dying once."""
    SCENARIO = "recovery"

    @classmethod
    def exercise(cls):
        if not cls.wait_for("the front-end loaded again after the page's process died",
                            lambda e: of(e, "page_done"), 40):
            return
        windows = cls.wait_for("the program's window", lambda e: program_windows(cls.display), 10)
        if windows:
            cls.window = windows[0]
            cls.close_window()

    def test_an_unreachable_front_end_gets_the_program_s_error_page_then_loads_by_itself(self):
        failed = self.first("navigation_failed")
        self.assertEqual(failed["uri"], FRONTEND_URL)
        error_page = self.first("navigate_to_string")
        self.assertGreater(error_page["seq"], failed["seq"])
        self.assertIn(FRONTEND_URL, error_page["html"])
        self.assertIn("Could not connect to the server", error_page["html"])
        self.assertIn("Retry", error_page["html"])
        # Tried again by itself, after a second's wait, with no user action.
        again = [n for n in of(self.events, "navigate") if n["seq"] > error_page["seq"]]
        self.assertTrue(again, "the front-end was not tried again")
        self.assertEqual(again[0]["uri"], FRONTEND_URL)
        self.assertGreaterEqual(again[0]["ms"] - failed["ms"], 900)
        loaded = of(self.events, "page_loaded")
        self.assertTrue(loaded and loaded[0]["seq"] > again[0]["seq"])
        self.assertEqual(loaded[0]["uri"], FRONTEND_URL)

    def test_a_dead_page_process_loads_the_front_end_again(self):
        died = self.first("process_failed")
        after = [n["uri"] for n in of(self.events, "navigate") if n["seq"] > died["seq"]]
        self.assertEqual(after, [FRONTEND_URL])
        loaded = of(self.events, "page_loaded")
        self.assertEqual(len(loaded), 2)
        self.assertGreater(loaded[1]["seq"], died["seq"])
        # Loaded again, not the error page: one death is not a loop.
        self.assertEqual(len(of(self.events, "navigate_to_string")), 1)

    def test_the_program_ends_cleanly(self):
        self.assertEqual(self.exit_status, 0, self.stderr)
        self.assertEqual(of(self.events, "fake_misuse"), [])
        self.assertEqual(of(self.events, "fake_error"), [])


SCHEME_KEY = "HKCU\\Software\\Classes\\" + SCHEME
COMMAND_KEY = SCHEME_KEY + "\\shell\\open\\command"
ELSEWHERE = '"C:\\elsewhere\\other.exe" "%1"'


def registry(env, *args):
    """Wine's reg.exe on the test's prefix: (exit code, output)."""
    done = subprocess.run([WINE_RUN, "reg", *args], env=env, timeout=120, capture_output=True, text=True,
                          errors="replace")
    return done.returncode, done.stdout


def registry_values(env, key):
    """The string values of one key, by name ("" for the default value); None when the key is missing."""
    code, output = registry(env, "query", key)
    if code != 0:
        return None
    values = {}
    for line in output.splitlines():
        parts = line.strip().split("    ")
        if len(parts) >= 2 and parts[1] == "REG_SZ":
            name = "" if parts[0] == "(Default)" else parts[0]
            values[name] = parts[2] if len(parts) > 2 else ""
    return values


class Links(ProgramOnFakeRuntime, unittest.TestCase):
    """One instance: a later start hands its links to the running program and ends; the links'
    registration for the current user; the window, closed maximised, opens so at the next start."""
    SCENARIO = "links"
    COLD_LINK = "halvo-demo://cold?start=1"
    ARGUMENTS = [COLD_LINK]
    # Sent by the later start: two links, one of them with spaces, quotes and
    # non-ASCII letters, and a link of another scheme between them.
    LATER = ["halvo-demo://open?x=1", "https://example.com/elsewhere",
             'halvo-demo://say?text=a b "q" \u00e9t\u00e9&n=2']
    # The link of a start while the window shows, maximised.
    AGAIN = "halvo-demo://again"
    # As the URL parser writes them, which is what the page gets.
    DELIVERED = ["halvo-demo://open?x=1", "halvo-demo://say?text=a%20b%20%22q%22%20%C3%A9t%C3%A9&n=2", AGAIN]

    @classmethod
    def run_program(cls):
        if not SCHEME:
            raise unittest.SkipTest("the build has no URL scheme")
        # Non-ASCII arguments reach a Windows program through the Unix locale.
        cls.env["LC_ALL"] = "C.UTF-8"
        subprocess.run([WINE_RUN, "cmd", "/c", "exit"], env=cls.env, timeout=180,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # First start: the scheme's key is missing.
        registry(cls.env, "delete", SCHEME_KEY, "/f")
        cls.missing_before = registry_values(cls.env, SCHEME_KEY)
        super().run_program()
        cls.registered = {key: registry_values(cls.env, key)
                          for key in (SCHEME_KEY, SCHEME_KEY + "\\DefaultIcon", COMMAND_KEY)}
        # Another program took the scheme: the next start takes it back.
        registry(cls.env, "add", COMMAND_KEY, "/ve", "/d", ELSEWHERE, "/f")
        cls.elsewhere_before = registry_values(cls.env, COMMAND_KEY)
        cls.again_exit = cls.run_again("links-again", "calls")
        cls.again_events = read_log(log_path("links-again"))
        cls.restored = registry_values(cls.env, COMMAND_KEY)

    @classmethod
    def later_start(cls, arguments):
        """Starts the program with `arguments` while it runs; returns (exit code, seconds from
        the start to the end, its stderr). The program's windows are counted meanwhile."""
        started = time.monotonic()
        later = subprocess.Popen([WINE_RUN, PROGRAM, *arguments], env=cls.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, start_new_session=True)
        try:
            while later.poll() is None and time.monotonic() - started < 60:
                cls.windows_seen = max(cls.windows_seen, len(program_windows(cls.display)))
                time.sleep(0.05)
            seconds = time.monotonic() - started
            code = later.poll()
        finally:
            if later.poll() is None:
                os.killpg(later.pid, signal.SIGKILL)
                later.wait(timeout=30)
            stderr = later.stderr.read().decode("utf-8", "replace")
            later.stderr.close()
        print("a later start ended after %.2f s" % seconds, file=sys.stderr)
        return code, seconds, stderr

    @classmethod
    def exercise(cls):
        cls.windows_seen = 0
        cls.later = []
        if not cls.wait_for("the page's listener, its pending links and the minimised window",
                            lambda e: reply_scripts(e, 9001) and reply_scripts(e, 9101)
                            and of(e, "window_minimized"), 40):
            return
        # Another program takes the foreground meanwhile.
        cls.other = subprocess.Popen([WINE_RUN, "notepad"], env=cls.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            if not cls.wait_for("the other program in the foreground",
                                lambda e: of(e, "foreground", other_process=True), 30):
                return
            # Its links in one start, then another start while the window is maximised.
            cls.later.append(cls.later_start(cls.LATER))
            cls.wait_for("the links' delivery", lambda e: len(deliveries(e, "shell://open-url")) >= 2, 20)
            cls.later.append(cls.later_start([cls.AGAIN]))
            cls.wait_for("the last link's delivery", lambda e: len(deliveries(e, "shell://open-url")) >= 3, 20)
        finally:
            os.killpg(cls.other.pid, signal.SIGKILL)
            cls.other.wait(timeout=30)
        # Whatever else a later start might make in the meantime.
        time.sleep(1)
        cls.windows_seen = max(cls.windows_seen, len(program_windows(cls.display)))
        windows = cls.wait_for("the program's window", lambda e: program_windows(cls.display), 10)
        if windows:
            cls.window = windows[0]
            cls.close_window()

    def test_a_later_start_hands_over_and_ends_at_once_without_a_window(self):
        self.assertEqual(len(self.later), 2)
        for code, seconds, stderr in self.later:
            self.assertEqual(code, 0, stderr)
            self.assertLess(seconds, 10)
        self.assertEqual(self.windows_seen, 1)
        # Only the first start got as far as the web view.
        self.assertEqual(len(of(self.events, "create_environment")), 1)

    def test_the_later_starts_links_reach_the_listening_page_in_order(self):
        listener = answered_value(reply_scripts(self.events, 9001)[0]["text"])
        delivered = deliveries(self.events, "shell://open-url")
        packed = [json.loads(d["text"][len(DELIVERY):-1]) for d in delivered]
        self.assertEqual([p["payload"] for p in packed], [{"url": url} for url in self.DELIVERED])
        self.assertEqual({p["ids"] for p in packed}, {str(listener)})
        # From the message loop: the later start was not kept waiting for them.
        self.assertEqual([d["in_sent_message"] for d in delivered], [False] * len(delivered))
        self.assertIn("ignoring an argument that is no link of the program's", self.stderr)
        self.assertNotIn("example.com", self.stderr)

    def test_the_first_start_s_link_waits_for_the_page(self):
        self.assertEqual(answered_value(reply_scripts(self.events, 9101)[0]["text"]), [self.COLD_LINK])

    def test_the_running_window_comes_back_from_minimised_to_the_front(self):
        minimised = self.first("window_minimized")["window"]
        self.assertEqual((minimised["iconic"], minimised["zoomed"]), (True, False))
        delivered = deliveries(self.events, "shell://open-url")
        # Another program had the foreground until the first link came.
        changes = of(self.events, "foreground")
        before = [c for c in changes if c["seq"] < delivered[0]["seq"]]
        self.assertTrue(before and before[-1]["other_process"], changes)
        self.assertEqual(len(delivered), 3)
        for delivery in delivered:
            state = delivery["window"]
            # Restored to what it was before it was minimised, maximised, and
            # left so by the start that came while it showed.
            self.assertEqual((state["iconic"], state["zoomed"], state["visible"], state["foreground"]),
                             (False, True, True, True), state)

    def test_the_first_start_registers_the_scheme_for_the_user(self):
        self.assertIsNone(self.missing_before)
        program = windows_path(PROGRAM)
        scheme = self.registered[SCHEME_KEY]
        self.assertEqual(scheme, {"": "URL:Halvo Connect", "URL Protocol": ""})
        self.assertEqual(self.registered[SCHEME_KEY + "\\DefaultIcon"][""].lower(), '"%s",0' % program.lower())
        self.assertEqual(self.registered[COMMAND_KEY][""].lower(), '"%s" "%%1"' % program.lower())

    def test_a_registration_that_names_another_program_is_taken_back(self):
        self.assertEqual(self.elsewhere_before, {"": ELSEWHERE})
        self.assertEqual(self.again_exit, 0)
        self.assertEqual(self.restored[""].lower(), '"%s" "%%1"' % windows_path(PROGRAM).lower())

    def test_the_window_closed_maximised_opens_maximised(self):
        states = [e["window"] for e in of(self.again_events, "execute_script") if e.get("window")]
        self.assertTrue(states)
        self.assertEqual((states[0]["zoomed"], states[0]["iconic"]), (True, False), states[0])

    def test_the_program_ends_cleanly(self):
        self.assertEqual(self.exit_status, 0, self.stderr)
        self.assertNotIn("could not be registered", self.stderr)
        self.assertEqual(of(self.events, "fake_misuse"), [])
        self.assertEqual(of(self.events, "fake_error"), [])


class WindowPlace(ProgramOnFakeRuntime, unittest.TestCase):
    """The main window moved and resized comes back there at the next start."""
    SCENARIO = "calls"
    PLACE = (200, 150, 800, 500)  # x, y, width, height of the client area, in X

    @classmethod
    def run_program(cls):
        super().run_program()
        cls.saved = [open(f, encoding="utf-8").read() for f in window_state_files()]
        cls.place_again = None

        def note_place(window):
            geometry = window.get_geometry()
            cls.place_again = (geometry.x, geometry.y, geometry.width, geometry.height)

        cls.again_exit = cls.run_again("place-again", "calls", note_place)

    @classmethod
    def exercise(cls):
        windows = cls.wait_for("the program's window", lambda e: of(e, "page_done") and program_windows(cls.display),
                               40)
        if not windows:
            return
        cls.window = windows[0]
        cls.window.configure(x=cls.PLACE[0], y=cls.PLACE[1], width=cls.PLACE[2], height=cls.PLACE[3])
        cls.display.sync()
        # Kept a second after the window stops changing.
        cls.wait_for("the window's place to be kept",
                     lambda e: any('"width":%d' % cls.PLACE[2] in open(f, encoding="utf-8").read()
                                   for f in window_state_files()), 10)
        cls.close_window()

    def test_the_place_is_kept_in_the_profile_folder(self):
        self.assertEqual(len(self.saved), 1)
        state = json.loads(self.saved[0])
        self.assertEqual((state["width"], state["height"], state["maximized"], state["fullscreen"]),
                         (self.PLACE[2], self.PLACE[3], False, False))

    def test_the_next_start_opens_the_window_there(self):
        self.assertEqual(self.exit_status, 0, self.stderr)
        self.assertEqual(self.again_exit, 0)
        self.assertEqual(self.place_again, self.PLACE)


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""Permission prompts in the real program: the front-end's requests for the
camera, the microphone and the location are asked in a bar in the window,
answered here with real key presses (Return denies, Alt+A allows, Escape
dismisses without remembering), and read back as a screen reader reads
them; explicit answers survive a restart; a thousand getUserMedia calls get
one prompt at a time while the page stays responsive; frames and pop-ups of
another origin are denied without a prompt; a damaged answers file means
nothing remembered; a prompt goes when its page does; and WebRTC is on where the engine has it.

The machine has no camera or microphone: the program runs with the
engine's stand-in devices (HALVO_MOCK_CAPTURE_DEVICES=1), except in the
run that checks what a page gets with no device at all."""
import json
import pathlib
import queue
import subprocess
import sys
import time
import unittest

from Xlib import X

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from accessibility import AccessibilityBus  # noqa: E402
from harness import Program, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

APP = f"https://localhost:{PORT}"
NOT_ALLOWED = "NotAllowedError"
PERMISSION_DENIED = 1  # GeolocationPositionError.code


def engine_has_webrtc():
    """Whether this WebKitGTK was built with WebRTC (its GStreamer backend)."""
    found = subprocess.run(["sh", "-c", "ldd \"$(ls /usr/lib/*/libwebkit2gtk-4.1.so.0 | head -1)\""],
                           capture_output=True, text=True).stdout
    return "libgstwebrtc" in found


class Session:
    """One run of the program against the permissions page, on a display
    with an accessibility bus; the page takes commands from `send`."""

    def __init__(self, display, bus, server, commands, home, mock_devices=True):
        self.display, self.bus, self.server, self.commands = display, bus, server, commands
        env = dict(bus.environment())
        if mock_devices:
            env["HALVO_MOCK_CAPTURE_DEVICES"] = "1"
        self.program = Program(BINARY, display.name, home, extra_env=env)
        self.first_report = len(server.reports)
        self.ready = self.report("ready", None, timeout=90)
        self.window = display.wait_for_window()

    def report(self, step, id_, timeout=30):
        def find(s):
            return [r for r in s.reports[self.first_report:] if r.get("step") == step and r.get("id") == id_]
        found = self.server.wait_for(find, timeout)
        if not found:
            raise AssertionError(f"no {step} {id_} report: {self.server.reports[self.first_report:]}")
        return found[0]

    def reload(self):
        """Loads the page again: a new document, which the engine's own
        memory of denied requests does not cover."""
        loads = len([r for r in self.server.reports[self.first_report:] if r.get("step") == "ready"])
        self.send("reload", "-")
        if not self.server.wait_for(lambda s: len([r for r in s.reports[self.first_report:]
                                                   if r.get("step") == "ready"]) > loads, 60):
            raise AssertionError("the page did not load again")

    def send(self, name, id_):
        """Hands a command to the document showing now."""
        ready = [r for r in self.server.reports[self.first_report:] if r.get("step") == "ready"]
        self.commands.setdefault(ready[-1]["doc"], queue.Queue()).put(f"{name} {id_}")

    def prompts(self):
        """The text of each permission bar in the window."""
        return [w["name"] for w in self.bus.widgets() if w["role"] == "info bar"]

    def wait_for_prompt(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shown = self.prompts()
            if shown:
                return shown
            time.sleep(0.2)
        raise AssertionError("no permission prompt showed")

    def wait_for_no_prompt(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.prompts():
                return True
            time.sleep(0.2)
        return False

    def key(self, name, *modifiers):
        """A key press in the main window, which gets the keyboard focus
        first, as a window manager gives it to the window the user clicks."""
        self.window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.display.x.sync()
        time.sleep(0.2)
        self.display.key(name, modifiers)

    def finish(self):
        return close_and_finish(self.display, self.program)


class PermissionPromptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = temporary_home()
        cls.commands = {}  # document -> its queue of commands

        def command(query):
            waiting = cls.commands.setdefault(query.get("doc", [""])[0], queue.Queue())
            try:
                return waiting.get(timeout=20)
            except queue.Empty:
                return "idle"

        pages = {"/": (FIXTURES / "permissions.html").read_text()}
        cls.runs = []
        try:
            with VirtualDisplay() as display, AccessibilityBus(display.name) as bus, RecordingServer(
                    PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages=pages,
                    routes={"/command": command}) as server:
                cls.display, cls.bus, cls.server = display, bus, server
                cls.first_run()
                cls.store = json.loads(cls.store_file().read_text())
                cls.second_run()
                cls.damaged_file_run()
        finally:
            remove(cls.home)

    @classmethod
    def session(cls, **kwargs):
        return Session(cls.display, cls.bus, cls.server, cls.commands, cls.home, **kwargs)

    @classmethod
    def store_file(cls):
        return cls.home / "data" / "com.tarn.halvo-connect" / "permissions.json"

    @classmethod
    def first_run(cls):
        s = cls.session()
        try:
            cls.ready = s.ready
            # Alt+A allows; the next request of the kind is answered unasked.
            s.send("geo", "g1")
            cls.geo_prompt = s.wait_for_prompt()
            s.key("a", "Alt_L")
            cls.geo_allowed = s.report("geo", "g1")
            s.send("geo", "g2")
            cls.geo_again = s.report("geo", "g2")
            # Escape denies this request only: in the next document (the
            # engine itself denies a document's later calls after a denial)
            # it is asked again.
            s.send("media", "m1")
            cls.media_prompt = s.wait_for_prompt()
            s.key("Escape")
            cls.media_dismissed = s.report("media", "m1")
            s.reload()
            # A thousand calls at once: one prompt at a time while the page
            # still answers; Return denies and is kept, which answers the rest.
            s.send("storm", "s1")
            s.report("storm-started", "s1")
            cls.storm_prompts = [s.wait_for_prompt()]
            s.send("ping", "p1")
            cls.ping = s.report("ping", "p1", timeout=10)
            cls.storm_prompts.append(s.prompts())
            s.key("Return")
            cls.prompt_gone_after_storm = s.wait_for_no_prompt()
            # The engine denies the rest of the document's calls itself, one
            # at a time: a few hundred a minute on a busy machine.
            cls.storm = s.report("storm", "s1", timeout=400)
            s.reload()
            s.send("media", "m2")
            cls.media_remembered = s.report("media", "m2")
            # A pop-up of another origin (the click is the gesture it needs).
            s.display.click(s.window, 300, 300)
            cls.popup_opened = s.report("popup-opened", "click")
            cls.popup_media = s.report("stranger-media", "click")
            cls.popup_geo = s.report("stranger-geo", "click")
            cls.rtc = None
            if engine_has_webrtc():
                s.send("rtc", "r1")
                cls.rtc = s.report("rtc", "r1", timeout=60)
            # Frames of another origin, one given the features with `allow`.
            s.send("frame", "f1")
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and len(cls.stranger_reports("f1")) < 4:
                time.sleep(0.2)
            cls.frame_reports = cls.stranger_reports("f1")
            cls.prompts_after_frames = s.prompts()
            # The front-end's own request in that document is not asked either.
            s.send("geo", "g3")
            cls.geo_beside_stranger = s.report("geo", "g3")
        finally:
            cls.first_exit, _, cls.first_stderr = s.finish()

    @classmethod
    def stranger_reports(cls, id_):
        return [r for r in cls.server.reports if r.get("step", "").startswith("stranger-") and r.get("id") == id_]

    @classmethod
    def second_run(cls):
        s = cls.session()
        try:
            s.send("geo", "g4")
            cls.geo_after_restart = s.report("geo", "g4")
            s.send("media", "m3")
            cls.media_after_restart = s.report("media", "m3")
        finally:
            cls.second_exit, _, cls.second_stderr = s.finish()

    @classmethod
    def damaged_file_run(cls):
        text = cls.store_file().read_text()
        cls.store_file().write_text(text[: len(text) // 2])
        s = cls.session(mock_devices=False)
        try:
            # A prompt whose document goes goes with it.
            s.send("geo", "g5a")
            s.wait_for_prompt()
            s.reload()
            cls.prompt_gone_with_document = s.wait_for_no_prompt()
            s.send("geo", "g5")
            cls.geo_damaged_prompt = s.wait_for_prompt()
            s.key("Return")
            cls.geo_damaged = s.report("geo", "g5")
            # No device: the engine's own error, with no prompt.
            s.send("media", "m4")
            cls.media_no_device = s.report("media", "m4")
        finally:
            cls.third_exit, _, cls.third_stderr = s.finish()
        cls.store_after_damage = json.loads(cls.store_file().read_text())

    def test_prompt_names_the_origin_and_what_it_asks(self):
        self.assertEqual(self.geo_prompt, [f"{APP} wants to know your location"])
        self.assertEqual(self.media_prompt, [f"{APP} wants to use your camera and microphone"])

    def test_alt_a_allows_and_is_remembered(self):
        # Allowed, with no location source here: any error but PERMISSION_DENIED.
        self.assertNotEqual(self.geo_allowed.get("code"), PERMISSION_DENIED, self.geo_allowed)
        self.assertNotEqual(self.geo_again.get("code"), PERMISSION_DENIED, self.geo_again)
        self.assertNotEqual(self.geo_after_restart.get("code"), PERMISSION_DENIED, self.geo_after_restart)

    def test_escape_denies_without_remembering(self):
        self.assertEqual(self.media_dismissed.get("name"), NOT_ALLOWED, self.media_dismissed)
        # The storm's first call, in the next document, was asked again.
        self.assertEqual(self.storm_prompts[0], [f"{APP} wants to use your camera and microphone"])

    def test_return_denies_and_is_remembered_across_a_restart(self):
        self.assertEqual(self.media_remembered.get("name"), NOT_ALLOWED, self.media_remembered)
        self.assertEqual(self.media_after_restart.get("name"), NOT_ALLOWED, self.media_after_restart)
        self.assertEqual(self.store["origins"], {APP: {"camera": "deny", "microphone": "deny",
                                                       "geolocation": "allow"}})

    def test_a_storm_of_requests_gets_one_prompt_at_a_time(self):
        for shown in self.storm_prompts:
            self.assertEqual(len(shown), 1, shown)
        self.assertEqual(self.ping["step"], "ping")
        self.assertEqual(self.storm["names"], {NOT_ALLOWED: 1000}, self.storm)
        self.assertTrue(self.prompt_gone_after_storm)

    def test_strangers_are_denied_without_a_prompt(self):
        self.assertTrue(self.popup_opened["opened"])
        self.assertEqual(self.popup_media.get("name"), NOT_ALLOWED, self.popup_media)
        self.assertEqual(self.popup_geo.get("code"), PERMISSION_DENIED, self.popup_geo)
        media = sorted((r["delegated"], r.get("name")) for r in self.frame_reports if r["step"] == "stranger-media")
        geo = sorted((r["delegated"], r.get("code")) for r in self.frame_reports if r["step"] == "stranger-geo")
        # Even the frame the page handed the features to, though the
        # front-end itself was allowed the location.
        self.assertEqual(media, [("false", NOT_ALLOWED), ("true", NOT_ALLOWED)])
        self.assertEqual(geo, [("false", PERMISSION_DENIED), ("true", PERMISSION_DENIED)])
        self.assertEqual(self.prompts_after_frames, [])
        self.assertEqual(self.geo_beside_stranger.get("code"), PERMISSION_DENIED)

    def test_a_prompt_goes_with_its_document(self):
        self.assertTrue(self.prompt_gone_with_document)

    def test_a_damaged_answers_file_means_nothing_remembered(self):
        self.assertEqual(self.geo_damaged_prompt, [f"{APP} wants to know your location"])
        self.assertEqual(self.geo_damaged.get("code"), PERMISSION_DENIED)
        self.assertEqual(self.store_after_damage["origins"], {APP: {"geolocation": "deny"}})

    def test_without_a_device_the_engine_reports_none_and_nothing_is_asked(self):
        self.assertIn(self.media_no_device.get("name"), ("NotFoundError", "OverconstrainedError"),
                      self.media_no_device)

    def test_webrtc_is_on(self):
        self.assertEqual(self.ready["getUserMedia"], "function")
        self.assertEqual(self.ready["getDisplayMedia"], "function")
        if not engine_has_webrtc():
            self.skipTest("this WebKitGTK is built without WebRTC: RTCPeerConnection cannot exist")
        self.assertEqual(self.ready["rtc"], "function")
        self.assertTrue(self.rtc.get("candidates", 0) > 0 or self.rtc.get("state") == "connected", self.rtc)

    def test_the_program_exits_cleanly(self):
        for code, stderr in ((self.first_exit, self.first_stderr), (self.second_exit, self.second_stderr),
                             (self.third_exit, self.third_stderr)):
            self.assertEqual(code, 0, stderr[-3000:])
            self.assertNotIn("permission", stderr.lower())


if __name__ == "__main__":
    unittest.main()

"""The window and web view command sets in the real program under Xvfb,
called the way front-ends call them, through the page API
(window.__SHELL__.window.getCurrentWindow()...): each query checked
against what the X server reports for the same window, the monitors
against Xvfb's screen and the work area a window manager publishes, the
pointer after a warp, the commands this program's access table refuses,
and, with more granted, the setters checked against the X server. Every
class runs at a scale factor of 1 and again at 2 (GDK_SCALE), where GDK's
logical units are half the physical pixels the commands answer in.

A stub window manager (stub_wm.py) runs on each display: it publishes a
work area and frame extents and maximises on request, so that outer and
inner geometry differ and maximising has an effect to check."""
import itertools
import json
import pathlib
import queue
import re
import sys
import time
import unittest

from Xlib import X, Xatom, Xutil

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import TITLE, Program, VirtualDisplay, remove, temporary_home  # noqa: E402
from https_server import RecordingServer  # noqa: E402
from stub_wm import FRAME, StubWindowManager  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

# The page runs the steps the test sends it, one at a time: each is the body
# of an async function of `api` (window.__SHELL__), `w` (the current window)
# and `wv` (the current web view); what it returns, or the error it throws,
# goes back to the test.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>window commands</title>
<style>html, body { margin: 0; height: 100%; }</style></head><body>
<script>
"use strict";
const api = window.__SHELL__;
const w = api.window.getCurrentWindow();
const wv = api.webview.getCurrentWebview();
(async () => {
  __PAGE_SETUP__
  for (;;) {
    const step = await (await fetch("/next")).json();
    let outcome;
    try {
      const run = new Function("api", "w", "wv", "return (async () => {" + step.code + "})();");
      const value = await run(api, w, wv);
      outcome = { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      outcome = { ok: false, error: typeof error === "string" ? error : String(error) };
    }
    await fetch("/report", { method: "POST", body: JSON.stringify({ id: step.id, ...outcome }) });
  }
})();
</script></body></html>
"""

EXTRA_PERMISSIONS = ",".join("core:window:allow-" + name for name in (
    "set-title", "set-size", "set-min-size", "set-max-size", "set-position", "hide", "show",
    "set-maximizable", "set-always-on-top", "request-user-attention", "set-icon", "close", "destroy"))

# What this program's own table refuses, from a page the table trusts.
REFUSED = {
    "w.setTitle('other')": "plugin:window|set_title",
    "w.setSize(new api.dpi.LogicalSize(300, 200))": "plugin:window|set_size",
    "w.setPosition(new api.dpi.PhysicalPosition(5, 6))": "plugin:window|set_position",
    "w.setAlwaysOnTop(true)": "plugin:window|set_always_on_top",
    "w.hide()": "plugin:window|hide",
    "w.maximize()": "plugin:window|maximize",
    "w.close()": "plugin:window|close",
    "w.destroy()": "plugin:window|destroy",
    "w.startDragging()": "plugin:window|start_dragging",
    "wv.setSize(new api.dpi.LogicalSize(300, 200))": "plugin:webview|set_webview_size",
}

DEVTOOLS_DISABLED = "the developer tools are disabled for this web view by the program's configuration"
NO_ACTIVITY = "windows on this desktop have no activity name or scene identifier"


def build_type():
    """The CMake build type of the program under test, from its build folder."""
    cache = pathlib.Path(BINARY).resolve().parent / "CMakeCache.txt"
    match = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache.read_text(), re.M) if cache.exists() else None
    return match.group(1).strip() if match else None


class PageSession:
    """The program on its own display with the stub window manager, showing
    PAGE; `ask` runs a step in the page and returns its outcome."""

    def __init__(self, scale, extra_env=None, page_setup=""):
        self.home = temporary_home()
        self.steps = queue.Queue()
        self.ids = itertools.count(1)
        self.display = VirtualDisplay().__enter__()
        self.wm = StubWindowManager(self.display.name).__enter__()
        page = PAGE.replace("__PAGE_SETUP__", page_setup)
        self.server = RecordingServer(PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages={"/": page},
                                      routes={"/next": self._next_step}).__enter__()
        env = {"GDK_SCALE": str(scale), **(extra_env or {})}
        self.program = Program(BINARY, self.display.name, self.home, extra_env=env)
        self.window = self.display.wait_for_window()
        if self.window is None:
            code, _, err = self.program.finish(1)
            self.close()
            raise AssertionError(f"no window (exit {code}): {err}")

    def _next_step(self, _query):
        return self.steps.get()

    def ask(self, code, timeout=30):
        # A lone expression is the step's value.
        if ";" not in code and not code.lstrip().startswith(("return ", "const ", "await ")):
            code = "return " + code
        step_id = next(self.ids)
        self.steps.put(json.dumps({"id": step_id, "code": code}))
        found = self.server.wait_for(lambda s: [r for r in s.reports if r.get("id") == step_id], timeout)
        if not found:
            raise AssertionError(f"the page did not answer {code!r}; program alive: "
                                 f"{self.program.process.poll() is None}")
        found[0].pop("id")
        return found[0]

    def value(self, code):
        outcome = self.ask(code)
        if not outcome["ok"]:
            raise AssertionError(f"{code} failed: {outcome['error']}")
        return outcome["value"]

    def eventually(self, code, expected, timeout=10):
        """The step's value once it equals `expected` (the X server and the
        program hear of changes a moment apart), else its last value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.value(code)
            if value == expected or time.monotonic() > deadline:
                return value
            time.sleep(0.05)

    def close(self):
        if self.program.process.poll() is None:
            self.program.process.kill()
            self.program.finish()
        self.server.__exit__(None, None, None)
        self.wm.__exit__(None, None, None)
        self.display.__exit__(None, None, None)
        remove(self.home)

    # --- what the X server says --------------------------------------------

    def x_geometry(self):
        """(x, y, width, height) of the program's window, from the X server."""
        self.display.x.sync()
        root = self.display.x.screen().root
        origin = root.translate_coords(self.window, 0, 0)
        g = self.window.get_geometry()
        return origin.x, origin.y, g.width, g.height

    def x_state(self):
        prop = self.window.get_full_property(self.display.x.intern_atom("_NET_WM_STATE"), Xatom.ATOM)
        return sorted(self.display.x.get_atom_name(a) for a in prop.value) if prop else []

    def x_cardinals(self, window, name):
        prop = window.get_full_property(self.display.x.intern_atom(name), X.AnyPropertyType)
        return list(prop.value) if prop else None

    def wait_for_x(self, predicate, timeout=10):
        deadline = time.monotonic() + timeout
        while not predicate() and time.monotonic() < deadline:
            time.sleep(0.05)
        return predicate()


class WindowQueriesTest(unittest.TestCase):
    """This program's own access table: the queries it grants answer as the
    X server sees the window; what it does not grant is refused."""
    scale = 1

    @classmethod
    def setUpClass(cls):
        cls.session = PageSession(cls.scale)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def test_geometry_title_and_states_match_the_x_server(self):
        s = self.session
        x, y, width, height = s.x_geometry()
        left, right, top, bottom = FRAME
        self.assertEqual(s.x_cardinals(s.window, "_NET_FRAME_EXTENTS"), list(FRAME))
        cases = {
            "w.innerSize()": {"width": width, "height": height},
            "w.innerPosition()": {"x": x, "y": y},
            "w.outerSize()": {"width": width + left + right, "height": height + top + bottom},
            "w.outerPosition()": {"x": x - left, "y": y - top},
            "w.title()": s.display.text_property(s.window, "_NET_WM_NAME"),
            "w.isVisible()": s.window.get_attributes().map_state == X.IsViewable,
            "w.isMaximized()": "_NET_WM_STATE_MAXIMIZED_VERT" in s.x_state(),
            "w.isFullscreen()": "_NET_WM_STATE_FULLSCREEN" in s.x_state(),
            "w.isMinimized()": getattr(s.window.get_wm_state(), "state", None) == Xutil.IconicState,
            "w.scaleFactor()": self.scale,
            # The window record's defaults, as the program sets them.
            "w.isDecorated()": True, "w.isResizable()": True, "w.isMaximizable()": True,
            "w.isMinimizable()": True, "w.isClosable()": True, "w.isEnabled()": True, "w.isAlwaysOnTop()": False,
            # Under Xvfb no portal answers and GTK's default theme is light.
            "w.theme()": "light",
        }
        for code, expected in cases.items():
            with self.subTest(code):
                self.assertEqual(s.value(code), expected)
        self.assertEqual((width, height), (1024 * self.scale, 768 * self.scale), "the configured size, scaled")
        self.assertEqual(s.value("w.title()"), TITLE)
        self.assertEqual(s.value("return (await api.window.getAllWindows()).map((w) => w.label)"), ["main"])
        self.assertEqual(s.value("return (await api.webview.getAllWebviews()).map((v) => [v.window.label, v.label])"),
                         [["main", "main"]])

    def test_identifiers_that_this_desktop_lacks_are_refused_with_one_text(self):
        for code in ("w.activityName()", "w.sceneIdentifier()"):
            with self.subTest(code):
                self.assertEqual(self.session.ask(code), {"ok": False, "error": NO_ACTIVITY})

    def test_maximize_from_a_drag_region_double_click_goes_through_the_window_manager(self):
        s = self.session
        before = s.x_geometry()
        self.assertFalse(s.value("w.isMaximized()"))
        toggle = "return window.__SHELL_INTERNALS__.invoke('plugin:window|internal_toggle_maximize')"
        self.assertIsNone(s.value(toggle))
        self.assertTrue(s.wait_for_x(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in s.x_state()), s.wm.requests)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", s.x_state())
        self.assertTrue(s.eventually("w.isMaximized()", True))
        area_x, area_y, area_width, area_height = s.wm.work_area
        left, right, top, bottom = FRAME
        filled = (area_x + left, area_y + top, area_width - left - right, area_height - top - bottom)
        self.assertTrue(s.wait_for_x(lambda: s.x_geometry() == filled), s.x_geometry())
        self.assertEqual(s.eventually("w.innerSize()", {"width": filled[2], "height": filled[3]}),
                         {"width": filled[2], "height": filled[3]})
        self.assertEqual(s.value("w.outerPosition()"), {"x": area_x, "y": area_y})

        self.assertIsNone(s.value(toggle))
        self.assertTrue(s.wait_for_x(lambda: s.x_state() == []), s.x_state())
        self.assertFalse(s.eventually("w.isMaximized()", False))
        self.assertTrue(s.wait_for_x(lambda: s.x_geometry() == before), s.x_geometry())
        self.assertEqual(s.eventually("w.innerSize()", {"width": before[2], "height": before[3]}),
                         {"width": before[2], "height": before[3]})

    def test_monitors_are_xvfbs_screen_with_the_work_area_of_the_window_manager(self):
        s = self.session
        screen = s.display.x.screen()
        area = s.wm.work_area
        expected = {
            "scaleFactor": self.scale,
            "position": {"x": 0, "y": 0},
            "size": {"width": screen.width_in_pixels, "height": screen.height_in_pixels},
            "workArea": {"position": {"x": area[0], "y": area[1]}, "size": {"width": area[2], "height": area[3]}},
        }
        monitors = s.value("return api.window.availableMonitors()")
        self.assertEqual(len(monitors), 1, monitors)
        name = monitors[0].pop("name")
        self.assertIsInstance(name, str)
        self.assertTrue(name, "the monitor has a name")
        self.assertEqual(monitors[0], expected)
        for code in ("api.window.currentMonitor()", "api.window.primaryMonitor()",
                     "api.window.monitorFromPoint(10, 10)",
                     f"api.window.monitorFromPoint({screen.width_in_pixels - 1}, {screen.height_in_pixels - 1})"):
            with self.subTest(code):
                self.assertEqual(s.value("return " + code), {"name": name, **expected})
        for x, y in ((screen.width_in_pixels, 0), (-1, 5), (5, screen.height_in_pixels), (1e308, 0)):
            with self.subTest(point=(x, y)):
                self.assertIsNone(s.value(f"return api.window.monitorFromPoint({x}, {y})"))

    def test_the_cursor_position_is_where_the_pointer_was_warped(self):
        s = self.session
        root = s.display.x.screen().root
        for x, y in ((301, 203), (0, 0), (1279, 1023), (640, 17)):
            with self.subTest(point=(x, y)):
                root.warp_pointer(x, y)
                s.display.x.sync()
                pointer = root.query_pointer()
                self.assertEqual((pointer.root_x, pointer.root_y), (x, y))
                self.assertEqual(s.value("return api.window.cursorPosition()"), {"x": x, "y": y})

    def test_focus_follows_the_x_input_focus(self):
        s = self.session
        s.window.set_input_focus(X.RevertToParent, X.CurrentTime)
        s.display.x.sync()
        self.assertEqual(s.display.x.get_input_focus().focus, s.window)
        self.assertTrue(s.eventually("w.isFocused()", True))
        s.display.x.screen().root.set_input_focus(X.RevertToParent, X.CurrentTime)
        s.display.x.sync()
        self.assertFalse(s.eventually("w.isFocused()", False))
        self.assertEqual(s.value("return (await api.window.Window.getFocusedWindow())"), None)

    def test_the_web_view_fills_the_window_as_the_engine_sees_it(self):
        s = self.session
        _, _, width, height = s.x_geometry()
        self.assertEqual(s.value("wv.size()"), {"width": width, "height": height})
        self.assertEqual(s.value("wv.position()"), {"x": 0, "y": 0})
        # The engine's own idea of the viewport, in physical pixels.
        viewport = s.value("return [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio]")
        self.assertEqual(viewport, [width, height])
        # A web view window's web-view methods reach the same web view.
        self.assertEqual(s.value("api.webviewWindow.getCurrentWebviewWindow().size()"),
                         {"width": width, "height": height})

    def test_devtools_open_only_where_the_configuration_allows(self):
        s = self.session
        kind = build_type()
        self.assertIsNotNone(kind, "the build type is unknown")
        outcome = s.ask("wv.toggleDevtools()")
        # Without a devtools setting the inspector follows the build: on in
        # a build with assertions (Debug), off in a release build.
        if kind in ("", "Debug"):
            self.assertEqual(outcome, {"ok": True, "value": None})
            self.assertEqual(s.ask("wv.toggleDevtools()"), {"ok": True, "value": None})
        else:
            self.assertEqual(outcome, {"ok": False, "error": DEVTOOLS_DISABLED})

    def test_commands_the_table_does_not_grant_are_refused_and_change_nothing(self):
        s = self.session
        before = s.x_geometry()
        for code, cmd in REFUSED.items():
            with self.subTest(code):
                self.assertEqual(s.ask(code), {"ok": False, "error": f"Command {cmd} not allowed by ACL"})
        self.assertEqual(s.display.text_property(s.window, "_NET_WM_NAME"), TITLE)
        self.assertEqual(s.x_geometry(), before)
        self.assertEqual(s.window.get_attributes().map_state, X.IsViewable)

    def test_hostile_arguments_are_answered_with_errors(self):
        s = self.session
        invoke = "return window.__SHELL_INTERNALS__.invoke"
        cases = {
            f"{invoke}('plugin:window|inner_size', {{ label: 'nobody' }})": "window not found: nobody",
            f"{invoke}('plugin:window|inner_size', {{ label: 5 }})":
                "invalid args `label` for command `inner_size`: invalid type: integer `5`, expected a string",
            f"{invoke}('plugin:window|monitor_from_point', {{ x: '1', y: 2 }})":
                "invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected a number",
            f"{invoke}('plugin:window|monitor_from_point', {{ x: 1 }})":
                "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y",
            f"{invoke}('plugin:webview|webview_size', {{ label: 'nobody' }})": "webview not found: nobody",
            f"{invoke}('plugin:webview|webview_position', {{ label: [] }})":
                "invalid args `label` for command `webview_position`: invalid type: sequence, expected a string",
            f"{invoke}('plugin:window|is_focused', [1, 2])": None,  # not a map: the caller's window
        }
        for code, error in cases.items():
            with self.subTest(code):
                outcome = s.ask(code)
                if error is None:
                    self.assertTrue(outcome["ok"], outcome)
                else:
                    self.assertEqual(outcome, {"ok": False, "error": error})
        # A command the set does not have passes no check, and the program goes on.
        self.assertEqual(s.ask(f"{invoke}('plugin:window|no_such_command')"),
                         {"ok": False, "error": "Command plugin:window|no_such_command not allowed by ACL"})
        self.assertEqual(s.value("w.title()"), TITLE)


class WindowQueriesAtScale2Test(WindowQueriesTest):
    scale = 2


class GrantedSettersTest(unittest.TestCase):
    """The setters this program does not grant, granted for the test: what
    they change is what the X server then reports."""
    scale = 1

    @classmethod
    def setUpClass(cls):
        cls.session = PageSession(cls.scale, {"HALVO_E2E_EXTRA_PERMISSIONS": EXTRA_PERMISSIONS})

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def test_title(self):
        s = self.session
        self.assertIsNone(s.value("w.setTitle('Renamed ✓')"))
        self.assertTrue(s.wait_for_x(lambda: s.display.text_property(s.window, "_NET_WM_NAME") == "Renamed ✓"))
        self.assertEqual(s.value("w.title()"), "Renamed ✓")
        self.assertIsNone(s.value(f"w.setTitle({json.dumps(TITLE)})"))

    def test_sizes_in_either_kind_of_pixels(self):
        s = self.session
        cases = {
            "new api.dpi.LogicalSize(640, 480)": (640 * self.scale, 480 * self.scale),
            "new api.dpi.PhysicalSize(700, 500)": (700, 500),
            "{ width: 500, height: 400 }": (500 * self.scale, 400 * self.scale),  # plain objects are logical
        }
        for size, (width, height) in cases.items():
            with self.subTest(size):
                self.assertIsNone(s.value(f"w.setSize({size})"))
                self.assertTrue(s.wait_for_x(lambda: s.x_geometry()[2:] == (width, height)), s.x_geometry())
                self.assertEqual(s.eventually("w.innerSize()", {"width": width, "height": height}),
                                 {"width": width, "height": height})
                self.assertEqual(s.value("wv.size()"), {"width": width, "height": height})

    def test_limits_reach_the_size_hints_and_hold_the_size(self):
        s = self.session
        self.assertIsNone(s.value("w.setMinSize(new api.dpi.LogicalSize(400, 300))"))
        self.assertIsNone(s.value("w.setMaxSize(new api.dpi.PhysicalSize(900, 800))"))
        self.assertTrue(s.wait_for_x(lambda: s.window.get_wm_normal_hints().min_width == 400 * self.scale))
        hints = s.window.get_wm_normal_hints()
        self.assertEqual((hints.min_width, hints.min_height), (400 * self.scale, 300 * self.scale))
        self.assertEqual((hints.max_width, hints.max_height), (900, 800))
        # A size below the limit is held at it.
        self.assertIsNone(s.value("w.setSize(new api.dpi.LogicalSize(100, 100))"))
        self.assertTrue(s.wait_for_x(lambda: s.x_geometry()[2:] == (400 * self.scale, 300 * self.scale)),
                        s.x_geometry())
        # Without limits (GTK still names the content's own minimum) the
        # same size is granted.
        self.assertIsNone(s.value("w.setMinSize(null)"))
        self.assertIsNone(s.value("w.setMaxSize(null)"))
        self.assertTrue(s.wait_for_x(lambda: s.window.get_wm_normal_hints().min_width < 100 * self.scale),
                        s.window.get_wm_normal_hints())
        self.assertFalse(s.window.get_wm_normal_hints().flags & Xutil.PMaxSize)
        self.assertIsNone(s.value("w.setSize(new api.dpi.LogicalSize(100, 100))"))
        self.assertTrue(s.wait_for_x(lambda: s.x_geometry()[2:] == (100 * self.scale, 100 * self.scale)),
                        s.x_geometry())

    def test_position(self):
        s = self.session
        for position, (x, y) in {"new api.dpi.PhysicalPosition(120, 90)": (120, 90),
                                 "new api.dpi.LogicalPosition(30, 40)": (30 * self.scale, 40 * self.scale)}.items():
            with self.subTest(position):
                self.assertIsNone(s.value(f"w.setPosition({position})"))
                self.assertTrue(s.wait_for_x(lambda: s.x_geometry()[:2] == (x, y)), s.x_geometry())
                self.assertEqual(s.eventually("w.innerPosition()", {"x": x, "y": y}), {"x": x, "y": y})

    def test_hide_and_show(self):
        s = self.session
        self.assertIsNone(s.value("w.hide()"))
        self.assertTrue(s.wait_for_x(lambda: s.window.get_attributes().map_state == X.IsUnmapped))
        self.assertFalse(s.value("w.isVisible()"))
        self.assertIsNone(s.value("w.show()"))
        self.assertTrue(s.wait_for_x(lambda: s.window.get_attributes().map_state == X.IsViewable))
        self.assertTrue(s.value("w.isVisible()"))

    def test_hints_for_the_window_manager(self):
        s = self.session
        def motif_functions():
            # Motif hints: flags, functions, decorations, ...
            hints = s.x_cardinals(s.window, "_MOTIF_WM_HINTS")
            return hints[1] if hints else None

        self.assertIsNone(s.value("w.setMaximizable(false)"))
        # All functions (1) but maximising (16).
        self.assertTrue(s.wait_for_x(lambda: motif_functions() == 1 | 16), motif_functions())
        self.assertFalse(s.value("w.isMaximizable()"))
        self.assertTrue(s.value("w.isMinimizable()"))
        self.assertIsNone(s.value("w.setMaximizable(true)"))
        self.assertTrue(s.wait_for_x(lambda: motif_functions() == 1), motif_functions())
        self.assertTrue(s.value("w.isMaximizable()"))

        self.assertIsNone(s.value("w.setAlwaysOnTop(true)"))
        self.assertTrue(s.wait_for_x(lambda: "_NET_WM_STATE_ABOVE" in s.x_state()), s.x_state())
        self.assertTrue(s.value("w.isAlwaysOnTop()"))
        self.assertIsNone(s.value("w.setAlwaysOnTop(false)"))
        self.assertTrue(s.wait_for_x(lambda: "_NET_WM_STATE_ABOVE" not in s.x_state()), s.x_state())
        self.assertIs(s.eventually("w.isAlwaysOnTop()", False), False)

        urgent = lambda: bool(s.window.get_wm_hints().flags & Xutil.UrgencyHint)  # noqa: E731
        self.assertIsNone(s.value("w.requestUserAttention(api.window.UserAttentionType.Critical)"))
        self.assertTrue(s.wait_for_x(urgent))
        self.assertIsNone(s.value("w.requestUserAttention(null)"))
        self.assertTrue(s.wait_for_x(lambda: not urgent()))

    def test_icon_from_an_image_resource(self):
        s = self.session
        value = s.value("const image = await api.image.Image.new(new Uint8Array(5 * 3 * 4).fill(200), 5, 3);"
                        "await w.setIcon(image); return null")
        self.assertIsNone(value)
        self.assertTrue(s.wait_for_x(lambda: s.display.icon_sizes(s.window) == [(5, 3)]),
                        s.display.icon_sizes(s.window))
        self.assertEqual(s.ask("w.call('setIcon', { value: 987654 })"),
                         {"ok": False, "error": "resource id 987654 is unknown or already closed"})
        # The page API sends anything but an Image as its bytes.
        self.assertEqual(s.ask("w.setIcon([1, 2, 3])"),
                         {"ok": False, "error": "invalid args `value` for command `set_icon`: invalid type: sequence, "
                                                "expected the resource id of an image"})

    def test_hostile_sizes_and_positions_are_refused_and_change_nothing(self):
        s = self.session
        before = s.x_geometry()
        cases = {
            "w.setSize(new api.dpi.PhysicalSize(1e308, 10))":
                "`width` of 1e+308 physical pixels is out of range: a side is 0 to 32767 physical pixels",
            "w.setSize(new api.dpi.LogicalSize(-5, 10))":
                "`width` of -5 logical pixels is out of range: a side is 0 to 32767 physical pixels at a scale "
                f"factor of {self.scale}",
            "w.setSize(new api.dpi.PhysicalSize('wide', 10))":
                "invalid type: string \"wide\", expected a number for `width`",
            "w.setPosition(new api.dpi.PhysicalPosition(0, -1e9))":
                "`y` of -1000000000 physical pixels is out of range: a coordinate is -32768 to 32767 physical pixels",
            "w.call('setSize', { value: { Huge: { width: 1, height: 1 } } })":
                "unknown variant `Huge`, expected `Logical` or `Physical`",
            "w.call('setSize', { value: [1, 2] })":
                "invalid type: sequence, expected a size tagged `Logical` or `Physical`",
        }
        for code, cause in cases.items():
            with self.subTest(code):
                command = "set_position" if "setPosition" in code else "set_size"
                self.assertEqual(s.ask(code), {"ok": False, "error": f"invalid args `value` for command `{command}`: {cause}"})
        self.assertEqual(s.ask("w.setTitle(42)"), {"ok": False, "error": "invalid args `value` for command `set_title`: "
                                                                          "invalid type: integer `42`, expected a borrowed string"})
        time.sleep(0.3)
        self.assertEqual(s.x_geometry(), before)
        self.assertEqual(s.value("w.isVisible()"), True)


class GrantedSettersAtScale2Test(GrantedSettersTest):
    scale = 2


# A page that holds the close request (its table lets it destroy the
# window) and reports it.
HOLD_CLOSE = """
await api.event.listen("shell://close-requested", (e) =>
  fetch("/report", { method: "POST", body: JSON.stringify({ closeRequested: e.event }) }),
  { target: { kind: "Window", label: "main" } });
"""


class CloseAndDestroyTest(unittest.TestCase):
    def test_close_asks_and_destroy_ends_the_program(self):
        s = PageSession(1, {"HALVO_E2E_EXTRA_PERMISSIONS": EXTRA_PERMISSIONS}, page_setup=HOLD_CLOSE)
        self.addCleanup(s.close)
        # The listener is in place before the first step runs.
        self.assertIsNone(s.value("w.close()"))
        heard = s.server.wait_for(lambda srv: [r for r in srv.reports if "closeRequested" in r], 15)
        self.assertEqual(heard, [{"closeRequested": "shell://close-requested"}])
        time.sleep(0.3)
        self.assertIsNone(s.program.process.poll(), "a held close request closed the window")
        self.assertIsNotNone(s.display.wait_for_window(timeout=2))

        s.steps.put(json.dumps({"id": 0, "code": "await w.destroy(); return null"}))
        code, _, err = s.program.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(s.display.windows_titled(TITLE), [])


if __name__ == "__main__":
    unittest.main()

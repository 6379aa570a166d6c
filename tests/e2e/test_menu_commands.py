"""The menu command set in the real program, through the page API: menus
built with nested items, their round trips and errors, pop-ups answered
with real key presses through XTEST, a menu bar that pushes the web view
down and answers its shortcut and a click, and a Quit item that ends the
program."""
import pathlib
import re
import sys
import time
import unittest

from Xlib import X, XK
from Xlib.ext import xtest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

PAGE_API = pathlib.Path(BINARY).parent / "generated" / "page_api.js"
MAGENTA = (255, 0, 255)
UNKNOWN_RID = re.compile(r"^resource id (\d+) is unknown or already closed$")


class MenuCommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = temporary_home()
        pages = {"/": (FIXTURES / "menu_commands.html").read_text(), "/page_api.js": PAGE_API.read_text()}
        cls.display = VirtualDisplay().__enter__()
        cls.server = RecordingServer(PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages=pages).__enter__()
        cls.program = Program(BINARY, cls.display.name, cls.home)
        try:
            cls.drive()
        finally:
            if cls.program.process.poll() is None:
                cls.program.process.kill()
            cls.exit_code, _, cls.stderr = cls.program.finish()
            cls.server.__exit__(None, None, None)
            cls.display.__exit__(None, None, None)
            remove(cls.home)

    # --- Driving the program ------------------------------------------------

    @classmethod
    def step(cls, name, timeout=60, **match):
        def found(server):
            for report in server.reports:
                if report.get("step") == "failed":
                    return report
                if report.get("step") == name and all(report.get(k) == v for k, v in match.items()):
                    return report
            return None
        report = cls.server.wait_for(found, timeout)
        if report is None or report.get("step") == "failed":
            raise AssertionError(f"no {name} {match}: {report or cls.server.reports}")
        return report

    @classmethod
    def keys(cls, *names):
        """Presses and releases each key (a combination as a tuple)."""
        x = cls.display.x
        for name in names:
            combo = name if isinstance(name, tuple) else (name,)
            codes = [x.keysym_to_keycode(XK.string_to_keysym(k)) for k in combo]
            for code in codes:
                xtest.fake_input(x, X.KeyPress, code)
            for code in reversed(codes):
                xtest.fake_input(x, X.KeyRelease, code)
            x.sync()
            time.sleep(0.15)

    @classmethod
    def click(cls, window, x, y):
        cls.display.click(window, x, y)

    @classmethod
    def pixel(cls, window, x, y):
        image = window.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
        blue, green, red = image.data[0], image.data[1], image.data[2]
        return red, green, blue

    @classmethod
    def settled_pixel(cls, window, x, y, expected, timeout=10):
        """The pixel once it shows `expected`, or what it shows after the
        timeout (the engine paints a while after the page's script ran)."""
        deadline = time.monotonic() + timeout
        while True:
            color = cls.pixel(window, x, y)
            if color == expected or time.monotonic() > deadline:
                return color
            time.sleep(0.1)

    @classmethod
    def answer_popup(cls, n, *keys):
        cls.step("popped", n=n)
        time.sleep(0.5)  # the pop-up maps and takes the keyboard
        cls.keys(*keys)

    @classmethod
    def drive(cls):
        cls.ready = cls.step("ready", timeout=90)["report"]
        window = cls.display.wait_for_window()
        width, height = cls.display.geometry(window)
        cls.top_before = cls.settled_pixel(window, width // 2, 2, MAGENTA)

        cls.answer_popup(1, "Down", "Return")
        cls.step("activated", count=1)
        cls.answer_popup(2, "Down", "Down", "Right", "Return")
        cls.step("activated", count=2)
        cls.answer_popup(3, "Down", "Down", "Right", "Down", "Return")
        cls.checked = cls.step("checked")
        cls.answer_popup(4, "Down", "Return")
        cls.selection = cls.step("selection")

        cls.bar = cls.step("bar")
        cls.bottom_with_bar = cls.settled_pixel(window, width // 2, height - 3, MAGENTA)
        time.sleep(0.5)  # the menu bar is drawn
        cls.top_with_bar = cls.pixel(window, width // 2, 2)
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        cls.display.x.sync()
        time.sleep(0.3)
        cls.keys(("Control_L", "Shift_L", "k"))
        cls.shortcut = cls.step("activated", count=5, timeout=15)
        bar_height = cls.bar["before"] - cls.bar["after"]
        cls.click(window, 12, max(bar_height // 2, 1))
        time.sleep(0.3)
        cls.keys("Down", "Return")
        cls.clicked = cls.step("activated", count=6, timeout=15)
        cls.replaced = cls.step("replaced")

        cls.answer_popup(5, "Down", "Return")
        cls.quit_code = cls.program.process.wait(30)

    # --- What the page saw ----------------------------------------------------

    def test_a_menu_made_with_nested_items(self):
        r = self.ready
        self.assertEqual((r["menu"]["id"], r["menu"]["kind"], r["menu"]["cls"]), ("root", "Menu", "Menu"))
        self.assertEqual([(i["id"], i["kind"], i["cls"]) for i in r["items"][:2]],
                         [("first", "MenuItem", "MenuItem"), ("sub", "Submenu", "Submenu")])
        self.assertEqual((r["items"][2]["kind"], r["items"][2]["cls"]), ("Predefined", "PredefinedMenuItem"))
        self.assertTrue(r["items"][2]["id"], "a generated id")
        self.assertEqual(r["itemsAgain"], r["items"], "asking again hands out the same resource ids")
        rids = [i["rid"] for i in r["items"]] + [r["menu"]["rid"]]
        self.assertEqual(len(set(rids)), len(rids))
        self.assertEqual([(i["id"], i["kind"]) for i in r["subItems"]], [("deep", "MenuItem"), ("check", "Check")])
        self.assertEqual(r["deep"], r["subItems"][0], "get searches submenus")
        self.assertIsNone(r["missing"])
        self.assertEqual((r["subText"], r["separatorText"]), ("Sub", ""))

    def test_text_enabled_and_checked_round_trip(self):
        r = self.ready
        self.assertEqual(r["text"], {"before": "Deep", "after": "Deeper"})
        self.assertEqual(r["enabled"], {"before": True, "off": False, "on": True})
        self.assertEqual(r["checked"], {"before": True, "off": False, "on": True})

    def test_append_prepend_insert_and_remove(self):
        tree = self.ready["tree"]
        self.assertEqual(tree["built"], ["c", "n", "a", "b", "a"])
        self.assertEqual(tree["removed"], ["c", "n", "b", "a"], "remove takes the first place only")
        self.assertEqual((tree["removedAt"]["id"], tree["removedAt"]["kind"]), ("n", "MenuItem"))
        self.assertEqual(tree["afterRemoveAt"], ["c", "b", "a"])
        self.assertIsNone(tree["pastEnd"])
        self.assertFalse(tree["cChecked"])
        self.assertEqual(tree["accelerator"][:2], [{"ok": True, "value": None}] * 2)
        self.assertEqual(tree["accelerator"][2], {
            "ok": False,
            "error": "invalid args `value` for command `set_accelerator`: invalid accelerator `Shift+`: "
                     "no key after the last `+`"})

    def test_icons(self):
        icon = self.ready["icon"]
        self.assertEqual(icon["made"]["kind"], "Icon")
        self.assertEqual(icon["cleared"], {"ok": True, "value": None})
        self.assertEqual(icon["fromImage"], {"ok": True, "value": None})
        self.assertFalse(icon["garbage"]["ok"])
        self.assertTrue(icon["garbage"]["error"].startswith(
            "invalid args `icon` for command `set_icon`: failed to decode image"), icon["garbage"])
        self.assertEqual(icon["native"], {"ok": True, "value": None})

    def test_closed_resources(self):
        closed = self.ready["closed"]
        old = closed["oldRid"]
        self.assertEqual(closed["close"], {"ok": True, "value": None})
        self.assertEqual(closed["text"], {"ok": False, "error": f"resource id {old} is unknown or already closed"})
        self.assertEqual(closed["closeAgain"], closed["text"])
        self.assertEqual(closed["again"]["id"], "b", "the menu still holds the item")
        self.assertNotEqual(closed["again"]["rid"], old, "a closed id is never handed out again")
        self.assertEqual(closed["textThroughNewRid"], {"ok": True, "value": "B"})

    def test_errors(self):
        e = self.ready["errors"]
        cases = {
            "self": "an item cannot be put inside itself: `scratch`",
            "cycle": "an item cannot be put inside itself: `scratch` holds `inner`",
            "menuInMenu": "a menu cannot be put inside another menu (use a submenu): `m2`",
            "wrongCommand": "the command `is_checked` does not apply to a MenuItem",
            "unknownKind": "invalid args `kind` for command `new`: unknown variant `Gadget`, expected one of "
                           "`Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`",
            "missingText": "invalid args `options` for command `new`: missing field `text`",
            "badAccelerator": "invalid args `options.accelerator` for command `new`: invalid accelerator "
                              "`Ctrl+Nope`: unknown key `Nope`",
            "pastEnd": "position 99 is past the end of the menu's 4 items",
            "badValue": "invalid args `value` for command `set_enabled`: invalid type: string \"yes\", "
                        "expected a boolean",
            "noWindow": "window not found: nosuch",
            "itemNotThere": "`a` is not in the Submenu `sub`",
            "popupItem": "the command `popup` does not apply to a MenuItem",
        }
        for name, error in cases.items():
            with self.subTest(name):
                self.assertEqual(e[name], {"ok": False, "error": error})
        self.assertRegex(e["kindMismatch"]["error"], r"^resource id \d+ is a MenuItem, not a Check$")
        self.assertRegex(e["notAMenuItem"]["error"], r"^resource id \d+ is not a menu item$")
        self.assertRegex(e["badPredefined"]["error"],
                         r"^invalid args `options.item` for command `new`: unknown variant `Explode`, expected one of "
                         r"`Separator`, .*`About`$")
        self.assertRegex(e["nested"]["error"],
                         r"^invalid args `options(\.items\[0\])+` for command `new`: menus nested deeper than 16 levels$")
        self.assertEqual(e["chain"], {"level": 16, "error": "menus nested deeper than 16 levels"})
        self.assertEqual(e["chainCount"], 1)
        self.assertRegex(e["badAt"]["error"], r"^invalid args `at` for command `popup`: invalid type: map")
        self.assertRegex(e["badItems"]["error"], r"^invalid args `items\[0\]` for command `append`: invalid type: "
                                                 r"sequence, expected \[rid, kind\]$")
        self.assertEqual(self.ready["unchanged"], ["c", "b", "a", "inner"], "failed calls changed nothing")
        self.assertEqual(self.ready["noEffect"], [{"ok": True, "value": None}] * 3)

    # --- What the user did ------------------------------------------------------

    def test_popups_activate_items_chosen_with_the_keyboard(self):
        activated = [r["id"] for r in self.server.reports if r.get("step") == "activated"]
        self.assertEqual(activated[:3], ["first", "deep", "check"])
        self.assertRegex(activated[3], r"^menu-item-\d+$", "the Select All item's generated id")
        self.assertEqual(self.checked["after"], False, "choosing the check item took its mark away")

    def test_select_all_acts_on_the_focused_field(self):
        self.assertEqual((self.selection["start"], self.selection["end"]), (0, self.selection["length"]))

    def test_a_menu_bar_sits_above_the_web_view(self):
        self.assertEqual(self.bar["first"], {"ok": True, "value": None}, "there was no menu bar before")
        self.assertGreater(self.bar["before"] - self.bar["after"], 10, self.bar)
        self.assertEqual(self.top_before, MAGENTA, "the page reached the top of the window")
        self.assertNotEqual(self.top_with_bar, MAGENTA, "the menu bar covers the top of the window")
        self.assertEqual(self.bottom_with_bar, MAGENTA, "the page is still there below it")

    def test_the_menu_bar_answers_its_shortcut_and_a_click(self):
        self.assertEqual(self.shortcut["id"], "bar-item")
        self.assertEqual(self.clicked["id"], "bar-item")

    def test_a_new_menu_bar_answers_the_one_it_replaced(self):
        replaced = self.replaced["replaced"]
        self.assertEqual((replaced["id"], replaced["kind"], replaced["rid"]), ("bar", "Menu", self.replaced["barRid"]))
        standard = self.replaced["standard"]
        self.assertEqual([s["text"] for s in standard], ["&File", "&Edit", "&View", "&Window", "&Help"])
        self.assertEqual({s["kind"] for s in standard}, {"Submenu"})
        self.assertEqual(standard[0]["items"], ["Quit"])
        self.assertEqual(standard[1]["items"], ["Undo", "Redo", "", "Cut", "Copy", "Paste", "", "Select All"])
        self.assertEqual(standard[3]["items"], ["Minimize", "Maximize", "", "Close Window"])
        self.assertEqual(standard[4]["items"], ["About Halvo Connect"])

    def test_quit_ends_the_program(self):
        self.assertEqual(self.quit_code, 0, self.stderr)
        self.assertNotIn("CRITICAL", self.stderr)
        self.assertNotIn("halvo:", self.stderr, "no callback failed")


if __name__ == "__main__":
    unittest.main()

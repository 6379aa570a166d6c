"""The Debian package as a user gets it: built by CPack from the build
folder, unpacked into a clean root, its desktop entry and metainfo valid,
its runtime dependencies the libraries' runtime packages, and the program
started from the desktop entry's Exec line under Xvfb: it loads the
front-end (served on the address the product is built for), answers greet,
and its window carries the entry's window class and an icon."""
import configparser
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, SessionBus, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import RecordingServer  # noqa: E402

BUILD_DIR = pathlib.Path(os.environ.get("HALVO_BUILD_DIR", pathlib.Path(__file__).parents[2] / "build"))
APP_ID = "com.tarn.halvo-connect"
# The product's front-end address, which the test serves: loopback http.
FRONTEND = urllib.parse.urlsplit(os.environ.get("HALVO_FRONTEND_URL", "http://127.0.0.1:8745/"))

PAGE = """<!doctype html>
<meta charset="utf-8"><title>installed</title>
<script>
(async () => {
  let greeting;
  try { greeting = await window.__SHELL__.core.invoke("greet", { name: "installed" }); }
  catch (error) { greeting = "error: " + error; }
  fetch("/report", { method: "POST", body: JSON.stringify({ greeting, name: await window.__SHELL__.app.getName() }) });
})();
</script>
"""


LINKS_PAGE = """<!doctype html>
<meta charset="utf-8"><title>installed</title>
<script>
const report = (data) => fetch("/report", { method: "POST", body: JSON.stringify(data) });
(async () => {
  await window.__SHELL__.links.onOpenUrl((url) => report({ step: "open-url", url }));
  report({ step: "ready", pending: await window.__SHELL__.links.takePending() });
})().catch((error) => report({ step: "ready", error: String(error) }));
</script>
"""


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="halvo-package-"))
        run("cpack", "-G", "DEB", "-B", str(cls.work / "out"), cwd=BUILD_DIR)
        debs = list((cls.work / "out").glob("halvo-connect_*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"CPack made {debs}")
        cls.deb = debs[0]
        cls.root = cls.work / "root"
        run("dpkg-deb", "-x", str(cls.deb), str(cls.root))

    @classmethod
    def tearDownClass(cls):
        remove(cls.work)

    def field(self, name):
        return run("dpkg-deb", "-f", str(self.deb), name).stdout.strip()

    def desktop_entry(self):
        """The [Desktop Entry] group of the unpacked desktop entry."""
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.root / f"usr/share/applications/{APP_ID}.desktop")
        return entry["Desktop Entry"]

    def test_the_package_holds_the_program_and_its_desktop_files(self):
        expected = [
            "usr/bin/halvo-connect",
            f"usr/share/applications/{APP_ID}.desktop",
            f"usr/share/metainfo/{APP_ID}.metainfo.xml",
        ] + [f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in (16, 24, 32, 48, 64, 256)]
        for path in expected:
            with self.subTest(path):
                self.assertTrue((self.root / path).is_file(), path)
        files = sorted(str(p.relative_to(self.root)) for p in self.root.rglob("*") if p.is_file())
        self.assertEqual(files, sorted(expected), "the package holds files it should not")
        self.assertEqual(self.field("Package"), "halvo-connect")
        self.assertEqual(self.field("Version"), "0.1.0")

    def test_it_depends_on_runtime_libraries_only(self):
        depends = self.field("Depends")
        packages = [re.split(r"[ (]", d.strip())[0] for d in depends.split(",")]
        self.assertIn("libwebkit2gtk-4.1-0", packages)
        self.assertIn("libgtk-3-0", packages)
        self.assertFalse([p for p in packages if p.endswith("-dev")], depends)

    def test_the_desktop_entry_and_metainfo_validate(self):
        run("desktop-file-validate", str(self.root / f"usr/share/applications/{APP_ID}.desktop"))
        run("appstreamcli", "validate", "--no-net", str(self.root / f"usr/share/metainfo/{APP_ID}.metainfo.xml"))

    @unittest.skipUnless(FRONTEND.scheme == "http" and FRONTEND.hostname in ("127.0.0.1", "localhost"),
                         "the program is built for a front-end this test cannot serve")
    def test_the_program_starts_from_its_desktop_entry(self):
        desktop = self.desktop_entry()
        # Field codes (%u) stand for what the desktop hands over: none here.
        command = [word for word in shlex.split(desktop["Exec"]) if not word.startswith("%")]
        self.assertEqual(desktop["Icon"], APP_ID)
        # The unpacked root stands in for /usr: the entry's program is looked
        # up in its bin folder, as PATH would find it once installed.
        binary = self.root / "usr/bin" / command[0]
        home = temporary_home()
        self.addCleanup(remove, home)
        with VirtualDisplay() as display, RecordingServer(FRONTEND.port or 80, pages={"/": PAGE}) as server:
            program = Program(str(binary), display.name, home, args=command[1:])
            report = server.wait_for_reports(1, timeout=60)
            window = display.wait_for_window()
            self.assertIsNotNone(window)
            self.assertEqual(window.get_wm_class(), (APP_ID, desktop["StartupWMClass"]))
            self.assertTrue(display.icon_sizes(window), "the window has no icon")
            code, _, err = close_and_finish(display, program)
        self.assertEqual(report, {"greeting": "Hello, installed! You've been greeted from C++!",
                                  "name": "Halvo Connect"}, err)
        self.assertEqual(code, 0, err)

    @unittest.skipUnless(FRONTEND.scheme == "http" and FRONTEND.hostname in ("127.0.0.1", "localhost"),
                         "the program is built for a front-end this test cannot serve")
    def test_xdg_open_of_a_link_starts_the_program_and_reaches_it_once_running(self):
        types = [t for t in self.desktop_entry().get("MimeType", "").split(";") if t]
        schemes = [t.split("/", 1)[1] for t in types if t.startswith("x-scheme-handler/")]
        if not schemes:
            self.skipTest("the program is built without a URL scheme")
        scheme = schemes[0]
        home = temporary_home()
        self.addCleanup(remove, home)
        # What installing does beside unpacking: the desktop database's
        # trigger indexes the entry's types.
        run("update-desktop-database", str(self.root / "usr/share/applications"))
        bus = self.enterContext(SessionBus())
        # A desktop with no desktop environment of its own: xdg-open finds
        # the handler of the scheme among the data folders' entries (the
        # clean root's first; the system's hold GLib's settings schemas) and
        # runs its Exec line, whose program PATH finds in the root's bin
        # folder.
        desktop = {"PATH": f"{self.root / 'usr/bin'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   "XDG_DATA_DIRS": f"{self.root / 'usr/share'}:/usr/share", "DBUS_SESSION_BUS_ADDRESS": bus.address,
                   "XDG_CURRENT_DESKTOP": "", "DESKTOP_SESSION": "", "BROWSER": ""}
        first_link, second_link = f"{scheme}://signed-in?code=1", f"{scheme}://open/item%20two"
        with VirtualDisplay() as display, RecordingServer(FRONTEND.port or 80, pages={"/": LINKS_PAGE}) as server:
            opener = Program("xdg-open", display.name, home, args=[first_link], extra_env=desktop)
            ready = server.wait_for(lambda s: any(r.get("step") == "ready" for r in s.reports), 60)
            second = Program("xdg-open", display.name, home, args=[second_link], extra_env=desktop).finish(30)
            server.wait_for(lambda s: any(r.get("step") == "open-url" for r in s.reports), 20)
            windows = len(display.windows_titled("Halvo Connect"))
            code, _, err = close_and_finish(display, opener)
            reports = server.reports
        self.assertTrue(ready, err)
        self.assertIn({"step": "ready", "pending": [first_link]}, reports, err)
        self.assertEqual(second[0], 0, second[2])
        self.assertIn({"step": "open-url", "url": second_link}, reports, err)
        self.assertEqual(windows, 1)
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()

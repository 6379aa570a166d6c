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
from harness import Program, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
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
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.root / f"usr/share/applications/{APP_ID}.desktop")
        desktop = entry["Desktop Entry"]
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


if __name__ == "__main__":
    unittest.main()

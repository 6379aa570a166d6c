"""The Windows package: a zip a user unpacks and runs. It must hold the
program and its README alone, the program must import only DLLs that every
Windows has, stay under 4 MB, and carry the same version as the Linux
package. The README tells where the program registers its URL scheme, and
says nothing of links in a build without one.

Environment: HALVO_BUILD_DIR (the Windows build folder, configured with its
CPack settings), HALVO_VERSION (the project's version), HALVO_URL_SCHEME
(the build's URL scheme, empty for none).
"""
import os
import pathlib
import re
import subprocess
import tempfile
import unittest
import zipfile

# DLLs that ship with every supported Windows (10 and later).
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "comctl32.dll", "dwmapi.dll", "shlwapi.dll", "bcrypt.dll", "normaliz.dll",
    "windowscodecs.dll", "version.dll", "msvcrt.dll", "shcore.dll", "uxtheme.dll",
}
MAX_BYTES = 4 * 1024 * 1024


def version_strings(exe: bytes) -> dict:
    """The version resource's string values, read from the UTF-16 table."""
    found = {}
    for key in ("FileVersion", "ProductVersion", "CompanyName", "ProductName", "FileDescription"):
        marker = (key + "\0").encode("utf-16-le")
        at = exe.find(marker)
        if at < 0:
            continue
        at += len(marker)
        at += (-at) % 4  # values start on a 32-bit boundary
        end = exe.find(b"\0\0", at)
        while end >= 0 and (end - at) % 2:
            end = exe.find(b"\0\0", end + 1)
        found[key] = exe[at:end].decode("utf-16-le")
    return found


class WindowsPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = pathlib.Path(os.environ["HALVO_BUILD_DIR"])
        cls.version = os.environ["HALVO_VERSION"]
        cls.out = pathlib.Path(tempfile.mkdtemp(prefix="halvo-zip-"))
        subprocess.run(["cpack", "--config", str(cls.build / "CPackConfig.cmake"), "-B", str(cls.out)],
                       check=True, stdout=subprocess.DEVNULL)
        cls.zip_path = cls.out / f"halvo-connect-{cls.version}-windows-x86_64.zip"

    def test_zip_holds_the_program_and_its_readme_alone(self):
        folder = f"halvo-connect-{self.version}-windows-x86_64/"
        with zipfile.ZipFile(self.zip_path) as archive:
            names = [n for n in archive.namelist() if not n.endswith("/")]
            self.assertEqual(sorted(names), [folder + "README.txt", folder + "halvo-connect.exe"])
            exe = archive.read(folder + "halvo-connect.exe")
        self.assertTrue(exe.startswith(b"MZ"))
        self.assertLess(len(exe), MAX_BYTES, f"halvo-connect.exe is {len(exe)} bytes")
        print(f"halvo-connect.exe: {len(exe)} bytes")

    def readme(self):
        with zipfile.ZipFile(self.zip_path) as archive:
            raw = archive.read(f"halvo-connect-{self.version}-windows-x86_64/README.txt")
        return raw

    def test_readme_is_windows_text_of_this_version(self):
        raw = self.readme()
        # Windows line ends throughout, for every editor there.
        self.assertEqual(raw.count(b"\n"), raw.count(b"\r\n"))
        text = raw.decode("ascii")
        self.assertTrue(text.startswith(f"Halvo Connect {self.version} for Windows\r\n"), text[:80])
        self.assertIn("%LOCALAPPDATA%\\com.tarn.halvo-connect", text)
        self.assertNotIn("@", text)

    def test_readme_tells_where_the_scheme_is_registered_and_how_to_remove_it(self):
        scheme = os.environ.get("HALVO_URL_SCHEME", "")
        if not scheme:
            self.skipTest("the build has no URL scheme")
        text = self.readme().decode("ascii").replace("\r\n", "\n")
        self.assertIn(f"Links that start with {scheme}:// open in Halvo Connect.", text)
        self.assertIn(f"\n    HKEY_CURRENT_USER\\Software\\Classes\\{scheme}\n", text)
        self.assertIn(f'\n    reg delete "HKCU\\Software\\Classes\\{scheme}" /f\n', text)

    def test_readme_of_a_build_without_a_scheme_says_nothing_of_links(self):
        repo = pathlib.Path(__file__).resolve().parents[2]
        output = self.out / "README-no-scheme.txt"
        subprocess.run(["cmake", "-DHALVO_URL_SCHEME=", f"-DHALVO_README_VERSION={self.version}",
                        f"-DHALVO_README_OUTPUT={output}", "-P", str(repo / "cmake" / "WindowsReadme.cmake")],
                       check=True)
        text = output.read_bytes().decode("ascii")
        self.assertTrue(text.startswith(f"Halvo Connect {self.version} for Windows\r\n"), text[:80])
        for word in ("://", "Classes", "reg delete", "Links", "@"):
            self.assertNotIn(word, text)

    def test_program_imports_only_system_dlls(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(self.build / "halvo-connect.exe")],
                              check=True, capture_output=True, text=True).stdout
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertIn("kernel32.dll", imported)
        self.assertEqual(imported - SYSTEM_DLLS, set(), "DLLs a Windows machine may not have")
        self.assertIn("subsystem\t\t00000002", dump.lower().replace(" ", ""),
                      "not a program of the windowed subsystem")

    def test_version_matches_the_linux_package(self):
        exe = (self.build / "halvo-connect.exe").read_bytes()
        strings = version_strings(exe)
        self.assertEqual(strings.get("FileVersion"), self.version)
        self.assertEqual(strings.get("ProductVersion"), self.version)
        self.assertEqual(strings.get("CompanyName"), "tarn")
        self.assertEqual(strings.get("ProductName"), "Halvo Connect")


if __name__ == "__main__":
    unittest.main()

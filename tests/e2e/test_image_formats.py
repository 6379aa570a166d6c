"""What images a page can have the program decode, in the real program on
both wires: PNG, JPEG, GIF, BMP and ICO decode, as images and as menu icons;
SVG (one that keeps a decoder busy for half a minute), XPM, TGA, TIFF, PNM
and ICNS are refused by name; and a menu whose large icons are being decoded
leaves the program answering other calls."""
import json
import pathlib
import shutil
import struct
import sys
import unittest
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, close_and_finish, remove, temporary_home  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402
from test_startup import BINARY, CA_DIR, PORT  # noqa: E402

PAGE_API = pathlib.Path(BINARY).parent / "generated" / "page_api.js"
ACCEPTED_ONLY = "unsupported image format: only PNG, JPEG, GIF, BMP and ICO images are accepted"

# 2 x 2 RGBA: red, green / blue, half-transparent white.
PIXELS = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128]


def png(width, height, rgba, level=6):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, level))
            + chunk(b"IEND", b""))


def bottom_up_rows(width, height, rgba, bgra, pad):
    rows = b""
    for y in reversed(range(height)):
        row = b""
        for x in range(width):
            r, g, b, a = rgba[(y * width + x) * 4:(y * width + x) * 4 + 4]
            row += bytes([b, g, r, a] if bgra else [b, g, r])
        rows += row + b"\0" * ((-len(row)) % 4 if pad else 0)
    return rows


def info_header(width, height, bits):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, 0, 0)


def bmp(width, height, rgba):
    """A 24-bit BMP file (alpha is dropped)."""
    pixels = bottom_up_rows(width, height, rgba, bgra=False, pad=True)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 14 + 40) + info_header(width, height, 24) + pixels


def ico(width, height, rgba):
    """An ICO file of one 32-bit BMP image (with an empty AND mask)."""
    mask = b"\0" * (((width + 31) // 32 * 4) * height)
    image = info_header(width, height * 2, 32) + bottom_up_rows(width, height, rgba, bgra=True, pad=False) + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", width, height, 0, 0, 1, 32, len(image), 22) + image


# One red pixel; LZW codes clear, 0, end.
GIF = (b"GIF89a" + struct.pack("<HH", 1, 1) + b"\x80\0\0" + b"\xff\0\0\0\xff\0"
       + b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) + b"\0" + b"\x02\x02\x44\x01\0" + b";")

# An SVG whose filter keeps a decoder busy for half a minute.
SVG = (b'<svg xmlns="http://www.w3.org/2000/svg" width="2048" height="2048"><filter id="f">'
       b'<feMorphology radius="60"/></filter><rect width="2048" height="2048" fill="red" filter="url(#f)"/></svg>')

REFUSED = {
    "svg": SVG,
    "xpm": b'/* XPM */\nstatic char *x[] = {"1 1 1 1", "a c #FF0000", "a"};\n',
    # 1 x 1, uncompressed true colour, 32 bits.
    "tga": bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 8, 0, 0, 255, 255]),
    # 1 x 1 RGB, little-endian: width, height, bits, photometric, strip offset,
    # samples, rows per strip, strip bytes.
    "tiff": (b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 8)
             + b"".join(struct.pack("<HHII", tag, kind, 1, value) for tag, kind, value in [
                 (256, 4, 1), (257, 4, 1), (258, 3, 8), (262, 3, 2), (273, 4, 110), (277, 3, 3), (278, 4, 1),
                 (279, 4, 3)])
             + struct.pack("<I", 0) + b"\xff\0\0"),
    "pnm": b"P6\n1 1\n255\n\xff\0\0",
    "icns": b"icns" + struct.pack(">I", 8 + 8 + len(png(1, 1, [255, 0, 0, 255])))
            + b"ic07" + struct.pack(">I", 8 + len(png(1, 1, [255, 0, 0, 255]))) + png(1, 1, [255, 0, 0, 255]),
}

BIG_SIDE = 2048  # the largest menu icon: 16 MiB of RGBA
BIG_ICONS = 4


def big_png():
    """A PNG as large as a menu icon may be, of a pattern that compresses
    well but takes a decoder a while."""
    row = bytes((x * 7) & 0xFF for x in range(BIG_SIDE * 4))
    raw = b"".join(b"\4" + row[y % 97:] + row[:y % 97] for y in range(BIG_SIDE))  # Paeth: the slowest filter
    header = struct.pack(">IIBBBBB", BIG_SIDE, BIG_SIDE, 8, 6, 0, 0, 0)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 1))
            + chunk(b"IEND", b""))


class ImageFormatsTest(unittest.TestCase):
    policy = None

    @classmethod
    def setUpClass(cls):
        cls.home = temporary_home()
        big = cls.home / "big0.png"
        big.write_bytes(big_png())
        paths = [str(big)]
        for i in range(1, BIG_ICONS):
            copy = cls.home / f"big{i}.png"
            shutil.copyfile(big, copy)
            paths.append(str(copy))
        text = ((FIXTURES / "image_formats.html").read_text()
                .replace("__BIG_ICONS__", json.dumps(paths)).replace("__REFUSED__", json.dumps(list(REFUSED))))
        if cls.policy:
            text = text.replace('<meta charset="utf-8">',
                                f'<meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="{cls.policy}">', 1)
        pages = {"/": text, "/page_api.js": PAGE_API.read_text(),
                 "/img/png": png(2, 2, PIXELS), "/img/gif": GIF, "/img/bmp": bmp(2, 2, PIXELS),
                 "/img/ico": ico(2, 2, PIXELS)}
        pages.update({f"/img/{name}": data for name, data in REFUSED.items()})
        with VirtualDisplay() as display, RecordingServer(
                PORT, CA_DIR / "server.crt", CA_DIR / "server.key", pages=pages) as server:
            program = Program(BINARY, display.name, cls.home)
            cls.report = server.wait_for_reports(1, timeout=120)
            cls.exit_code, _, cls.stderr = close_and_finish(display, program)
        remove(cls.home)
        if cls.report is None or "failed" in cls.report:
            raise AssertionError(f"the page failed: {cls.report}; stderr:\n{cls.stderr}")

    def test_each_accepted_format_decodes(self):
        decoded = self.report["decoded"]
        opaque = [v if i % 4 != 3 else 255 for i, v in enumerate(PIXELS)]
        expected = {
            "png": ({"width": 2, "height": 2}, PIXELS),
            "gif": ({"width": 1, "height": 1}, [255, 0, 0, 255]),
            "bmp": ({"width": 2, "height": 2}, opaque),
            "ico": ({"width": 2, "height": 2}, PIXELS),
        }
        for name, (size, rgba) in expected.items():
            with self.subTest(name):
                self.assertEqual(decoded[name].get("size"), size, decoded[name])
                self.assertEqual(decoded[name]["rgba"], rgba)
        jpeg = decoded["jpeg"]
        self.assertEqual(jpeg.get("size"), {"width": 4, "height": 2}, jpeg)
        for at in range(0, len(jpeg["rgba"]), 4):
            red, green, blue, alpha = jpeg["rgba"][at:at + 4]
            self.assertLessEqual(max(abs(red - 200), abs(green - 100), abs(blue - 50)), 8, jpeg["rgba"])
            self.assertEqual(alpha, 255)

    def test_each_accepted_format_is_a_menu_icon(self):
        for name in ("png", "jpeg", "gif", "bmp", "ico"):
            with self.subTest(name):
                self.assertEqual(self.report["menuIcons"][name], {"ok": True, "kind": "Icon"})

    def test_other_formats_are_refused_by_name(self):
        for name in REFUSED:
            with self.subTest(name):
                self.assertEqual(self.report["refused"][name],
                                 {"ok": False, "error": f"failed to decode image: {ACCEPTED_ONLY}"})

    def test_an_svg_menu_icon_is_refused_wherever_it_is_given(self):
        cases = {
            "svgIcon": "invalid args `options.icon` for command `new`",
            "svgSetIcon": "invalid args `icon` for command `set_icon`",
            "svgAboutIcon": "invalid args `options.items[0].item.About.icon` for command `new`",
        }
        for name, where in cases.items():
            with self.subTest(name):
                self.assertEqual(self.report[name], {"ok": False, "error": f"{where}: failed to decode image: {ACCEPTED_ONLY}"})

    def test_a_query_is_answered_while_menu_icons_are_decoded(self):
        responsive = self.report["responsive"]
        self.assertEqual(responsive["items"], BIG_ICONS, responsive)
        self.assertTrue(responsive["title"]["ok"], responsive)
        self.assertEqual(responsive["order"], ["title", "menu"], f"the query sent after the menu was answered first: {responsive}")

    def test_menu_calls_still_answer_in_the_order_sent(self):
        self.assertEqual(self.report["menuOrder"], ["icon", "plain"])

    def test_the_program_ends_cleanly(self):
        self.assertEqual(self.exit_code, 0, self.stderr)
        self.assertNotIn("CRITICAL", self.stderr)


class ImageFormatsOnTheMessageWireTest(ImageFormatsTest):
    # With connect-src 'self' the ipc scheme is refused and every call takes
    # the message wire.
    policy = "connect-src 'self'"


if __name__ == "__main__":
    unittest.main()

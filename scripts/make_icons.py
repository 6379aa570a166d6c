#!/usr/bin/env python3
"""Generate the Halvo Connect application icons.

Draws the app artwork -- a rounded square with a teal-to-blue vertical
gradient carrying a white stylised "H" -- and writes it as 8-bit RGBA PNG
files at 16, 24, 32, 48, 64 and 256 pixels.  Only the standard library is
used, and the output is byte-for-byte identical on every run.

Usage:
    python3 scripts/make_icons.py [OUTPUT_DIR]

OUTPUT_DIR defaults to config/icons/ in the repository root.
"""

import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 64, 256)
SUPERSAMPLE = 4  # 4x4 samples per pixel for anti-aliasing

# Geometry on a 16-unit design grid.  Every straight edge is snapped to whole
# pixels at each output size, and the right/bottom edges mirror the left/top
# ones, so the shape stays crisp and symmetric even at 16 px.
MARGIN = 1          # transparent border around the rounded square
RADIUS = 3.5        # corner radius
BAR = (4, 6.5)      # x range of the left upright; the right one is mirrored
H_Y = (4, 12)       # y range of the uprights
CROSS_Y = (7, 9)    # y range of the crossbar

TOP_COLOUR = (0x1F, 0xC8, 0xB4)     # teal
BOTTOM_COLOUR = (0x24, 0x5B, 0xDB)  # blue
WHITE = (0xFF, 0xFF, 0xFF)


def layout(size):
    """Return a function mapping a point (in pixels) to its colour or None."""
    snap = lambda v: round(v * size / 16)
    lo, hi = snap(MARGIN), size - snap(MARGIN)
    radius = RADIUS * size / 16
    bar0, bar1 = snap(BAR[0]), snap(BAR[1])
    bars = ((bar0, bar1), (size - bar1, size - bar0))
    h_top, h_bottom = snap(H_Y[0]), size - snap(16 - H_Y[1])
    cross_top, cross_bottom = snap(CROSS_Y[0]), size - snap(16 - CROSS_Y[1])

    def colour(x, y):
        if not (lo <= x < hi and lo <= y < hi):
            return None
        dx = max(lo + radius - x, 0.0, x - (hi - radius))
        dy = max(lo + radius - y, 0.0, y - (hi - radius))
        if dx * dx + dy * dy > radius * radius:
            return None
        if h_top <= y < h_bottom and (
                any(a <= x < b for a, b in bars)
                or (bar1 <= x < size - bar1 and cross_top <= y < cross_bottom)):
            return WHITE
        t = (y - lo) / (hi - lo)
        return tuple(a + (b - a) * t for a, b in zip(TOP_COLOUR, BOTTOM_COLOUR))

    return colour


def render(size):
    """Return the icon as rows of RGBA bytes."""
    n = SUPERSAMPLE
    offsets = [(i + 0.5) / n for i in range(n)]
    colour = layout(size)
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = 0.0
            hits = 0
            for oy in offsets:
                for ox in offsets:
                    c = colour(px + ox, py + oy)
                    if c is None:
                        continue
                    r, g, b, hits = r + c[0], g + c[1], b + c[2], hits + 1
            if hits:
                row += bytes((round(r / hits), round(g / hits), round(b / hits),
                              round(255 * hits / (n * n))))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def encode_png(size, rows):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 per row
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def main():
    root = Path(__file__).resolve().parent.parent
    out_dir = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "config" / "icons"
    out_dir.mkdir(parents=True, exist_ok=True)
    for size in SIZES:
        path = out_dir / f"icon-{size}.png"
        path.write_bytes(encode_png(size, render(size)))
        print(f"wrote {path}")


if __name__ == "__main__":
    main()

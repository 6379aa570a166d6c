"""Writes a Windows icon file whose images are stored as PNG (32-bit RGBA),
one per input PNG, in the order given.

Usage: make_ico.py OUTPUT.ico IMAGE.png...
"""
import pathlib
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data, name):
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        sys.exit(f"{name}: not a PNG file")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if colour != 6 or depth != 8:
        sys.exit(f"{name}: not 8-bit RGBA (colour type {colour}, depth {depth})")
    if not (1 <= width <= 256 and 1 <= height <= 256):
        sys.exit(f"{name}: {width}x{height} does not fit an icon entry")
    return width, height


def main():
    output, images = pathlib.Path(sys.argv[1]), [pathlib.Path(p) for p in sys.argv[2:]]
    if not images:
        sys.exit("usage: make_ico.py OUTPUT.ico IMAGE.png...")
    blobs = [p.read_bytes() for p in images]
    header = struct.pack("<HHH", 0, 1, len(blobs))
    offset = len(header) + 16 * len(blobs)
    entries, body = b"", b""
    for path, data in zip(images, blobs):
        width, height = png_size(data, path)
        # A side of 256 is written as 0; a PNG-stored image says 32 bits, 1 plane.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_bytes(header + entries + body)


if __name__ == "__main__":
    main()

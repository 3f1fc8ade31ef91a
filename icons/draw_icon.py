#!/usr/bin/env python3
"""The application icon, drawn once: every bundle icon and the embedded window icon come from here.

  draw_icon.py write DIR        rewrite the bundle icon files in DIR
  draw_icon.py check DIR        fail unless the files in DIR hold exactly the pixels drawn here
  draw_icon.py source OUT.cpp   write the 32-pixel image as straight RGBA bytes in a C++ source
  draw_icon.py png SIZE OUT.png write the image at SIZE x SIZE pixels (the desktop's icon theme)

Only +, -, *, / and sqrt are used, so the pixels come out the same on every machine.
"""

import struct
import sys
import zlib
from pathlib import Path

SUPERSAMPLE = 4

BLUE_TOP = (0x3A, 0x6E, 0xF5)
BLUE_BOTTOM = (0x1D, 0x3A, 0xA6)
WHITE = (0xFF, 0xFF, 0xFF)
AMBER = (0xFF, 0xB3, 0x2E)


def inside_rounded_square(x, y, lo, hi, radius):
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    dx, dy = x - cx, y - cy
    return dx * dx + dy * dy <= radius * radius


def inside_letter(x, y):
    # A "C": a ring open to the right.
    dx, dy = x - 0.5, y - 0.5
    r2 = dx * dx + dy * dy
    if not (0.19 * 0.19 <= r2 <= 0.31 * 0.31):
        return False
    return not (dx > 0.0 and abs(dy) < 0.11)


def inside_dot(x, y):
    dx, dy = x - 0.70, y - 0.5
    return dx * dx + dy * dy <= 0.075 * 0.075


def draw(size):
    """Straight RGBA rows, top to bottom."""
    out = bytearray()
    n = SUPERSAMPLE
    samples = n * n
    inset = 1.0 / 32.0
    for py in range(size):
        for px in range(size):
            r = g = b = a = 0.0  # premultiplied sums
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    if not inside_rounded_square(x, y, inset, 1.0 - inset, 0.22):
                        continue
                    if inside_dot(x, y):
                        colour = AMBER
                    elif inside_letter(x, y):
                        colour = WHITE
                    else:
                        t = y
                        colour = tuple(top + (bottom - top) * t for top, bottom in zip(BLUE_TOP, BLUE_BOTTOM))
                    r += colour[0]
                    g += colour[1]
                    b += colour[2]
                    a += 1.0
            if a == 0.0:
                out += b"\0\0\0\0"
                continue
            out += bytes((round(r / a), round(g / a), round(b / a), round(255.0 * a / samples)))
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = size * 4
    raw = b"".join(b"\0" + rgba[row * stride : (row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def png_pixels(data):
    """Pixels of a PNG this script wrote (8-bit RGBA, no interlace, filter 0 on every row)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, size = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if width != height or depth != 8 or colour != 6 or interlace != 0:
                raise ValueError("unexpected PNG format")
            size = width
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = size * 4 + 1
    rows = [raw[i * stride : (i + 1) * stride] for i in range(size)]
    if any(row[0] != 0 for row in rows):
        raise ValueError("unexpected row filter")
    return size, b"".join(row[1:] for row in rows)


ICO_SIZES = (16, 32, 48, 256)
# icns types that hold PNG data: 32, 128 and 256 pixels.
ICNS_TYPES = ((b"icp5", 32), (b"ic07", 128), (b"ic08", 256))


def ico(images):
    count = len(ICO_SIZES)
    header = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    directory, blobs = b"", b""
    for size in ICO_SIZES:
        blob = images[size]
        dim = 0 if size == 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(blobs))
        blobs += blob
    return header + directory + blobs


def ico_images(data):
    _, kind, count = struct.unpack("<HHH", data[:6])
    if kind != 1:
        raise ValueError("not an icon file")
    out = []
    for i in range(count):
        dim, _, _, _, _, _, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i : 22 + 16 * i])
        out.append((dim or 256, data[offset : offset + length]))
    return out


def icns(images):
    body = b"".join(
        kind + struct.pack(">I", 8 + len(images[size])) + images[size] for kind, size in ICNS_TYPES
    )
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def icns_images(data):
    if data[:4] != b"icns":
        raise ValueError("not an icns file")
    pos, out = 8, []
    sizes = dict(ICNS_TYPES)
    while pos < len(data):
        kind = data[pos : pos + 4]
        (length,) = struct.unpack(">I", data[pos + 4 : pos + 8])
        out.append((sizes[kind], data[pos + 8 : pos + length]))
        pos += length
    return out


def drawings():
    sizes = sorted(set(ICO_SIZES) | {size for _, size in ICNS_TYPES} | {32, 128, 256})
    return {size: draw(size) for size in sizes}


def bundle_files(pixels):
    images = {size: png(size, rgba) for size, rgba in pixels.items()}
    return {
        "32x32.png": images[32],
        "128x128.png": images[128],
        "128x128@2x.png": images[256],
        "icon.ico": ico(images),
        "icon.icns": icns(images),
    }


def check(directory, pixels):
    expected = {
        "32x32.png": [32],
        "128x128.png": [128],
        "128x128@2x.png": [256],
        "icon.ico": list(ICO_SIZES),
        "icon.icns": [size for _, size in ICNS_TYPES],
    }
    failures = []
    for name, sizes in expected.items():
        data = (directory / name).read_bytes()
        if name.endswith(".ico"):
            pngs = ico_images(data)
        elif name.endswith(".icns"):
            pngs = icns_images(data)
        else:
            pngs = [(sizes[0], data)]
        if [size for size, _ in pngs] != sizes:
            failures.append(f"{name}: sizes {[size for size, _ in pngs]}, expected {sizes}")
            continue
        for size, blob in pngs:
            got_size, got = png_pixels(blob)
            if got_size != size or got != pixels[size]:
                failures.append(f"{name}: the {size}-pixel image differs from the drawing")
    for failure in failures:
        print(failure, file=sys.stderr)
    return not failures


def cpp_source(rgba):
    rows = []
    for i in range(0, len(rgba), 16):
        rows.append("    " + ", ".join(f"0x{byte:02x}" for byte in rgba[i : i + 16]) + ",")
    return (
        "// Generated by icons/draw_icon.py from the application icon; do not edit.\n"
        '#include "icons/window_icon.h"\n\n'
        "namespace corvanta::config {\n\n"
        "const std::array<std::uint8_t, window_icon_bytes> window_icon_rgba = {\n"
        + "\n".join(rows)
        + "\n};\n\n}  // namespace corvanta::config\n"
    )


def main(argv):
    if len(argv) == 4 and argv[1] == "png" and argv[2].isdigit() and int(argv[2]) > 0:
        size = int(argv[2])
        Path(argv[3]).write_bytes(png(size, draw(size)))
        return 0
    if len(argv) != 3 or argv[1] not in ("write", "check", "source"):
        print(__doc__, file=sys.stderr)
        return 2
    command, target = argv[1], Path(argv[2])
    if command == "source":
        text = cpp_source(draw(32))
        if not target.exists() or target.read_text() != text:
            target.write_text(text)
        return 0
    pixels = drawings()
    if command == "check":
        return 0 if check(target, pixels) else 1
    for name, data in bundle_files(pixels).items():
        (target / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Writes the app's icon file: a teal rounded square with a white ring, at 128 and 256 pixels
(the 1x and 2x sizes of the program's 128-pixel icon), each entry a PNG image inside the ICO
container. Drawn here so that the build carries no binary image.

Usage: gen_app_icon.py --out selk_app.ico
"""

import argparse
import struct
import zlib


def draw(size):
    """RGBA rows of the icon at `size` pixels, with 4x4 supersampling at the edges."""
    teal = (15, 118, 110)
    white = (255, 255, 255)
    radius = size * 0.22
    ring_outer = size * 0.30
    ring_inner = size * 0.19
    c = size / 2.0
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            inside = 0
            ring = 0
            for sy in range(4):
                for sx in range(4):
                    px = x + (sx + 0.5) / 4.0
                    py = y + (sy + 0.5) / 4.0
                    # The rounded square: distance to the inner rectangle within the corner radius.
                    dx = max(radius - px, 0.0, px - (size - radius))
                    dy = max(radius - py, 0.0, py - (size - radius))
                    if dx * dx + dy * dy <= radius * radius:
                        inside += 1
                        d2 = (px - c) ** 2 + (py - c) ** 2
                        if ring_inner * ring_inner <= d2 <= ring_outer * ring_outer:
                            ring += 1
            if inside == 0:
                row += bytes((0, 0, 0, 0))
                continue
            t = ring / inside
            rgb = tuple(round(teal[i] * (1 - t) + white[i] * t) for i in range(3))
            row += bytes(rgb + (round(255 * inside / 16),))
        rows.append(bytes(row))
    return rows


def png(size):
    rows = draw(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    images = [(128, png(128)), (256, png(256))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = size if size < 256 else 0  # 0 stands for 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(args.out, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws Tessaravine.ico: the map seen from above, the 20 m ring, the listener at the centre facing
ahead and the source ahead on the right. Run by hand when the icon should change; the icon is
committed beside it. Sizes 16 to 256, each a PNG inside the ICO (Windows Vista and later)."""
import math
import struct
import sys
import zlib


def mix(under, over, alpha):
    a = alpha * over[3] / 255.0
    out_a = a + under[3] / 255.0 * (1 - a)
    if out_a <= 0:
        return (0, 0, 0, 0)
    rgb = [(over[i] * a + under[i] * under[3] / 255.0 * (1 - a)) / out_a for i in range(3)]
    return (round(rgb[0]), round(rgb[1]), round(rgb[2]), round(out_a * 255))


def coverage(distance, half_width=0.5):
    # How much of a pixel a shape covers, from its signed distance to the edge (pixels).
    return max(0.0, min(1.0, half_width - distance))


def draw(size):
    s = size / 256.0
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            x, y = (px + 0.5) / s, (py + 0.5) / s  # in 256-unit space
            colour = (0, 0, 0, 0)
            # A rounded dark tile.
            qx, qy = max(abs(x - 128) - 96, 0), max(abs(y - 128) - 96, 0)
            tile = math.hypot(qx, qy) - 28
            colour = mix(colour, (24, 27, 34, 255), coverage(tile * s))
            r = math.hypot(x - 128, y - 128)
            # The 20 m ring.
            colour = mix(colour, (120, 128, 140, 255), coverage((abs(r - 92) - 3) * s))
            # The listener: a pale disc with a nose ahead.
            colour = mix(colour, (225, 228, 235, 255), coverage((r - 16) * s))
            nose = max(abs(x - 128) - 5, abs(y - 100) - 12)
            colour = mix(colour, (225, 228, 235, 255), coverage(nose * s))
            # The source, ahead on the right, with a glow.
            d = math.hypot(x - 178, y - 72)
            colour = mix(colour, (255, 90, 50, 255), 0.35 * max(0.0, 1 - d / 46))
            colour = mix(colour, (255, 96, 56, 255), coverage((d - 22) * s))
            row.append(colour)
        pixels.append(row)
    return pixels


def png(pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(draw(size)) for size in sizes]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return header + entries + b"".join(images)


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "Tessaravine.ico", "wb") as out:
        out.write(ico([16, 24, 32, 48, 256]))

#!/usr/bin/env python3
"""The icons that qv-render-icon draws: well-formed PNGs of the right size showing the ball on a
transparent background with its shadow down and to the right, and one line and exit code 2 for a
command line it cannot follow.

Relies on QV_RENDER_ICON (the tool) and QV_ICON_DIR (the hicolor tree the build drew) with
QV_APP_ID (the icons' name).
"""

import os
import struct
import subprocess
import tempfile
import unittest
import zlib

TOOL = os.environ.get("QV_RENDER_ICON", "qv-render-icon")
ICON_DIR = os.environ.get("QV_ICON_DIR", "")
APP_ID = os.environ.get("QV_APP_ID", "io.github.quorvelantix.Quorvelantix")
SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
# What ShadeRamp's column 300 takes away from white: the shadow's alpha over a transparent field.
SHADOW_ALPHA = 44


def read_png(path):
    """(width, height, rows of RGBA tuples); fails on a bad signature, CRC, type or size."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack_from(">I", data, at + 8 + length)[0]
        assert zlib.crc32(kind + body) == crc, f"bad CRC in {kind!r}"
        chunks.append((kind, body))
        at += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND"
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour, interlace) == (8, 6, 0), "not 8-bit RGBA without interlace"
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = 4 * width + 1
    assert len(raw) == stride * height, "wrong amount of pixel data"
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0, "unexpected row filter"
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(width)])
    return width, height, rows


class Icons(unittest.TestCase):
    def test_each_size_shows_the_ball_and_its_shadow(self):
        for size in SIZES:
            with self.subTest(size=size):
                path = os.path.join(ICON_DIR, f"{size}x{size}", "apps", APP_ID + ".png")
                width, height, rows = read_png(path)
                self.assertEqual((width, height), (size, size))
                for x, y in ((0, 0), (size - 1, 0), (0, size - 1)):
                    self.assertEqual(rows[y][x][3], 0, f"corner ({x}, {y}) is not transparent")
                # The ball's middle: opaque and red.
                r, g, b, a = rows[size * 2 // 5][size * 2 // 5]
                self.assertEqual(a, 255)
                self.assertGreater(r, 2 * max(g, b, 20))
                # Lit from the upper left: the highlight is lighter than the far side of the ball.
                lit = rows[size * 3 // 10][size * 3 // 10]
                far = rows[size * 7 // 10][size * 7 // 10]
                self.assertEqual(lit[3], 255)
                self.assertGreater(sum(lit[:3]), sum(far[:3]))
                # The shadow shows beside the ball only down and to the right of it.
                shadow = [(x, y) for y, row in enumerate(rows) for x, p in enumerate(row)
                          if p == (0, 0, 0, SHADOW_ALPHA)]
                self.assertTrue(shadow, "no full shadow pixel")
                self.assertTrue(all(x + y > size for x, y in shadow), "shadow up or left of the ball")

    def test_the_sprite_square_fills_the_icon(self):
        # The widest screen whose ball and shadow fit: no more than a pixel or two spare each side.
        for size in SIZES:
            with self.subTest(size=size):
                _, _, rows = read_png(os.path.join(ICON_DIR, f"{size}x{size}", "apps", APP_ID + ".png"))
                used = [y for y, row in enumerate(rows) if any(p[3] for p in row)]
                self.assertLessEqual(used[0], 2)
                self.assertGreaterEqual(used[-1], size - 3)

    def test_bad_command_lines(self):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "out")
            cases = [
                ([], "no arguments"),
                (["png", "0", out], "size 0"),
                (["png", "4097", out], "beyond the largest size"),
                (["png", "12x", out], "not a number"),
                (["png", "-5", out], "negative"),
                (["png", "16"], "no file"),
                (["ico", out], "an icon without sizes"),
                (["ico", out, "16", "257"], "an icon size above 256"),
                (["gif", "16", out], "an unknown format"),
                (["png", "16", os.path.join(scratch, "missing", "out.png")], "a folder that does not exist"),
            ]
            for args, why in cases:
                with self.subTest(why):
                    r = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                    self.assertTrue(r.stderr.startswith("qv-render-icon: "))
                    self.assertFalse(os.path.exists(out), "wrote a file after all")


if __name__ == "__main__":
    unittest.main(verbosity=2)

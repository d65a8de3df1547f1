"""A build whose extended reals are software (the arm64 build, or the soft preset on this machine)
computes and draws what the x87 build does, bit for bit: both snapshot tools run the same screens
and seeds, and their window pictures, state dumps and sprite dumps must be the same files byte for
byte; so must the icons that both icon tools draw.

    QV_HEADLESS, QV_RENDER_ICON                       the tools under test
    QV_EMULATOR                                       what runs them, if anything ("qemu-aarch64")
    QV_REFERENCE_HEADLESS, QV_REFERENCE_RENDER_ICON   the x87 build's, run directly
"""

import os
import shlex
import subprocess
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

TOOL = os.environ.get("QV_HEADLESS", "")
EMULATOR = shlex.split(os.environ.get("QV_EMULATOR", ""))
REFERENCE = os.environ.get("QV_REFERENCE_HEADLESS", "")
ICON_TOOL = os.environ.get("QV_RENDER_ICON", "")
REFERENCE_ICON_TOOL = os.environ.get("QV_REFERENCE_RENDER_ICON", "")
TIMEOUT = 300

# From one pixel to a large screen, odd sizes among them; a seed each, and enough frames for the
# balls to meet the walls and the rod to swing.
CASES = [("1x1", 1, 40), ("53x40", 2, 40), ("640x480", 3, 40), ("1366x768", 4, 40), ("1920x1080", 5, 40)]
DUMPS = ("window.ppm", "state.json", "sprite.json")
ICONS = [("png", "16"), ("png", "22"), ("ico", "16", "24")]


def dump(command, folder, screen, seed, frames):
    """Runs one tool on one case; the files it wrote, by name, or the reason it failed."""
    os.makedirs(folder)
    paths = {name: os.path.join(folder, name) for name in DUMPS}
    r = subprocess.run([*command, "--screen", screen, "--seed", str(seed), "--frames", str(frames),
                        "--window-ppm", paths["window.ppm"], "--state-json", paths["state.json"],
                        "--sprite-json", paths["sprite.json"]],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)
    if r.returncode != 0:
        return f"{' '.join(command)} ended with {r.returncode}: {r.stderr.strip()}"
    files = {}
    for name, path in paths.items():
        with open(path, "rb") as f:
            files[name] = f.read()
    return files


def first_difference(a, b):
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"{len(a)} and {len(b)} bytes, first different at byte {at}: {a[at:at + 40]!r} / {b[at:at + 40]!r}"


class SameBytes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for what, path in (("QV_HEADLESS", TOOL), ("QV_REFERENCE_HEADLESS", REFERENCE),
                           ("QV_RENDER_ICON", ICON_TOOL), ("QV_REFERENCE_RENDER_ICON", REFERENCE_ICON_TOOL)):
            if not os.access(path, os.X_OK):
                raise AssertionError(f"{what}: no executable at {path!r}")

    def test_both_builds_write_the_same_files(self):
        with tempfile.TemporaryDirectory() as work:
            # The emulated runs take the time: two at once, the reference runs beside them.
            with ThreadPoolExecutor(max_workers=2) as pool:
                runs = {(screen, build): pool.submit(dump, command, os.path.join(work, f"{screen}-{build}"),
                                                     screen, seed, frames)
                        for screen, seed, frames in CASES
                        for build, command in (("tested", [*EMULATOR, TOOL]), ("x87", [REFERENCE]))}
            for screen, seed, frames in CASES:
                with self.subTest(screen=screen, seed=seed, frames=frames):
                    ours, theirs = runs[(screen, "tested")].result(), runs[(screen, "x87")].result()
                    self.assertIsInstance(theirs, dict, theirs)
                    self.assertIsInstance(ours, dict, ours)
                    for name in DUMPS:
                        self.assertTrue(theirs[name], f"{name} is empty")
                        self.assertTrue(ours[name] == theirs[name],
                                        f"{name} differs: {first_difference(ours[name], theirs[name])}")

    def test_both_icon_tools_draw_the_same_files(self):
        with tempfile.TemporaryDirectory() as work:
            for kind, *sizes in ICONS:
                with self.subTest(kind=kind, sizes=sizes):
                    files = []
                    for build, command in (("tested", [*EMULATOR, ICON_TOOL]), ("x87", [REFERENCE_ICON_TOOL])):
                        path = os.path.join(work, f"{build}-{'-'.join(sizes)}.{kind}")
                        args = [kind, path, *sizes] if kind == "ico" else [kind, *sizes, path]
                        r = subprocess.run([*command, *args], capture_output=True, text=True, timeout=TIMEOUT)
                        self.assertEqual(r.returncode, 0, f"{build}: {r.stderr}")
                        with open(path, "rb") as f:
                            files.append(f.read())
                    self.assertTrue(files[1], "empty icon")
                    self.assertTrue(files[0] == files[1], f"the icons differ: {first_difference(*files)}")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The Linux program as a live wallpaper (--wallpaper) on a headless sway of two outputs of
different sizes, the second at scale 2: a part per output, each a background layer surface that
takes no input, whose picture is the headless program's at that output's physical size; input goes
past it and never ends it; a fullscreen window over one output pauses that output's part alone,
without a burst when it goes; one wallpaper at a time; an output that comes gets a part; the
compositor's idle timer still runs; and the refusals: no layer-shell, an output that is not there.

HEADLESS-1 is 1024x768 at scale 1, HEADLESS-2 (swaymsg create_output) 1920x1080 at scale 2.

    QV_BUILD_DIR=build python3 -m unittest -v wayland_wallpaper_test
"""

import os
import re
import signal
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import toy as toys  # noqa: E402
from toy import poll_until  # noqa: E402
from wayland_global_filter import GlobalFilter  # noqa: E402
from wayland_saver_test import LAYER_SHELL, SECONDS, TOY_LIMIT, Saver, Session, alive, all_gone  # noqa: E402
from wayland_test import FELT, READOUT_AREA, Picture, reference  # noqa: E402

ESCAPE = 1  # Linux key code
RATE = 10000  # a part's steps a second
SCALES = {"HEADLESS-1": 1, "HEADLESS-2": 2}
STATS = "quorvelantix: wayland: buffers "  # the start of a process's counters line


def counters(run):
    """The counters line of each process of the run that has ended, as {name: number}."""
    found = []
    for line in run.stderr().splitlines():
        if not line.startswith(STATS):
            continue
        fields = {}
        for part in line[len("quorvelantix: wayland: "):].split(", "):
            key, _, value = part.rpartition(" ")
            fields[key] = float(value) if "." in value else int(value)
        found.append(fields)
    return found


def other_lines(run):
    """What the run said on standard error, apart from the counters and the protocol log."""
    return [line for line in run.stderr().splitlines()
            if line.strip() and not line.startswith(("quorvelantix: wayland: ", "["))]


class Wallpaper(Session):
    """The saver suite's session with its second output at scale 2."""

    def __enter__(self):
        super().__enter__()
        self.sway.swaymsg("output", self.second, "scale", "2")
        return self

    def picture(self, name):
        width, height = READOUT_AREA
        scale = SCALES.get(name, 1)
        return Picture(*self.sway.screenshot(name), (width * scale, height * scale))

    def reference(self, size, scale=1):
        key = (size, scale)
        if key not in self.references:
            self.references[key] = reference(*size, (READOUT_AREA[0] * scale, READOUT_AREA[1] * scale))
        return self.references[key]

    def wait_wallpaper(self, name, also=lambda seen: True, seconds=SECONDS):
        """(True, Picture) once output `name` shows the felt and both balls as the headless
        program draws them at that output's physical size."""
        size = self.outputs()[name]
        balls = self.reference(size, SCALES.get(name, 1))

        def holds(seen):
            return (seen.felt == FELT and seen.clean and seen.red_centre is not None
                    and (seen.width, seen.height) == size and set(seen.balls) <= set(balls)
                    and also(seen))

        return poll_until(lambda: self.picture(name), holds, seconds)

    def moving(self, name, seconds=SECONDS):
        """Whether the wallpaper on `name` is seen in two places, one after the other."""
        ok, first = self.wait_wallpaper(name, seconds=seconds)
        if not ok:
            return False
        ok, _ = self.wait_wallpaper(name, lambda seen: seen.red_centre != first.red_centre, seconds)
        return ok


class WallpaperOnTwoOutputs(unittest.TestCase):
    """One compositor for every case; each case starts its own runs."""

    @classmethod
    def setUpClass(cls):
        cls.session = Wallpaper().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__()

    def start(self, *arguments, **env):
        run = Saver(self.session, *arguments, **env)
        self.addCleanup(run.stop)
        return run

    def start_wallpaper(self, **env):
        run = self.start("--wallpaper", **env)
        ok, parts = run.wait_parts(["HEADLESS-1", "HEADLESS-2"])
        self.assertTrue(ok, f"parts {parts}: {run.describe()}")
        for name in ("HEADLESS-1", "HEADLESS-2"):
            ok, seen = self.session.wait_wallpaper(name)
            self.assertTrue(ok, f"{name}: felt {seen.felt}, size {seen.width}x{seen.height}, clean "
                            f"{seen.clean}, colours {len(seen.balls)}: {run.describe()}")
        return run, parts

    def end(self, run, parts):
        """SIGTERM to the first process ends it and every part with 0."""
        os.kill(run.first(), signal.SIGTERM)
        self.assertEqual(run.wait_exit(SECONDS), 0, run.describe())
        ok, left = all_gone([pid for pid, _ in parts.values()])
        self.assertTrue(ok, f"parts left: {left}")

    def test_behind_the_windows_and_deaf_to_input(self):
        run, parts = self.start_wallpaper(WAYLAND_DEBUG="1")
        self.assertEqual({name: keyboard for name, (_, keyboard) in parts.items()},
                         {"HEADLESS-1": False, "HEADLESS-2": False}, "no part takes the keyboard")
        self.assertEqual([v for v in self.session.sway.views() if v.get("app_id") == "quorvelantix"], [],
                         "the wallpaper makes no window")
        # Clicks and keys on both outputs: nobody's, and the wallpaper goes on.
        for name, (x, y) in (("HEADLESS-1", (500, 400)), ("HEADLESS-2", (1500, 300))):
            for button in ("button1", "button3"):
                self.session.sway.click(button, x, y)
            self.session.sway.type_key(ESCAPE)
            with self.subTest(output=name):
                self.assertTrue(self.session.moving(name), run.describe())
        self.assertTrue(all(alive(pid) for pid, _ in parts.values()), run.describe())
        log = run.stderr()
        layers = re.findall(r'get_layer_surface\(new id zwlr_layer_surface_v1@\d+, wl_surface@\d+, '
                            r'wl_output@\d+, (\d+), "([^"]*)"\)', log)
        self.assertEqual(layers, [("0", "quorvelantix-wallpaper")] * 2, "a background surface per output")
        self.assertEqual(len(re.findall(r"set_keyboard_interactivity\(0\)", log)), 2)
        self.assertNotRegex(log, r"set_keyboard_interactivity\([12]\)")
        self.assertEqual(len(re.findall(r"wl_surface@\d+\.set_input_region\(wl_region@\d+\)", log)), 2,
                         "an input region for each surface")
        self.assertNotRegex(log, r"wl_region@\d+\.add\(", "the input regions are empty")
        self.assertNotRegex(log, r"wl_pointer@\d+\.(enter|button)\(", "no pointer input reaches it")
        self.assertNotRegex(log, r"wl_keyboard@\d+\.(enter|key)\(", "no key reaches it")
        self.assertNotRegex(log, r"create_inhibitor", "it holds off no idle")
        self.end(run, parts)
        self.assertEqual(other_lines(run), [])

    def test_a_fullscreen_window_pauses_its_output_alone(self):
        run, parts = self.start_wallpaper()
        # The normal run's fullscreen window, on the output the pointer is on.
        self.session.nudge_pointer("HEADLESS-1")
        window = self.start()
        ok, views = poll_until(lambda: [v for v in self.session.sway.views() if v.get("app_id") == "quorvelantix"],
                               lambda v: len(v) == 1 and v[0].get("fullscreen_mode") == 1, SECONDS)
        self.assertTrue(ok, f"views {views}: {window.describe()}")
        covered = time.monotonic()
        # While it is up, the other output goes on: seen in two places, twice.
        for _ in range(2):
            self.assertTrue(self.session.moving("HEADLESS-2"), run.describe())
        # A left click ends the window; the wallpaper beneath goes on where it was.
        self.session.sway.click("button1", 500, 400)
        self.assertEqual(window.wait_exit(SECONDS), 0, window.describe())
        shown = time.monotonic() - covered
        self.assertTrue(self.session.moving("HEADLESS-1"), run.describe())
        self.end(run, parts)
        drew = [c for c in counters(run) if c["commits"] > 0]
        self.assertEqual(len(drew), 2, run.stderr())
        hidden = sorted(drew, key=lambda c: c["hidden ms"])
        # Only the covered part was hidden, for about as long as the window was up; it knew the
        # window for a fullscreen one on its output (the compositor's list of toplevels), not only
        # by frame callbacks withheld.
        self.assertLess(hidden[0]["hidden ms"], 500, hidden)
        self.assertGreater(hidden[1]["hidden ms"], 500, hidden)
        self.assertLess(hidden[1]["hidden ms"], 1000 * shown + 500, hidden)
        self.assertEqual(hidden[0]["covered waits"], 0, hidden)
        self.assertGreater(hidden[1]["covered waits"], 0, hidden)
        for c in drew:
            # No steps while hidden, none made up afterwards.
            seen = c["seconds"] - c["hidden ms"] / 1000
            self.assertLess(c["steps"], RATE * (seen + 0.3), c)
            self.assertGreater(c["steps"], RATE * (seen - 1.5), c)

    def test_one_at_a_time(self):
        run, parts = self.start_wallpaper()
        started = time.monotonic()
        second = self.start("--wallpaper")
        self.assertEqual(second.wait_exit(SECONDS), 0, second.describe())
        self.assertLess(time.monotonic() - started, SECONDS)
        self.assertEqual(other_lines(second), ["quorvelantix: a wallpaper runs on this display already"])
        self.assertEqual(run.parts(), parts, "the first goes on with its parts")
        self.end(run, parts)

    def test_refusals(self):
        runtime, display = self.session.sway.runtime, self.session.sway.display
        with GlobalFilter(runtime, display, {LAYER_SHELL: 0}, *self.session.sway.owner()) as hidden:
            cases = [
                (["--wallpaper"], hidden.name, 2, LAYER_SHELL),
                (["--wallpaper", "--monitor", "HEADLESS-1"], hidden.name, 2, LAYER_SHELL),
                (["--wallpaper", "--monitor", "HEADLESS-9"], None, 2, "HEADLESS-9"),
                (["--wallpaper", "--keyboard"], None, 2, "--keyboard"),
            ]
            for arguments, shown_on, code, named in cases:
                with self.subTest(arguments=arguments, display=shown_on):
                    run = self.start(*arguments, display=shown_on)
                    self.assertEqual(run.wait_exit(SECONDS), code, run.describe())
                    lines = other_lines(run)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn(named, lines[0])

    def test_the_idle_timer_still_runs(self):
        run, parts = self.start_wallpaper()
        with tempfile.TemporaryDirectory() as work:
            mark = os.path.join(work, "idle")
            os.chmod(work, 0o777)
            idle = toys.Toy(["swayidle", "timeout", "1", f"touch {mark}"], self.session.sway.env(),
                            limit=TOY_LIMIT, prefix=self.session.sway.popen_prefix())
            self.addCleanup(idle.stop)
            ok, _ = poll_until(lambda: os.path.exists(mark), bool, SECONDS)
            self.assertTrue(ok, f"swayidle's timeout did not fire: {idle.describe()}")
        self.end(run, parts)


class OutputsThatCome(unittest.TestCase):

    def test_an_output_that_comes_gets_a_part(self):
        session = Wallpaper().__enter__()
        self.addCleanup(session.__exit__)
        run = Saver(session, "--wallpaper")
        self.addCleanup(run.stop)
        ok, parts = run.wait_parts(["HEADLESS-1", "HEADLESS-2"])
        self.assertTrue(ok, f"{parts}: {run.describe()}")
        third = session.sway.add_output()
        ok, parts = run.wait_parts(["HEADLESS-1", "HEADLESS-2", third])
        self.assertTrue(ok, f"{parts}: {run.describe()}")
        ok, seen = session.wait_wallpaper(third)
        self.assertTrue(ok, f"{third}: felt {seen.felt}, red {seen.red_centre}: {run.describe()}")
        os.kill(run.first(), signal.SIGTERM)
        self.assertEqual(run.wait_exit(SECONDS), 0, run.describe())


if __name__ == "__main__":
    unittest.main()

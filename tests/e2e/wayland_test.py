#!/usr/bin/env python3
"""End-to-end tests of the Linux program on a headless Wayland compositor (sway).

The toy runs natively (the Wayland driver) at display scales 1 and 2, and under the compositor's
XWayland (the X11 driver). Screenshots come from grim in physical pixels and are compared with
what the headless program draws at the same physical size; the pointer is driven through the
compositor's own cursor commands (swaymsg), on a seat given a pointer by qv-wayland-pointer, and
keys come from wtype.

    QV_BUILD_DIR=build [QV_WAYLAND_SCREENSHOT=shot.png] python3 -m unittest -v wayland_test
"""

import collections
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import toy as toys  # noqa: E402
from sway import Sway, read_ppm  # noqa: E402
from toy import poll_until  # noqa: E402

BUILD = os.path.abspath(os.environ.get("QV_BUILD_DIR", os.path.join(HERE, "..", "..", "build")))
FELT = (2, 151, 57)
SHADOW = (2, 125, 47)
READOUT_AREA = (160, 60)  # the top left corner that holds the readout, at scale 1
TOY_LIMIT = 120  # seconds any one run of the toy may take
PICTURE_SECONDS = 15  # how long a check waits for the picture it needs
STARTS = 20  # starts that must each see their first configure without waiting out a deadline


def program(name):
    return os.path.join(BUILD, name)


class Picture:
    """What a screenshot shows: its main colour, the other colours outside the readout corner,
    where the red is, and whether the balls keep clear of the edges and the corner (where the
    readout's dark on white is neutral grey, unlike a ball or a shadow)."""

    def __init__(self, width, height, rgb, corner):
        self.width, self.height = width, height
        sample = collections.Counter(rgb[i:i + 3] for i in range(0, len(rgb) - 2, 3 * 101))
        felt = sample.most_common(1)[0][0]
        self.felt = tuple(felt)
        self.balls = collections.Counter()
        self.clean = True
        red = [0, 0, 0]
        non_felt = 0
        felt_row = felt * width
        cw, ch = corner
        for y in range(height):
            row = rgb[3 * width * y:3 * width * (y + 1)]
            if row == felt_row:
                continue
            for x in range(width):
                colour = row[3 * x:3 * x + 3]
                if colour == felt:
                    continue
                non_felt += 1
                if x < cw and y < ch:
                    if max(colour) - min(colour) > 40:
                        self.clean = False
                    continue
                colour = tuple(colour)
                self.balls[colour] += 1
                if colour[0] > colour[1] + 60:
                    red[0] += x
                    red[1] += y
                    red[2] += 1
                if x in (0, width - 1) or y in (0, height - 1):
                    self.clean = False
        self.felt_share = 1 - non_felt / (width * height)
        self.red_centre = (red[0] / red[2], red[1] / red[2]) if red[2] else None


def reference(width, height, corner):
    """The colours of two whole balls and their shadows as the headless program draws them."""
    with tempfile.TemporaryDirectory() as work:
        for seed in range(1, 40):
            path = os.path.join(work, f"{seed}.ppm")
            subprocess.run(["timeout", "60", program("quorvelantix-headless"), "--screen", f"{width}x{height}",
                            "--seed", str(seed), "--frames", "3", "--window-ppm", path],
                           stdout=subprocess.DEVNULL, check=True)
            with open(path, "rb") as f:
                seen = Picture(*read_ppm(f.read()), corner)
            if seen.clean:
                return seen.balls
    raise RuntimeError("no headless frame with both balls clear of the edges")


class Session:
    """A compositor with a pointer on its seat, running a copy of the toy."""

    def __init__(self, width, height, scale=1, xwayland=False):
        self.sway = Sway(width, height, scale, xwayland=xwayland)

    def __enter__(self):
        self.sway.__enter__()
        try:
            self.sway.add_pointer(program("qv-wayland-pointer"))
            (self.toy,) = self.sway.install(program("quorvelantix"))
        except BaseException:
            self.sway.__exit__()
            raise
        return self

    def start_toy(self, **env):
        return Toy(self, **env)

    def click(self, button, x, y):
        self.sway.click(button, x, y)

    def wait_picture(self, holds, seconds=PICTURE_SECONDS, corner=(0, 0)):
        """(True, Picture, raw) for the first screenshot whose picture holds; (False, ...) for the
        last one after `seconds`."""
        def probe():
            raw = self.sway.screenshot()
            return Picture(*raw, corner), raw

        ok, (seen, raw) = poll_until(probe, lambda pair: holds(pair[0]), seconds)
        return ok, seen, raw

    def wait_felt(self):
        """Waits for the toy's first picture: felt over the screen and the balls on it."""
        ok, seen, _ = self.wait_picture(lambda seen: seen.felt == FELT and seen.felt_share > 0.9
                                        and seen.red_centre is not None)
        return ok, f"main colour {seen.felt}, felt share {seen.felt_share:.3f}, red centre {seen.red_centre}"

    def __exit__(self, *exc):
        self.sway.__exit__()


class Toy(toys.Toy):
    def __init__(self, session, **env):
        super().__init__([session.toy], session.sway.env(QV_WAYLAND_STATS="1", QV_X11_STATS="1", **env),
                         limit=TOY_LIMIT, prefix=session.sway.popen_prefix())
        self.session = session

    def wait_view(self, seconds=10, until=None):
        """The compositor's record of the toy's window once it shows (and `until(view)` holds); the
        last record seen when the deadline passes first; None if the window never showed."""
        deadline = time.monotonic() + seconds
        seen = None
        while time.monotonic() < deadline and self.proc.poll() is None:
            for view in self.session.sway.views():
                if view.get("app_id") == "quorvelantix" or \
                        (view.get("window_properties") or {}).get("class") == "Quorvelantix":
                    seen = view
                    if until is None or until(view):
                        return view
            time.sleep(0.1)
        return seen


class NativeScreen:
    """The toy on the Wayland driver: the window, the picture, the inputs. A subclass sets the
    output's physical size and scale."""

    SIZE = (1024, 768)
    SCALE = 1

    @classmethod
    def setUpClass(cls):
        width, height = cls.SIZE
        cls.corner = (READOUT_AREA[0] * cls.SCALE, READOUT_AREA[1] * cls.SCALE)
        cls.reference = reference(width, height, cls.corner)
        cls.session = Session(width, height, cls.SCALE).__enter__()
        cls.toy = cls.session.start_toy()
        cls.view = cls.toy.wait_view()

    @classmethod
    def tearDownClass(cls):
        cls.toy.stop()
        cls.session.__exit__()

    def setUp(self):
        if self.view is None:
            self.fail(f"the window never showed: {self.toy.stderr()}")

    def screenshot(self, raw=None):
        return Picture(*(raw or self.session.sway.screenshot()), self.corner)

    def clean_screenshot(self):
        """A screenshot of the whole picture with both balls clear of the edges and the readout,
        and no colour but the program's own (the compositor hides its cursor once it is idle), and
        its pixels."""
        ok, seen, raw = self.session.wait_picture(
            lambda seen: seen.clean and seen.felt == FELT and seen.red_centre is not None
            and all(c in self.reference for c in seen.balls), corner=self.corner)
        if not ok:
            extra = {c: n for c, n in seen.balls.items() if c not in self.reference}
            self.fail(f"no screenshot showed the whole picture with the balls clear of the edges and the readout: "
                      f"main colour {seen.felt}, balls clear {seen.clean}, colours not the program's {extra}")
        return seen, raw

    def test_1_window_is_fullscreen_over_the_output(self):
        width, height = self.SIZE
        logical = {"x": 0, "y": 0, "width": width // self.SCALE, "height": height // self.SCALE}
        self.assertEqual(self.view["shell"], "xdg_shell")
        self.assertEqual(self.view["app_id"], "quorvelantix")
        self.assertEqual(self.view["name"], "")
        self.assertEqual(self.view["fullscreen_mode"], 1)
        self.assertEqual(self.view["rect"], logical)

    def test_2_picture_is_the_headless_programs_at_the_physical_size(self):
        seen, _ = self.clean_screenshot()
        keep = os.environ.get("QV_WAYLAND_SCREENSHOT")
        if keep and self.SCALE == 2:
            self.session.sway.save_png(keep)
        self.assertEqual((seen.width, seen.height), self.SIZE)
        self.assertEqual(seen.felt, FELT)
        self.assertGreater(seen.felt_share, 0.9)
        self.assertGreater(seen.balls[SHADOW], 0)
        differ = {c: (seen.balls.get(c, 0), n) for c, n in self.reference.items() if seen.balls.get(c, 0) != n}
        extra = {c: n for c, n in seen.balls.items() if c not in self.reference}
        self.assertEqual((differ, extra), ({}, {}), "(seen, expected) counts of the ball colours")

    def test_3_readout_lines_at_the_display_scale(self):
        # Dark text on white boxes one line high (16 pixels at scale 1), at (10, 10) and (10, 30),
        # all scaled with the display.
        _, (width, _, rgb) = self.clean_screenshot()
        s = self.SCALE

        def pixel(x, y):
            return tuple(rgb[3 * (y * width + x):3 * (y * width + x) + 3])

        for top in (10, 30):
            with self.subTest(line=top):
                x0, y0 = 10 * s, top * s
                self.assertEqual(pixel(x0, y0), (255, 255, 255))
                self.assertEqual(pixel(x0 - 1, y0), FELT)
                self.assertEqual(pixel(x0, y0 - 1), FELT)
                height = 0
                while pixel(x0, y0 + height) == (255, 255, 255):
                    height += 1
                self.assertEqual(height, 16 * s)
                right = x0
                while pixel(right, y0) == (255, 255, 255):
                    right += 1
                box = [pixel(x, y) for y in range(y0, y0 + height) for x in range(x0, right)]
                self.assertGreater(right - x0, 3 * 5 * s)  # at least "99.9" or so
                dark = sum(1 for c in box if max(c) < 100)
                self.assertGreater(dark, 20 * s * s)
                self.assertTrue(all(max(c) - min(c) <= 40 for c in box), "the box holds only greys")

    def assert_moving(self):
        _, first, _ = self.session.wait_picture(lambda seen: seen.red_centre is not None, corner=self.corner)
        first = first.red_centre
        self.assertIsNotNone(first)

        def moved(seen):
            second = seen.red_centre
            return second is not None and abs(first[0] - second[0]) + abs(first[1] - second[1]) > 1

        ok, second, _ = self.session.wait_picture(moved, corner=self.corner)
        self.assertTrue(ok, f"centres of the red pixels {first} then {second.red_centre}")

    def test_4_balls_move(self):
        self.assert_moving()

    def test_5_other_inputs_do_not_end_it(self):
        middle = (self.SIZE[0] // self.SCALE // 2, self.SIZE[1] // self.SCALE // 3)
        for button in ("button3", "button2", "button4", "button5"):
            with self.subTest(button=button):
                self.session.click(button, *middle)
                # A window of observation: a shorter one could only miss a fault, not invent one.
                self.assertIsNone(self.toy.wait_exit(0.3), self.toy.describe())
        self.session.sway.run(["wtype", "a", "-k", "Escape", "-k", "space"])
        self.assertIsNone(self.toy.wait_exit(0.3), self.toy.describe())
        self.assert_moving()

    def test_6_left_click_ends_it_with_0_within_half_a_second(self):
        middle = (self.SIZE[0] // self.SCALE // 2, self.SIZE[1] // self.SCALE // 3)
        # The time counts from when the compositor has sent the press (swaymsg returns once it
        # ran the command): swaymsg's own start-up on a loaded machine is not the toy's.
        self.session.sway.cursor("set {} {}".format(*middle), "press button1")
        started = time.monotonic()
        code = self.toy.wait_exit(5)
        took = time.monotonic() - started
        self.assertEqual(code, 0, self.toy.stderr())
        self.assertLessEqual(took, 0.5)
        stats, others = self.toy.stats("quorvelantix: wayland: ")
        self.assertIn("commits", stats)
        self.assertEqual(stats.get("deadline waits"), 0, self.toy.stderr())
        self.assertEqual(others, [])


class NativeAtScale1(NativeScreen, unittest.TestCase):
    SIZE = (1024, 768)
    SCALE = 1


class NativeAtScale2(NativeScreen, unittest.TestCase):
    """At scale 2 the toy draws the output's physical pixels: the ball follows the physical width.
    With QV_WAYLAND_SCREENSHOT=PATH its screenshot is kept there as PNG."""

    SIZE = (1920, 1080)
    SCALE = 2


class StartAndEnd(unittest.TestCase):
    """The driver chosen at start, the compositor's close request, the compositor going away."""

    def test_driver_choice(self):
        cases = [
            # (environment, shell of the window or None, exit code when it ends by itself)
            ({}, "xdg_shell", None),
            ({"QV_DRIVER": "wayland"}, "xdg_shell", None),
            ({"QV_DRIVER": "x11"}, "xwayland", None),
            ({"WAYLAND_DISPLAY": "no-such-compositor"}, "xwayland", None),
            ({"QV_DRIVER": "wayland", "WAYLAND_DISPLAY": None}, None, 1),
            ({"QV_DRIVER": "directfb"}, None, 1),
        ]
        with Session(640, 480, xwayland=True) as session:
            for env, shell, code in cases:
                with self.subTest(env=env):
                    toy = session.start_toy(**env)
                    try:
                        if shell is None:
                            self.assertEqual(toy.wait_exit(20), code)
                            lines = toy.stderr().splitlines()
                            self.assertEqual(len(lines), 1, lines)
                            self.assertTrue(lines[0].startswith("quorvelantix: "), lines)
                            if env.get("QV_DRIVER") == "directfb":
                                self.assertIn("wayland, x11", lines[0])
                            continue
                        # sway may show an XWayland window a moment before it applies the
                        # full-screen state that the window asked for before mapping.
                        view = toy.wait_view(until=lambda v: v.get("fullscreen_mode") == 1)
                        self.assertIsNotNone(view, toy.stderr())
                        self.assertEqual(view["shell"], shell)
                        self.assertEqual(view["fullscreen_mode"], 1)
                        self.assertEqual(view["rect"], {"x": 0, "y": 0, "width": 640, "height": 480})
                        shows, seen = session.wait_felt()
                        self.assertTrue(shows, seen)
                        session.click("button1", 320, 160)
                        self.assertEqual(toy.wait_exit(5), 0, toy.stderr())
                    finally:
                        toy.stop()

    def test_close_request_ends_it_with_0(self):
        with Session(640, 480) as session:
            toy = session.start_toy()
            try:
                self.assertIsNotNone(toy.wait_view(), toy.stderr())
                session.sway.swaymsg("kill")
                self.assertEqual(toy.wait_exit(5), 0, toy.stderr())
            finally:
                toy.stop()

    def test_compositor_gone_mid_run_exits_0(self):
        with Session(640, 480) as session:
            toy = session.start_toy()
            try:
                self.assertIsNotNone(toy.wait_view(), toy.stderr())
                shows, seen = session.wait_felt()
                self.assertTrue(shows, seen)
                session.sway.kill()
                self.assertEqual(toy.wait_exit(5), 0, toy.stderr())
            finally:
                toy.stop()


class KeepAwake(unittest.TestCase):
    """The display kept on while the toy runs: an idle inhibitor on its window's surface, which
    sway's tree reports as the view's inhibit_idle."""

    def test_view_inhibits_idle_while_it_runs(self):
        with Session(640, 480) as session:
            with session.start_toy() as toy:
                view = toy.wait_view(until=lambda v: v.get("inhibit_idle") is True)
                self.assertIsNotNone(view, toy.describe())
                self.assertEqual(view["shell"], "xdg_shell")
                self.assertIs(view.get("inhibit_idle"), True, view)
                self.assertEqual(view.get("idle_inhibitors", {}).get("application"), "enabled", view)
                shows, seen = session.wait_felt()
                self.assertTrue(shows, seen)
                # Still so while it draws.
                self.assertIs(toy.wait_view(until=lambda v: v.get("inhibit_idle") is True).get("inhibit_idle"),
                              True, toy.describe())
                session.click("button1", 320, 160)
                self.assertEqual(toy.wait_exit(10), 0, toy.describe())
                stats, others = toy.stats("quorvelantix: wayland: ")
                self.assertEqual(others, [])

    def test_requests_on_the_wire(self):
        # The client's own account of what it sent (WAYLAND_DEBUG=1): the inhibitor is made on the
        # window's surface once the window shows, and destroyed at the end.
        with Session(640, 480) as session:
            with session.start_toy(WAYLAND_DEBUG="1") as toy:
                self.assertIsNotNone(toy.wait_view(), toy.describe())
                ok, made = poll_until(lambda: self.inhibitor_requests(toy), lambda r: r["create"], 15)
                self.assertTrue(ok, toy.describe())
                self.assertEqual(len(made["create"]), 1, made)
                self.assertIn(made["surface"], made["create"][0])
                session.click("button1", 320, 160)
                self.assertEqual(toy.wait_exit(10), 0, toy.describe())
                ended = self.inhibitor_requests(toy)
                self.assertEqual(len(ended["destroy"]), 1, ended)

    @staticmethod
    def inhibitor_requests(toy):
        """The create_inhibitor requests the client sent, the destroy requests of the inhibitor
        they made, and the window's surface (the one its xdg_surface was made for)."""
        found = {"create": [], "destroy": [], "surface": None}
        inhibitor = None
        for line in toy.stderr().splitlines():
            if " -> " not in line:
                continue
            request = line.split(" -> ", 1)[1].strip()
            if ".get_xdg_surface(" in request:
                found["surface"] = request.rsplit(", ", 1)[1].rstrip(")")
            elif ".create_inhibitor(" in request:
                found["create"].append(request)
                inhibitor = request.split("new id ", 1)[1].split(",", 1)[0]
            elif inhibitor is not None and request.startswith(inhibitor + ".destroy("):
                found["destroy"].append(request)
        return found


class Starts(unittest.TestCase):
    """Many starts on the Wayland driver: each gets its first configure and shows its first
    picture without a wait running to its deadline. A count, not a time."""

    def test_no_deadline_waits(self):
        waits, pictures = [], []
        with Session(1024, 768) as session:
            for start in range(STARTS):
                with session.start_toy() as toy:
                    self.assertIsNotNone(toy.wait_view(), toy.describe())
                    shows, seen = session.wait_felt()
                    self.assertTrue(shows, f"start {start + 1}: {seen}")
                    session.click("button1", 512, 256)
                    self.assertEqual(toy.wait_exit(10), 0, toy.describe())
                    stats, others = toy.stats("quorvelantix: wayland: ")
                    self.assertEqual(others, [])
                    self.assertIn("deadline waits", stats, toy.describe())
                    waits.append(stats["deadline waits"])
                    pictures.append(stats["first picture us"])
        print(f"first picture us over {STARTS} starts: median {sorted(pictures)[STARTS // 2]}, worst {max(pictures)}",
              file=sys.stderr)
        self.assertEqual(waits, [0] * STARTS)


if __name__ == "__main__":
    unittest.main()

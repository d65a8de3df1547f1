#!/usr/bin/env python3
"""End-to-end tests of the Linux program as a screen-saver daemon's display hack, on Xvfb.

The program is given a window that another client made and keeps (qv-x11-host-window, which
selects button, key and pointer events on it as the daemon does) or the root window, and must draw
the toy into exactly that window, size its world to it, start afresh when it is resized, leave its
ownership alone, never end on input, and end with exit code 0 on SIGTERM, SIGINT or the window's
end. Pictures are compared with what the headless program draws at the window's size.

    x11_hack_test.py [--build-dir build] [-k PATTERN ...]
"""

import math
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from toy import poll_until  # noqa: E402
from x11_e2e import (FELT, PICTURE_SECONDS, Image, Scene, Toy, our_segments, quantizer, reference, run,  # noqa: E402
                     read_ppm, screenshot, stats_of, still_runs)
from xvfb import Xvfb, kill_group  # noqa: E402

Q = quantizer(24)
# A pace at which the balls leave their start slowly (about 5 pixels a second in the window below),
# and how far their red centre then is from where a new run puts it (pixels): moved away, and back.
SLOW, AWAY, BACK = 300, 30, 10
# The event selections a display hack may add to a window it is given: exposures, whether it is
# covered, and the window's own structure (its size, its end). Anything else belongs to the client
# that made the window.
EXPOSURE_MASK, VISIBILITY_CHANGE_MASK, STRUCTURE_NOTIFY_MASK = 1 << 15, 1 << 16, 1 << 17


class HostWindow:
    """qv-x11-host-window on a server: a window at (x, y) of the given size, driven line by line."""

    def __init__(self, xvfb, x, y, width, height, mapped=True):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.proc = subprocess.Popen(
            ["timeout", "300", OPTS.host_window, str(x), str(y), str(width), str(height),
             *([] if mapped else ["unmapped"])],
            env=xvfb.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.id = self.proc.stdout.readline().strip()
        if not self.id.startswith("0x"):
            kill_group(self.proc)
            raise RuntimeError(f"qv-x11-host-window did not start: {self.id!r}")

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def resize(self, width, height):
        self.width, self.height = width, height
        return self.ask(f"size {width} {height}")

    def masks(self):
        _, every, own = self.ask("masks").split()
        return int(every), int(own)

    def close(self):
        kill_group(self.proc)
        self.proc.stdin.close()
        self.proc.stdout.close()


def crop(image, x, y, width, height):
    rows = [image.rgb[3 * ((y + r) * image.width + x):3 * ((y + r) * image.width + x + width)] for r in range(height)]
    return Image(width, height, b"".join(rows))


def outside(image, x, y, width, height):
    """Every pixel of the screen outside the rectangle, as one byte string."""
    parts = []
    for r in range(image.height):
        row = image.rgb[3 * r * image.width:3 * (r + 1) * image.width]
        if y <= r < y + height:
            parts.append(row[:3 * x] + row[3 * (x + width):])
        else:
            parts.append(row)
    return b"".join(parts)


def wait_whole_scene(results, tag, xvfb, area, ref):
    """Polls until the area shows the felt with both balls clear of its edges, drawn as the headless
    program draws them at the area's size."""
    ok, seen = poll_until(lambda: Scene(crop(screenshot(xvfb), *area), Q),
                          lambda s: s.felt == FELT and s.clean and s.balls == ref,
                          PICTURE_SECONDS)
    results.check(f"{tag}: the felt and both balls fill the {area[2]}x{area[3]} window, as drawn at that size", ok,
                  f"felt {seen.felt}, clean {seen.clean}, balls {dict(seen.balls)} against {dict(ref)}")
    return ok


def ends_within(results, tag, toy, act, limit=0.5):
    """`act` (a signal, the window's end) ends the toy with exit code 0 within `limit` seconds."""
    act()
    started = time.monotonic()
    code = toy.wait_exit(10)
    took = time.monotonic() - started
    results.check(f"{tag}: exit code 0", code == 0, toy.describe())
    results.check(f"{tag}: within {limit} s", code is not None and took <= limit, f"took {took:.3f} s")


def signal_toy(toy, number):
    """The signal to the toy itself (the process under `timeout`), as the daemon sends it."""
    out = run(["pgrep", "-P", str(toy.proc.pid)], check=False).decode().split()
    for pid in out:
        os.kill(int(pid), number)


def toy_pid(toy):
    found, out = poll_until(lambda: run(["pgrep", "-P", str(toy.proc.pid)], check=False).decode().split(),
                            lambda pids: len(pids) == 1, 10)
    return int(out[0]) if found else None


class Hack(harness.TestCase):

    def test_given_window(self):
        """A window of odd size: the picture fills it and nothing else, ownership stays with its
        maker, input does not end the toy, a resize starts afresh at the new size, SIGTERM ends it."""
        with tempfile.TemporaryDirectory() as work, Xvfb(800, 600) as xvfb:
            window = HostWindow(xvfb, 37, 23, 517, 389)
            try:
                before = screenshot(xvfb)
                area = (window.x, window.y, window.width, window.height)
                with Toy([OPTS.binary, "--window-id", window.id], xvfb) as toy:
                    pid = toy_pid(toy)
                    if not wait_whole_scene(self, "--window-id", xvfb, area,
                                            reference(OPTS.headless, 517, 389, work, Q)):
                        return
                    self.check("--window-id: nothing outside the window changed",
                               outside(screenshot(xvfb), *area) == outside(before, *area))
                    every, own = window.masks()
                    added = every & ~own
                    self.check("--window-id: the toy selects only exposures, visibility and structure on the window",
                               added & ~(EXPOSURE_MASK | VISIBILITY_CHANGE_MASK | STRUCTURE_NOTIFY_MASK) == 0,
                               f"selections of all clients {every:#x}, the window's maker {own:#x}")
                    self.check("--window-id: the window stays as its maker left it",
                               window.ask("state") == "mapped")
                    run(["xdotool", "mousemove", "300", "200", "click", "1", "key", "Escape"], env=xvfb.env())
                    still_runs(self, "--window-id: a click and a key in the window do not end the toy", toy)

                    window.resize(613, 401)
                    area = (window.x, window.y, 613, 401)
                    wait_whole_scene(self, "--window-id, resized", xvfb, area,
                                     reference(OPTS.headless, 613, 401, work, Q))
                    ends_within(self, "--window-id: SIGTERM", toy, lambda: signal_toy(toy, signal.SIGTERM))
                    stats, _ = stats_of(toy)
                    self.check("--window-id: the server reported no protocol error",
                               stats.get("protocol errors") == 0, toy.describe())
                    self.check("--window-id: no shared memory segment is left",
                               pid is not None and not our_segments(pid), f"pid {pid}")
            finally:
                window.close()

    def test_start_afresh(self):
        """SIGUSR1 (a screen locker's reset of its saver) starts the toy afresh in the same
        process: the balls back where a new run puts them; SIGTERM still ends it. At a slow pace,
        the balls stay near their start long enough to be seen there."""
        with tempfile.TemporaryDirectory() as work, Xvfb(800, 600) as xvfb:
            window = HostWindow(xvfb, 40, 30, 613, 401)
            try:
                area = (window.x, window.y, window.width, window.height)
                first = os.path.join(work, "first.ppm")
                run([OPTS.headless, "--screen", "613x401", "--frames", "1", "--window-ppm", first], timeout=60)
                start = Scene(read_ppm(first), Q).red_centre

                def from_start():
                    centre = Scene(crop(screenshot(xvfb), *area), Q).red_centre
                    return math.dist(centre, start) if centre else None

                with Toy([OPTS.binary, "--window-id", window.id, "--steps-per-second", str(SLOW)], xvfb) as toy:
                    pid = toy_pid(toy)
                    away, seen = poll_until(from_start, lambda d: d is not None and d > AWAY, PICTURE_SECONDS)
                    if not self.check(f"SIGUSR1: first the balls move {AWAY} pixels from their start", away,
                                      f"{seen} pixels; {toy.describe()}"):
                        return
                    signal_toy(toy, signal.SIGUSR1)
                    back, seen = poll_until(from_start, lambda d: d is not None and d < BACK, PICTURE_SECONDS)
                    self.check(f"SIGUSR1: the balls are back at their start (within {BACK} pixels), in the same "
                               "process", back and toy.alive() and toy_pid(toy) == pid,
                               f"{seen} pixels; {toy.describe()}")
                    on, seen = poll_until(from_start, lambda d: d is not None and d > 2 * BACK, PICTURE_SECONDS)
                    self.check("SIGUSR1: the new run moves on", on, f"{seen} pixels; {toy.describe()}")
                    ends_within(self, "SIGTERM after SIGUSR1", toy, lambda: signal_toy(toy, signal.SIGTERM))
                    stats, others = stats_of(toy)
                    self.check("SIGUSR1: nothing on standard error but the counters, no protocol error",
                               not others and stats.get("protocol errors") == 0, f"{stats}, {others[:3]}")
            finally:
                window.close()

    def test_window_end_and_sigint(self):
        """The window destroyed under the toy, and SIGINT: each ends it with exit code 0."""
        with Xvfb(320, 240) as xvfb:
            for tag in ("the window destroyed", "SIGINT"):
                window = HostWindow(xvfb, 10, 10, 201, 149)
                try:
                    with Toy([OPTS.binary, "-window-id", str(int(window.id, 16))], xvfb) as toy:
                        ok, _ = poll_until(lambda: Scene(crop(screenshot(xvfb), 10, 10, 201, 149), Q),
                                           lambda s: s.felt == FELT and s.red_centre is not None, PICTURE_SECONDS)
                        if not self.check(f"{tag}: the toy draws in the window (decimal id, one dash)", ok,
                                          toy.describe()):
                            continue
                        if tag == "SIGINT":
                            ends_within(self, tag, toy, lambda: signal_toy(toy, signal.SIGINT))
                        else:
                            ends_within(self, tag, toy, lambda: window.ask("destroy"))
                finally:
                    window.close()

    def test_root(self):
        """--root: the window the daemon names in XSCREENSAVER_WINDOW, else the root window."""
        with tempfile.TemporaryDirectory() as work, Xvfb(640, 480) as xvfb:
            window = HostWindow(xvfb, 50, 40, 497, 331)
            try:
                with Toy([OPTS.binary, "--root"], xvfb, XSCREENSAVER_WINDOW=window.id) as toy:
                    wait_whole_scene(self, "--root with XSCREENSAVER_WINDOW", xvfb, (50, 40, 497, 331),
                                     reference(OPTS.headless, 497, 331, work, Q))
                    ends_within(self, "--root with XSCREENSAVER_WINDOW: SIGTERM", toy,
                                lambda: signal_toy(toy, signal.SIGTERM))
            finally:
                window.close()
            with Toy([OPTS.binary, "-root"], xvfb, XSCREENSAVER_WINDOW="") as toy:
                wait_whole_scene(self, "-root", xvfb, (0, 0, 640, 480), reference(OPTS.headless, 640, 480, work, Q))
                ends_within(self, "-root: SIGTERM", toy, lambda: signal_toy(toy, signal.SIGTERM))

    def test_refusals(self):
        """Arguments that name no window, a bad pace, and no X11 display: one line on standard error,
        exit code 2, no window."""
        with Xvfb(320, 240) as xvfb:
            cases = [
                (["--window-id", "abc"], xvfb.env(), "--window-id: abc is not a window id"),
                (["--window-id"], xvfb.env(), "--window-id: needs a window id"),
                (["--window-id", "0x1ffffff"], xvfb.env(), "has no window 0x1ffffff"),
                (["--frobnicate"], xvfb.env(), "unknown option --frobnicate"),
                (["--steps-per-second", "50"], xvfb.env(), "--steps-per-second: 50 is not a whole number"),
                (["--root", "--steps-per-second", "fast"], xvfb.env(), "--steps-per-second: fast is not"),
                (["--root", "--steps-per-second"], xvfb.env(), "--steps-per-second: needs a number"),
                (["--root", "(XSCREENSAVER_WINDOW=12x)"], dict(xvfb.env(), XSCREENSAVER_WINDOW="12x"),
                 "XSCREENSAVER_WINDOW=12x is not a window id"),
                (["--root", "(Wayland only)"], dict(xvfb.env(), DISPLAY="", WAYLAND_DISPLAY="wayland-0"),
                 "needs an X11 display"),
            ]
            for args, env, said in cases:
                proc = subprocess.run(["timeout", "20", OPTS.binary, *(a for a in args if not a.startswith("("))],
                                      env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
                lines = proc.stderr.splitlines()
                self.check(f"{' '.join(args)}: exit code 2 and one line that says why",
                           proc.returncode == 2 and len(lines) == 1 and said in lines[0],
                           f"exit code {proc.returncode}, standard error {proc.stderr!r}")
            windows = run(["xwininfo", "-root", "-children"], env=xvfb.env()).decode()
            self.check("no window was made", "0 children" in windows, windows)


def main():
    global OPTS
    OPTS, argv = harness.build_options(__doc__, binary="quorvelantix", headless="quorvelantix-headless",
                                       host_window="qv-x11-host-window")
    harness.main(argv)


if __name__ == "__main__":
    main()

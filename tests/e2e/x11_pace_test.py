#!/usr/bin/env python3
"""End-to-end tests of the X11 driver's pace, on Xvfb.

A paced run (the display-hack modes, 10,000 steps a second unless told otherwise) must make its
steps at the asked rate and at most one picture per display refresh (Xvfb's Present runs at 60
refreshes a second; without Present, a timer at the output's rate or 60 Hz), and nothing while its
window cannot be seen: unmapped or wholly covered by another window, it makes no steps and no
pictures and wakes a few times a second, then goes on where it was. The normal run stays unpaced.
Counters come from QV_X11_STATS=1 at the toy's end.

    x11_pace_test.py [--build-dir build] [-k PATTERN ...]
"""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import x11_hack_test  # noqa: E402
from toy import poll_until  # noqa: E402
from x11_e2e import FELT, PICTURE_SECONDS, Scene, Toy, quantizer, run, screenshot, stats_of  # noqa: E402
from x11_hack_test import HostWindow, crop, signal_toy, toy_pid  # noqa: E402
from xvfb import Xvfb  # noqa: E402

Q = quantizer(24)
REFRESH = 60  # Xvfb's Present refreshes a second, and the fallback's rate where RandR tells none
RUN_SECONDS = 5  # the span a pace is measured over
HIDDEN_SECONDS = 3  # how long the window stays out of sight
HIDDEN_WAIT = 0.2  # seconds the paced loop waits for the display at most


def shows_felt(xvfb, area):
    return Scene(crop(screenshot(xvfb), *area), Q).felt == FELT


def end_with_stats(results, tag, toy):
    """SIGTERM to the toy (as the daemon ends it); its counters once it ended with exit code 0."""
    signal_toy(toy, signal.SIGTERM)
    code = toy.wait_exit(10)
    results.check(f"{tag}: exit code 0 on SIGTERM", code == 0, toy.describe())
    stats, _ = stats_of(toy)
    results.check(f"{tag}: the server reported no protocol error", stats.get("protocol errors") == 0, f"{stats}")
    return stats


class Pace(harness.TestCase):

    def test_paced_hack(self):
        """Steps at the asked rate, pictures at most one a refresh and more than a few a second."""
        cases = [
            # tag, arguments after the window's, steps a second, environment
            ("--window-id, the saver's pace", [], 10000, {}),
            ("--window-id --steps-per-second 3000", ["--steps-per-second", "3000"], 3000, {}),
            ("--root --steps-per-second 3000", ["--steps-per-second", "3000"], 3000, {}),
            ("--window-id without Present", [], 10000, {"QV_NO_PRESENT": "1"}),
        ]
        with Xvfb(640, 480) as xvfb:
            for tag, extra, rate, env in cases:
                window = None
                try:
                    if tag.startswith("--root"):
                        command, area = ["--root"], (0, 0, 640, 480)
                    else:
                        window = HostWindow(xvfb, 40, 30, 400, 300)
                        command, area = ["--window-id", window.id], (40, 30, 400, 300)
                    started = time.monotonic()
                    with Toy([OPTS.binary, *command, *extra], xvfb, **env) as toy:
                        toy_pid(toy)
                        shown, _ = poll_until(lambda: shows_felt(xvfb, area), bool, PICTURE_SECONDS)
                        if not self.check(f"{tag}: the toy draws", shown, toy.describe()):
                            continue
                        time.sleep(max(0.0, started + RUN_SECONDS - time.monotonic()))
                        stats = end_with_stats(self, tag, toy)
                    seconds = stats.get("seconds", 0)
                    steps, pictures = stats.get("steps", 0), stats.get("pictures", 0)
                    self.check(f"{tag}: {seconds:.1f} s counted", seconds >= RUN_SECONDS / 2, f"{stats}")
                    per_second = steps / seconds if seconds else 0
                    self.check(f"{tag}: steps a second near {rate}", 0.8 * rate <= per_second <= 1.05 * rate,
                               f"{per_second:.0f} steps/s; {stats}")
                    pictures_per_second = pictures / seconds if seconds else 0
                    self.check(f"{tag}: pictures a second more than a few and at most the refresh rate",
                               10 <= pictures_per_second <= REFRESH * 1.1,
                               f"{pictures_per_second:.1f} pictures/s; {stats}")
                    # Start-up copies to the window twice (its first frame, then all of Frame)
                    # before the first wait; from then on a picture needs a wait of its own.
                    self.check(f"{tag}: at most one picture a wait for the display",
                               pictures <= stats.get("refresh waits", 0) + 2, f"{stats}")
                    self.check(f"{tag}: no wait found the window out of sight", stats.get("hidden waits") == 0,
                               f"{stats}")
                finally:
                    if window is not None:
                        window.close()

    def test_out_of_sight(self):
        """Covered by another window, or unmapped: no steps and no pictures, a few wake-ups a second;
        seen again, the picture comes back and moves on."""

        def cover(xvfb, window):
            over = HostWindow(xvfb, window.x - 10, window.y - 10, window.width + 20, window.height + 20)
            return over.close

        def unmap(xvfb, window):
            run(["xdotool", "windowunmap", "--sync", window.id], env=xvfb.env())
            return lambda: run(["xdotool", "windowmap", "--sync", window.id], env=xvfb.env())

        rate = 10000
        with Xvfb(640, 480) as xvfb:
            for tag, hide in [("covered by another window", cover), ("unmapped", unmap)]:
                window = HostWindow(xvfb, 40, 30, 400, 300)
                area = (window.x, window.y, window.width, window.height)
                try:
                    started = time.monotonic()
                    with Toy([OPTS.binary, "--window-id", window.id], xvfb) as toy:
                        toy_pid(toy)
                        shown, _ = poll_until(lambda: shows_felt(xvfb, area), bool, PICTURE_SECONDS)
                        if not self.check(f"{tag}: the toy draws", shown, toy.describe()):
                            continue
                        hidden_from = time.monotonic()
                        show = hide(xvfb, window)
                        self.check(f"{tag}: the toy's picture is out of sight", not shows_felt(xvfb, area))
                        time.sleep(max(0.0, hidden_from + HIDDEN_SECONDS - time.monotonic()))
                        hidden_until = time.monotonic()
                        show()
                        back, _ = poll_until(lambda: shows_felt(xvfb, area), bool, PICTURE_SECONDS)
                        self.check(f"{tag}: seen again, the picture comes back", back, toy.describe())
                        seen_again = time.monotonic()
                        first = crop(screenshot(xvfb), *area).rgb
                        moved, _ = poll_until(lambda: crop(screenshot(xvfb), *area).rgb != first, bool,
                                              PICTURE_SECONDS)
                        self.check(f"{tag}: seen again, the picture moves on", moved)
                        time.sleep(1)
                        ended = time.monotonic()
                        stats = end_with_stats(self, tag, toy)
                    hidden = hidden_until - hidden_from
                    # Everything but the span out of sight, with what the toy may make up after it.
                    seen = ended - started - hidden
                    steps, pictures = stats.get("steps", 0), stats.get("pictures", 0)
                    self.check(f"{tag}: no steps while out of sight", steps <= rate * (seen + 0.5),
                               f"{steps} steps in {ended - started:.1f} s, {hidden:.1f} s of them out of sight; "
                               f"{stats}")
                    self.check(f"{tag}: no pictures while out of sight", pictures <= REFRESH * 1.1 * (seen + 0.5),
                               f"{pictures} pictures in {ended - started:.1f} s, {hidden:.1f} s out of sight")
                    waits = stats.get("hidden waits", 0)
                    away = seen_again - hidden_from
                    self.check(f"{tag}: a few wake-ups a second out of sight",
                               hidden / HIDDEN_WAIT / 2 <= waits <= away / HIDDEN_WAIT + 2,
                               f"{waits} waits out of sight in {hidden:.1f} .. {away:.1f} s")
                    self.check(f"{tag}: steps go on once seen again", steps >= 0.8 * rate * (ended - seen_again),
                               f"{steps} steps; {stats}")
                finally:
                    window.close()

    def test_given_unmapped(self):
        """A window given while unmapped: no steps until it is mapped, then the picture and steps."""
        rate = 10000
        with Xvfb(640, 480) as xvfb:
            window = HostWindow(xvfb, 40, 30, 400, 300, mapped=False)
            area = (window.x, window.y, window.width, window.height)
            try:
                with Toy([OPTS.binary, "--window-id", window.id], xvfb) as toy:
                    toy_pid(toy)
                    started = time.monotonic()
                    time.sleep(HIDDEN_SECONDS)
                    mapped = time.monotonic()
                    run(["xdotool", "windowmap", "--sync", window.id], env=xvfb.env())
                    shown, _ = poll_until(lambda: shows_felt(xvfb, area), bool, PICTURE_SECONDS)
                    self.check("given unmapped: once mapped, the toy draws", shown, toy.describe())
                    drawn = time.monotonic()
                    time.sleep(1)
                    ended = time.monotonic()
                    stats = end_with_stats(self, "given unmapped", toy)
                steps = stats.get("steps", 0)
                self.check("given unmapped: no steps before the window was mapped",
                           steps <= rate * (ended - mapped + 0.5), f"{steps} steps, {ended - mapped:.1f} s mapped")
                self.check("given unmapped: steps once mapped", steps >= 0.8 * rate * (ended - drawn),
                           f"{steps} steps; {stats}")
                self.check("given unmapped: it waited out of sight meanwhile",
                           stats.get("hidden waits", 0) >= (mapped - started) / HIDDEN_WAIT / 2, f"{stats}")
            finally:
                window.close()

    def test_normal_run_unpaced(self):
        """With no options the toy runs as fast as it goes: far above a paced run's steps."""
        with Xvfb(640, 480) as xvfb:
            with Toy([OPTS.binary], xvfb, QV_RATE_SECONDS="2") as toy:
                found, rate = poll_until(lambda: re.search(r"(\d+) steps/s", toy.stderr()), bool, 30)
                self.check("the normal run reports its rate", found, toy.describe())
                steps = int(rate.group(1)) if found else 0
                self.check("the normal run is not paced", steps > 2 * 10000, f"{steps} steps/s")


def main():
    global OPTS
    OPTS, argv = harness.build_options(__doc__, binary="quorvelantix", headless="quorvelantix-headless",
                                       host_window="qv-x11-host-window")
    x11_hack_test.OPTS = OPTS
    harness.main(argv)


if __name__ == "__main__":
    main()

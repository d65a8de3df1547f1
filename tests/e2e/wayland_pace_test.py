#!/usr/bin/env python3
"""A paced run (--steps-per-second) on the Wayland driver, on a headless sway: the commits keep to
the compositor's frame callbacks (read from libwayland's protocol log, WAYLAND_DEBUG=client), the
steps keep to the pace asked for, and while the window's workspace is not shown nothing is
committed and nothing stepped, until it is shown again.

    QV_BUILD_DIR=build python3 -m unittest -v wayland_pace_test
"""

import os
import re
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import toy as toys  # noqa: E402
from toy import poll_until  # noqa: E402
from wayland_test import FELT, Session  # noqa: E402

SIZE = (1024, 768)
RATE = 10000  # steps a second asked for
PACED_COMMITS = 200  # commits read before the window is hidden
QUIET_SECONDS = 1.5  # no commit for this long: the run holds still
HIDDEN_SECONDS = 6  # the hidden span, longer than the shown ones so that steps in it would show
REFRESH_HZ = 60  # headless sway's output
EVENT = re.compile(r"(-> )?(wl_surface|wl_callback)@(\d+)\.(frame|commit|done)\(([^)]*)\)")


def surface_events(log):
    """{surface id: [("frame", callback id) | ("commit", None) | ("done", callback id)]}, in the
    order the log holds them; a callback's done goes to the surface that requested it."""
    events = {}
    owner = {}
    for line in log.splitlines():
        m = EVENT.search(line)
        if m is None:
            continue
        sent, interface, number, name, args = m.groups()
        if interface == "wl_surface" and sent and name == "frame":
            callback = args.rsplit("@", 1)[1]
            owner[callback] = number
            events.setdefault(number, []).append(("frame", callback))
        elif interface == "wl_surface" and sent and name == "commit":
            events.setdefault(number, []).append(("commit", None))
        elif interface == "wl_callback" and not sent and name == "done" and number in owner:
            events[owner.pop(number)].append(("done", number))
    return events


def log_of(toy):
    """The toy's standard error so far, through a file description of our own: seeking the one it
    writes through would move where it writes."""
    with open(f"/proc/self/fd/{toy.err.fileno()}", "rb") as f:
        return f.read().decode(errors="replace")


def window_events(log):
    found = surface_events(log)
    return max(found.values(), key=lambda e: sum(kind == "commit" for kind, _ in e)) if found else []


def count_commits(log):
    return sum(kind == "commit" for kind, _ in window_events(log))


def pace_faults(events):
    """(paced commits, faults): from the first commit that requests a frame callback on, each
    commit requests one, and none goes before the callback of the commit before it is done."""
    requested = waiting = None
    paced, faults = 0, []
    for at, (kind, callback) in enumerate(events):
        if kind == "frame":
            requested = callback
        elif kind == "done" and callback == waiting:
            waiting = None
        elif kind == "commit":
            if paced and requested is None:
                faults.append(f"event {at}: a commit without a frame callback")
            if waiting is not None:
                faults.append(f"event {at}: a commit before wl_callback@{waiting}'s done")
            if requested is not None:
                paced += 1
            waiting, requested = requested, None
    return paced, faults


class PacedRun(unittest.TestCase):
    """One run: shown, hidden (workspace 2), shown again, ended with a click."""

    @classmethod
    def setUpClass(cls):
        cls.notes = []
        cls.session = Session(*SIZE).__enter__()
        try:
            cls.run_toy()
        finally:
            cls.session.__exit__()

    @classmethod
    def run_toy(cls):
        session = cls.session
        env = session.sway.env(QV_DRIVER="wayland", QV_WAYLAND_STATS="1", WAYLAND_DEBUG="client")
        toy = toys.Toy([session.toy, "--steps-per-second", str(RATE)], env, limit=120,
                       prefix=session.sway.popen_prefix())
        cls.toy = toy
        with toy:
            cls.shown_first, seen = session.wait_felt()
            cls.notes.append(seen)
            ok, _ = poll_until(lambda: count_commits(log_of(toy)), lambda n: n >= PACED_COMMITS, 30)
            cls.notes.append(f"commits shown first {count_commits(log_of(toy))}")
            cls.log_shown = log_of(toy)
            cls.red_before = session.wait_picture(lambda s: s.red_centre is not None)[1].red_centre

            session.sway.swaymsg("workspace", "2")
            cls.stilled, cls.still_at = cls.wait_quiet(toy)
            # The hidden span, from the moment nothing more came.
            hidden_from = time.monotonic()
            poll_until(lambda: time.monotonic() - hidden_from, lambda t: t >= HIDDEN_SECONDS,
                       HIDDEN_SECONDS + 5)
            cls.commits_hidden = count_commits(log_of(toy)) - cls.still_at

            session.sway.swaymsg("workspace", "1")
            cls.resumed, _ = poll_until(lambda: count_commits(log_of(toy)),
                                        lambda n: n >= cls.still_at + PACED_COMMITS // 2, 30)
            cls.moved, after = session.wait_picture(
                lambda s: s.felt == FELT and s.red_centre not in (None, cls.red_before))[:2]
            cls.notes.append(f"red centre before {cls.red_before}, after {after.red_centre}")
            session.click("button1", SIZE[0] // 2, SIZE[1] // 4)
            cls.code = toy.wait_exit(10)
            cls.log = log_of(toy)
            cls.stats, _ = toy.stats("quorvelantix: wayland: ")
            cls.described = toy.describe()

    @staticmethod
    def wait_quiet(toy):
        """(True, commits) once no commit came for QUIET_SECONDS; (False, commits) after 20 s."""
        last = [count_commits(log_of(toy)), time.monotonic()]

        def probe():
            n = count_commits(log_of(toy))
            if n != last[0]:
                last[:] = [n, time.monotonic()]
            return time.monotonic() - last[1]

        ok, _ = poll_until(probe, lambda quiet: quiet >= QUIET_SECONDS, 20, interval=0.2)
        return ok, last[0]

    def describe(self):
        return f"{'; '.join(self.notes)}; stats {self.stats}; {self.described}"

    def test_1_commits_wait_for_frame_callbacks(self):
        self.assertTrue(self.shown_first, self.describe())
        for name, log in (("shown", self.log_shown), ("whole run", self.log)):
            paced, faults = pace_faults(window_events(log))
            self.assertEqual(faults[:5], [], name)
            self.assertGreater(paced, PACED_COMMITS // 2, f"{name}: {self.describe()}")
        # Those that went before the run asked for the display's pace: the window's first
        # picture and its readout.
        commits = count_commits(self.log)
        paced, _ = pace_faults(window_events(self.log))
        self.assertLessEqual(commits - paced, 3, self.describe())

    def test_2_steps_keep_to_the_pace(self):
        self.assertEqual(self.code, 0, self.describe())
        s = self.stats
        shown = s["seconds"] - s["hidden ms"] / 1000
        self.assertGreater(shown, 1, self.describe())
        rate = s["steps"] / shown
        print(f"paced run: {rate:.0f} steps/s, {s['commits'] / shown:.1f} commits/s shown, "
              f"{s['hidden waits']} hidden waits in {s['hidden ms']} ms", file=sys.stderr)
        # Wide: a pace, not a speed. Steps made while hidden would make it about twice as much.
        self.assertGreater(rate, 0.6 * RATE, self.describe())
        self.assertLess(rate, 1.4 * RATE, self.describe())
        # At most one picture and one commit per refresh.
        self.assertLess(s["commits"] / shown, 1.5 * REFRESH_HZ, self.describe())
        self.assertLessEqual(s["pictures"], s["commits"] + 3, self.describe())
        self.assertGreater(s["pictures"], PACED_COMMITS, self.describe())

    def test_3_hidden_commits_nothing_and_waits_seldom(self):
        self.assertTrue(self.stilled, f"commits kept coming on an empty workspace: {self.describe()}")
        self.assertEqual(self.commits_hidden, 0, self.describe())
        s = self.stats
        self.assertGreater(s["hidden ms"], 0.8 * HIDDEN_SECONDS * 1000, self.describe())
        # A few wake-ups a second while hidden.
        self.assertLess(s["hidden waits"] / (s["hidden ms"] / 1000), 10, self.describe())

    def test_4_shown_again_it_resumes(self):
        self.assertTrue(self.resumed, f"no commits once shown again: {self.describe()}")
        self.assertTrue(self.moved, f"the balls did not move once shown again: {self.describe()}")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The Linux program as a screen saver (--saver) on a headless sway of two outputs when an output
goes away: the part on it ends with exit code 3 and alone, the other part and the first process
going on.

sway 1.7 on headless cannot unplug an output, so the suite's own socket in front of it
(wayland_global_filter) tells the clients what an unplug tells them: the registry's
global_remove of the output's wl_output, the layer surface's `closed`, or both. The compositor
keeps the output: a part whose surface was only closed, on an output still listed, is started
again once the first process no longer remembers its end.

    QV_BUILD_DIR=build python3 -m unittest -v wayland_output_gone_test
"""

import os
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from toy import poll_until  # noqa: E402
from wayland_global_filter import GlobalFilter  # noqa: E402
from wayland_saver_test import SECONDS, Saver, Session, alive, all_gone, said  # noqa: E402

GONE = "HEADLESS-2"  # the output that goes: not the first one, whose part has the keyboard
STAYS = "HEADLESS-1"
MONITOR_GONE_EXIT = 3
REMEMBERED = 3.5  # seconds: longer than the first process remembers a part that ended so

# What the compositor tells of an output that goes, and whether the first process still lists it.
CASES = (
    ("global_remove", lambda proxy: proxy.remove_output(GONE), False),
    ("closed", lambda proxy: proxy.close_layer_surfaces(GONE), True),
    ("closed, then global_remove",
     lambda proxy: proxy.close_layer_surfaces(GONE) and proxy.remove_output(GONE), False),
)


class AnOutputThatGoes(unittest.TestCase):
    """One compositor for every case; each case has a socket of its own in front of it."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__()

    def proxy(self):
        sway = self.session.sway
        proxy = GlobalFilter(sway.runtime, sway.display, {}, *sway.owner()).__enter__()
        self.addCleanup(proxy.__exit__)
        return proxy

    def start(self, *arguments, display):
        saver = Saver(self.session, *arguments, display=display)
        self.addCleanup(saver.stop)
        return saver

    def told(self, proxy, act):
        """Acts once a client of the proxy knows the output; whether anybody was told."""
        ok, _ = poll_until(lambda: proxy.output_global(GONE), lambda name: name is not None,
                           SECONDS)
        return ok and act(proxy) > 0

    def test_a_part_run_by_hand_ends_with_3(self):
        for tag, act, _ in CASES:
            with self.subTest(told=tag):
                proxy = self.proxy()
                part = self.start("--saver", "--monitor", GONE, display=proxy.name)
                ok, _ = self.session.wait_toy_picture(GONE)
                self.assertTrue(ok, part.describe())
                self.assertTrue(self.told(proxy, act), f"nobody was told: {part.describe()}")
                self.assertEqual(part.wait_exit(SECONDS), MONITOR_GONE_EXIT, part.describe())
                self.assertEqual(said(part), [])

    def test_the_part_ends_alone(self):
        for tag, act, listed in CASES:
            with self.subTest(told=tag):
                proxy = self.proxy()
                saver = self.start("--saver", display=proxy.name)
                ok, parts = saver.wait_parts([STAYS, GONE])
                self.assertTrue(ok, f"parts {parts}: {saver.describe()}")
                for name in (STAYS, GONE):
                    ok, _ = self.session.wait_toy_picture(name)
                    self.assertTrue(ok, f"{name}: {saver.describe()}")
                first = saver.first()
                self.assertTrue(self.told(proxy, act), f"nobody was told: {saver.describe()}")

                # Any other exit code of a part would have ended the first process and the rest.
                ok, _ = poll_until(lambda: alive(parts[GONE][0]), lambda up: not up, SECONDS)
                self.assertTrue(ok, f"{GONE}'s part goes on: {saver.describe()}")
                self.assertTrue(saver.alive() and saver.first() == first, saver.describe())
                self.assertEqual(saver.parts().get(STAYS), parts[STAYS])
                ok, _ = self.session.wait_toy_picture(STAYS)
                self.assertTrue(ok, f"{STAYS} no longer shows the saver: {saver.describe()}")

                if listed:
                    # The output is still there: once its part's end is forgotten, it gets one.
                    ok, now = poll_until(saver.parts, lambda p: p.get(GONE, parts[GONE]) != parts[GONE],
                                         SECONDS)
                    self.assertTrue(ok, f"parts {now}: {saver.describe()}")
                    self.assertFalse(now[GONE][1], "the keyboard stays with the first part")
                    ok, _ = self.session.wait_toy_picture(GONE)
                    self.assertTrue(ok, f"{GONE} again: {saver.describe()}")
                else:
                    came, now = poll_until(saver.parts, lambda p: GONE in p, REMEMBERED)
                    self.assertFalse(came, f"a part was started for the output that went: {now}")
                self.assertEqual(saver.parts().get(STAYS), parts[STAYS])

                ending = [first] + [pid for pid, _ in saver.parts().values()]
                os.kill(first, signal.SIGTERM)
                self.assertEqual(saver.wait_exit(SECONDS), 0, saver.describe())
                ok, left = all_gone(ending)
                self.assertTrue(ok, f"left: {left}")
                self.assertEqual(said(saver), [])


if __name__ == "__main__":
    unittest.main()

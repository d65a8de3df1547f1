#!/usr/bin/env python3
"""What the Wayland driver sends the compositor, read from libwayland's protocol log
(WAYLAND_DEBUG=client) of a short run on a headless sway: the window's first commit holds the
whole picture, and a frame and the readout drawn right after it go in one commit.

    QV_BUILD_DIR=build python3 -m unittest -v wayland_commit_test
"""

import collections
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from sway import Sway  # noqa: E402
from xvfb import kill_group  # noqa: E402

BUILD = os.path.abspath(os.environ.get("QV_BUILD_DIR", os.path.join(HERE, "..", "..", "build")))
SIZE = (1024, 768)
READOUT_X = 10  # the readout's lines start here, at scale 1
READOUT_ROWS = (10, 30)
REQUEST = re.compile(r"-> wl_surface@(\d+)\.(damage_buffer|commit)\(([^)]*)\)")


def commits(log):
    """{surface id: [damage rectangles of each commit]} in the order the requests were sent."""
    pending = collections.defaultdict(list)
    done = collections.defaultdict(list)
    for line in log.splitlines():
        m = REQUEST.search(line)
        if m is None:
            continue
        surface, request, args = m.groups()
        if request == "damage_buffer":
            pending[surface].append(tuple(int(a) for a in args.split(",")))
        else:
            done[surface].append(pending.pop(surface, []))
    return done


def is_readout(rect):
    return rect[0] == READOUT_X and rect[1] in READOUT_ROWS


class Commits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with Sway(*SIZE) as sway, tempfile.TemporaryFile() as err:
            (toy,) = sway.install(os.path.join(BUILD, "quorvelantix"))
            proc = subprocess.Popen(["timeout", "60", *sway.popen_prefix(), toy],
                                    env=sway.env(QV_DRIVER="wayland", WAYLAND_DEBUG="client"),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            try:
                # Until the log holds some hundred commits (polled: a slow machine takes longer).
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and proc.poll() is None:
                    time.sleep(0.5)
                    err.seek(0)
                    found = commits(err.read().decode(errors="replace"))
                    if found and max(len(c) for c in found.values()) > 300:
                        break
            finally:
                kill_group(proc)
            err.seek(0)
            cls.log = err.read().decode(errors="replace")
        cls.by_surface = commits(cls.log)

    def window_commits(self):
        self.assertTrue(self.by_surface, "no wl_surface commit in the protocol log")
        return max(self.by_surface.values(), key=len)

    def test_first_commit_holds_the_whole_window(self):
        first = next(c for c in self.window_commits() if c)
        self.assertIn((0, 0) + SIZE, first)

    def test_frame_and_readout_share_a_commit(self):
        drawn = [c for c in self.window_commits()[1:] if c]
        self.assertGreater(len(drawn), 100)
        both = [c for c in drawn if any(map(is_readout, c)) and not all(map(is_readout, c))]
        # Committed apart, none would hold both; a frame committed late on its own is rare.
        self.assertGreater(len(both), 0.8 * len(drawn), drawn[:20])


if __name__ == "__main__":
    unittest.main()

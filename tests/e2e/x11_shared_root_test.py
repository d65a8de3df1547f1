#!/usr/bin/env python3
"""End-to-end tests of several processes drawing into one window: the parts of a bare `--root` on
an Xvfb of two RandR monitors, each drawing its monitor's piece of the root window.

The parts share the root window and so its event selections: the X server sends the display's
answers to one part's waits to every part that waits on that window. A part must act only on the
answers to its own requests, and reuse the memory it shares with the server only once the server
has surely read it. The server is made slow to read one part only, through a proxy that holds that
part's requests for a moment, as a busy server does (start-up, another client's large copy, a
screenshot) while the other part goes on: every picture on both monitors must still be the felt
and both balls as the headless program draws them at that monitor's size, with nothing of an
earlier picture left on the felt.

    x11_shared_root_test.py [--build-dir build] [-k PATTERN ...]
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from toy import poll_until  # noqa: E402
from x11_e2e import FELT, PICTURE_SECONDS, Scene, Toy, reference, screenshot  # noqa: E402
from x11_hack_test import crop  # noqa: E402
from x11_proxy import X11Proxy  # noqa: E402
from x11_saver_test import LEFT, Q, RIGHT, SCREEN, TWO_MONITORS, Saver  # noqa: E402
from xvfb import Xvfb  # noqa: E402

HOLD_SECONDS = 0.035  # how long the server is kept from one part's requests: two refreshes
HOLDS = 4  # holds in a row, each once the part is drawing again
SHOTS = 5  # screenshots after a hold, one of which must show the whole scene


def part_for(pids, monitor):
    """The pid of the part whose command line names `monitor`, or None."""
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if b"--monitor" in words and words[words.index(b"--monitor") + 1:][:1] == [monitor.encode()]:
            return pid
    return None


def scenes(xvfb):
    shot = screenshot(xvfb)
    return {name: Scene(crop(shot, *area), Q) for name, area in (("LEFT", LEFT), ("RIGHT", RIGHT))}


def describe(scenes, refs):
    """What a failed check says: per monitor, the ball pixels seen against those of whole balls."""
    return "; ".join(f"{name}: {sum(s.balls.values())} ball pixels of {sum(refs[name].values())}, felt {s.felt}, "
                     f"clean {s.clean}" for name, s in scenes.items())


def whole(scene, ref):
    return scene.felt == FELT and scene.clean and scene.balls == ref


class SharedRoot(harness.TestCase):

    def test_one_part_read_late(self):
        """One part's requests are held for two refreshes, again and again, while the other part
        goes on: afterwards each monitor shows whole balls on clean felt, as drawn at its size;
        paced as a saver is, at another pace, and as fast as it goes."""
        with tempfile.TemporaryDirectory() as work, Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb, \
                X11Proxy(xvfb.display) as proxy:
            refs = {"LEFT": reference(OPTS.headless, LEFT[2], LEFT[3], work, Q),
                    "RIGHT": reference(OPTS.headless, RIGHT[2], RIGHT[3], work, Q)}
            for pace in ([], ["--steps-per-second", "3000"], ["--steps-per-second", "max"]):
                self.held_part(proxy, xvfb, refs, pace)

    def held_part(self, proxy, xvfb, refs, pace):
        tag = " ".join(["--root", *pace])
        with Toy([OPTS.binary, "--root", *pace], xvfb, DISPLAY=proxy.display, XSCREENSAVER_WINDOW="") as toy:
            saver = Saver(toy)
            parts = saver.wait_parts(2)
            held = part_for(parts, "RIGHT")
            if not self.check(f"{tag} through the proxy: one part per monitor", len(parts) == 2 and held,
                              f"parts {parts}; {toy.describe()}"):
                return
            shown, seen = poll_until(lambda: scenes(xvfb),
                                     lambda s: all(whole(s[n], refs[n]) for n in s), PICTURE_SECONDS)
            if not self.check(f"{tag}: both monitors show the whole scene before any hold", shown,
                              describe(seen, refs)):
                return
            for hold in range(HOLDS):
                proxy.hold(held, HOLD_SECONDS)
                sent, _ = poll_until(lambda: proxy.held(held), lambda n: n > 0, 10, 0.01)
                self.check(f"{tag}, hold {hold + 1}: the part sent requests while it was held", sent,
                           toy.describe())
                poll_until(lambda: proxy.released(held), bool, 10, 0.01)
                # Pieces of an earlier picture stay on the felt until a ball passes over them; a
                # screenshot taken between two copies of one picture may show a ball in two steps.
                # So: one of a few screenshots in a row shows whole balls on clean felt.
                for _ in range(SHOTS):
                    seen = scenes(xvfb)
                    if all(whole(seen[n], refs[n]) for n in seen):
                        break
                self.check(f"{tag}, hold {hold + 1}: both monitors show whole balls on clean felt",
                           all(whole(seen[n], refs[n]) for n in seen), describe(seen, refs))
            self.check(f"{tag}: the toy still runs", toy.alive(), toy.describe())


def main():
    global OPTS
    OPTS, argv = harness.build_options(__doc__, binary="quorvelantix", headless="quorvelantix-headless")
    harness.main(argv)


if __name__ == "__main__":
    main()

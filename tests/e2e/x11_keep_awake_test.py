#!/usr/bin/env python3
"""End-to-end tests of the display request on X11: while the toy runs normally, Xvfb's own screen
saver does not start; as a screen-saver mode (--root) the toy asks nothing of it.

Each scenario gives a fresh Xvfb a screen-saver timeout of a few seconds (XSetScreenSaver; the
server's -s option counts whole minutes), starts the counting afresh (XForceScreenSaver's reset)
once the toy shows, sends no input, and watches the saver's state and the idle time with
MIT-SCREEN-SAVER's XScreenSaverQueryInfo, through libX11 and libXss over ctypes. Xvfb does not
show a blanked screen, so its saver is asked not to blank: it then covers the screen with a window
of the root's background, white here (-wr), and the toy's felt is seen to go.

    x11_keep_awake_test.py [--build-dir build] [-k PATTERN ...]
"""

import ctypes
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from toy import poll_until  # noqa: E402
from x11_e2e import FELT, Toy, left_click_ends, screenshot, stats_of  # noqa: E402
from xvfb import Xvfb  # noqa: E402

TIMEOUT = 2  # seconds without input before the server's saver starts
WATCH_MS = 5 * TIMEOUT * 1000  # idle time over which the saver must have stayed off
SAVER_SECONDS = 30  # how long a check waits for the saver to start (the server's timer is late under load)
SHOW_SECONDS = 15  # how long a check waits for the toy's picture
STATE_OFF, STATE_ON = 0, 1  # XScreenSaverInfo.state (ScreenSaverOff, ScreenSaverOn)
RESET = 0  # XForceScreenSaver's ScreenSaverReset


class _Info(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("event_mask", ctypes.c_ulong)]


class Saver:
    """The screen saver of one server, through a connection of the test's own."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xss = ctypes.CDLL("libXss.so.1")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSetScreenSaver.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]
        self.x.XForceScreenSaver.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xss.XScreenSaverQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                        ctypes.POINTER(ctypes.c_int)]
        self.xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_Info)]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        self.root = self.x.XDefaultRootWindow(self.display)

    def offered(self):
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        return bool(self.xss.XScreenSaverQueryExtension(self.display, ctypes.byref(event_base),
                                                        ctypes.byref(error_base)))

    def set_timeout(self, seconds):
        """The saver starts after `seconds` without input and covers the screen with the root's
        background (DontPreferBlanking, AllowExposures); it does not cycle."""
        self.x.XSetScreenSaver(self.display, seconds, 0, 0, 1)
        self.x.XSync(self.display, 0)

    def reset(self):
        """The server counts the time without input afresh from now, and turns its saver off."""
        self.x.XForceScreenSaver(self.display, RESET)
        self.x.XSync(self.display, 0)

    def query(self):
        """(state, idle milliseconds) as the server tells them."""
        info = _Info()
        if not self.xss.XScreenSaverQueryInfo(self.display, self.root, ctypes.byref(info)):
            raise RuntimeError("XScreenSaverQueryInfo failed")
        return info.state, info.idle

    def close(self):
        self.x.XCloseDisplay(self.display)


def wait_saver_on(saver):
    """(True, (state, idle)) once the saver is on; (False, last) after SAVER_SECONDS."""
    return poll_until(saver.query, lambda seen: seen[0] == STATE_ON, SAVER_SECONDS)


def watch_saver_off(saver, toy):
    """Whether the saver stayed off while the idle time grew past WATCH_MS and the toy ran; the
    last (state, idle) seen. Ends at the first probe that sees it on."""
    ok, seen = poll_until(lambda: (saver.query(), toy.alive()),
                          lambda s: s[0][0] != STATE_OFF or not s[1] or s[0][1] >= WATCH_MS, WATCH_MS / 1000 + 60)
    (state, idle), alive = seen
    return ok and state == STATE_OFF and alive and idle >= WATCH_MS, (state, idle)


def felt_share(xvfb):
    image = screenshot(xvfb)
    felt = bytes(FELT)
    pixels = range(0, len(image.rgb), 3 * 97)
    return sum(1 for i in pixels if image.rgb[i:i + 3] == felt) / len(pixels)


def white_share(xvfb):
    image = screenshot(xvfb)
    pixels = range(0, len(image.rgb), 3 * 97)
    return sum(1 for i in pixels if image.rgb[i:i + 3] == b"\xff\xff\xff") / len(pixels)


def wait_felt(xvfb):
    return poll_until(lambda: felt_share(xvfb), lambda share: share > 0.9, SHOW_SECONDS)


class KeepAwake(harness.TestCase):
    def test_without_the_toy_the_saver_starts(self):
        # The comparison the other scenarios rest on: this server's saver does start.
        with Xvfb(640, 480, extra=["-wr"]) as xvfb:
            saver = Saver(xvfb.display)
            try:
                self.check("the server offers MIT-SCREEN-SAVER", saver.offered())
                saver.set_timeout(TIMEOUT)
                saver.reset()
                on, seen = wait_saver_on(saver)
                self.check("the saver starts with no input", on, f"state, idle ms {seen}")
                self.check(f"... before the idle time reaches {WATCH_MS} ms", on and seen[1] < WATCH_MS,
                           f"state, idle ms {seen}")
            finally:
                saver.close()

    def test_normal_run_keeps_the_saver_off(self):
        with Xvfb(640, 480, extra=["-wr"]) as xvfb:
            saver = Saver(xvfb.display)
            toy = Toy([OPTS.binary], xvfb)
            try:
                saver.set_timeout(TIMEOUT)
                if not self.check("the window appears", toy.wait_window() is not None, toy.describe()):
                    return
                shows, share = wait_felt(xvfb)
                if not self.check("the toy shows its felt", shows, f"felt share {share:.3f}"):
                    return
                saver.reset()
                off, seen = watch_saver_off(saver, toy)
                self.check(f"the saver stays off while the idle time passes {WATCH_MS} ms", off,
                           f"state, idle ms {seen}; {toy.describe()}")
                shows, share = poll_until(lambda: felt_share(xvfb), lambda share: share > 0.9, 1)
                self.check("... and the toy's felt still shows", shows, f"felt share {share:.3f}")
                left_click_ends(self, "keep awake", toy, xvfb)
                stats, others = stats_of(toy)
                self.check("the run had no protocol error", stats.get("protocol errors") == 0, toy.describe())
                self.check("... and said nothing but its counters", others == [], toy.describe())
                # The click was input: the count starts from it, with nothing left suspending it.
                on, seen = wait_saver_on(saver)
                self.check("once the toy has ended, the saver starts", on, f"state, idle ms {seen}")
            finally:
                toy.stop()
                saver.close()

    def test_root_mode_leaves_the_saver_alone(self):
        with Xvfb(640, 480, extra=["-wr"]) as xvfb:
            saver = Saver(xvfb.display)
            toy = Toy([OPTS.binary, "--root"], xvfb)
            try:
                saver.set_timeout(TIMEOUT)
                shows, share = wait_felt(xvfb)
                if not self.check("the toy draws its felt on the root window", shows,
                                  f"felt share {share:.3f}; {toy.describe()}"):
                    return
                saver.reset()
                on, seen = wait_saver_on(saver)
                self.check("the saver starts with no input while the toy draws", on, f"state, idle ms {seen}")
                self.check(f"... before the idle time reaches {WATCH_MS} ms", on and seen[1] < WATCH_MS,
                           f"state, idle ms {seen}")
                ok, share = poll_until(lambda: white_share(xvfb), lambda share: share > 0.99, SHOW_SECONDS)
                self.check("... and covers the toy's picture", ok, f"white share {share:.3f}")
                self.check("... and the toy still runs", toy.alive(), toy.describe())
            finally:
                toy.stop()
                saver.close()

    def test_server_without_the_extension(self):
        # The request does nothing there: the toy runs and ends as on any server.
        with Xvfb(640, 480, extra=["-extension", "MIT-SCREEN-SAVER"]) as xvfb:
            saver = Saver(xvfb.display)
            toy = Toy([OPTS.binary], xvfb)
            try:
                self.check("the server does not offer MIT-SCREEN-SAVER", not saver.offered())
                if not self.check("the window appears", toy.wait_window() is not None, toy.describe()):
                    return
                shows, share = wait_felt(xvfb)
                self.check("the toy shows its felt", shows, f"felt share {share:.3f}")
                left_click_ends(self, "without the extension", toy, xvfb)
                stats, others = stats_of(toy)
                self.check("the run had no protocol error", stats.get("protocol errors") == 0, toy.describe())
                self.check("... and said nothing but its counters", others == [], toy.describe())
            finally:
                toy.stop()
                saver.close()


OPTS = None


def main():
    global OPTS
    OPTS, argv = harness.build_options(__doc__, binary="quorvelantix")
    harness.main(argv)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""End-to-end tests of the Linux program as a screen saver on every monitor of an X11 display, on
Xvfb with RandR 1.5 monitors.

One screen of 3200x1080 holds two monitors side by side: LEFT (1920x1080 at 0, 0, the primary) and
RIGHT (1280x1024 at 1920, 0), which leaves a strip (1920..3200 x 1024..1080) that no monitor
shows. `--saver` must start one part per monitor, each a full-screen window over its monitor that
shows a world of that monitor's size (the balls as the headless program draws them there),
draw nothing in the strip, let only the primary monitor's window take the keyboard, and end every
process with exit code 0 on any key (wherever the pointer is), button, pointer move of more than
four pixels or the keyboard's window losing the focus. A second `--saver` exits 0 at once; a bare
`--root` draws a world per monitor into the root window at each monitor's place and ends on
SIGTERM; a display of one monitor, or without RandR at all, gets one part. A part whose monitor
goes away (no RandR monitor bears its name at the server's next screen change) ends with exit code
3 and alone, the others going on, and a saver's first process starts a new part once the monitor
is back; a saver's window whose monitor moves or changes size follows it.

    x11_saver_test.py [--build-dir build] [-k PATTERN ...]
"""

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
from x11_e2e import (FELT, PICTURE_SECONDS, Scene, Toy, WindowManager, geometry, quantizer, reference,  # noqa: E402
                     run, screenshot, still_runs)
from x11_hack_test import HostWindow, crop, outside, wait_whole_scene  # noqa: E402
from xvfb import Xvfb, xrandr  # noqa: E402

Q = quantizer(24)
SCREEN = (3200, 1080)
LEFT = (0, 0, 1920, 1080)
RIGHT = (1920, 0, 1280, 1024)
STRIP = (1920, 1024, 1280, 56)  # below RIGHT: part of the screen, of no monitor
TWO_MONITORS = [("*LEFT", "1920/508x1080/286+0+0", "screen"), ("RIGHT", "1280/338x1024/270+1920+0", "none")]
END_SECONDS = 2.0  # how soon every process must be gone after the input that ends the saver
START_SECONDS = 20  # how long the parts may take to show their windows, on a loaded machine


def children(pid):
    """The pids of a process's children."""
    return [int(p) for p in run(["pgrep", "-P", str(pid)], check=False).decode().split()]


def alive(pid):
    """Whether the process exists and has not ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except OSError:
        return False


class Saver:
    """The program's first process under `timeout` (a Toy), and its parts."""

    def __init__(self, toy):
        self.toy = toy

    def first(self):
        """The first process (the timeout's one child), or None."""
        found = children(self.toy.proc.pid)
        return found[0] if len(found) == 1 else None

    def parts(self):
        first = self.first()
        return children(first) if first is not None else []

    def wait_parts(self, count):
        """The parts' pids once there are `count` of them; the last list seen otherwise."""
        _, parts = poll_until(self.parts, lambda parts: len(parts) == count, START_SECONDS)
        return parts


def monitor_of(pid):
    """The monitor a part was started for (its --monitor argument), or None."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().decode(errors="replace").split("\0")
    except OSError:
        return None
    return args[args.index("--monitor") + 1] if "--monitor" in args[:-1] else None


def screen_changed(xvfb):
    """Makes the server send a RandR screen change (Xvfb sends none for a monitor made or removed
    by itself): a new physical size of the screen, which only a new value changes."""
    xvfb.dpi = 97 if getattr(xvfb, "dpi", None) == 96 else 96
    xrandr(xvfb.display, "--dpi", str(xvfb.dpi))


def saver_windows(xvfb):
    """{window id: (x, y, width, height)} of the program's viewable windows."""
    found = {}
    for line in run(["xdotool", "search", "--classname", "^quorvelantix$"], env=xvfb.env(), check=False).split():
        window = line.decode()
        if b"IsViewable" in run(["xwininfo", "-id", window], env=xvfb.env(), check=False):
            try:
                found[window] = geometry(xvfb, window)
            except (RuntimeError, KeyError, ValueError):
                pass  # gone between the two questions
    return found


def wait_windows(xvfb, rectangles):
    """True once the program's viewable windows cover exactly these rectangles, one window each."""
    ok, seen = poll_until(lambda: saver_windows(xvfb), lambda w: sorted(w.values()) == sorted(rectangles),
                          START_SECONDS)
    return ok, seen


def takes_input(xvfb, window):
    """The window's input hint (WM_HINTS) as xprop tells it: True, False, or None when it has none."""
    out = run(["xprop", "-id", window, "WM_HINTS"], env=xvfb.env(), check=False).decode()
    if "input or input focus: True" in out:
        return True
    if "input or input focus: False" in out:
        return False
    return None


def shows_felt(xvfb, areas):
    shot = screenshot(xvfb)
    return all(Scene(crop(shot, *area), Q).felt == FELT for area in areas)


def xdotool(xvfb, *args):
    run(["xdotool", *args], env=xvfb.env())


def ends_all(results, tag, saver, pids, act):
    """`act` ends the first process with exit code 0 within END_SECONDS, and every part with it."""
    act()
    started = time.monotonic()
    code = saver.toy.wait_exit(15)
    took = time.monotonic() - started
    results.check(f"{tag}: the first process ends with exit code 0", code == 0, saver.toy.describe())
    results.check(f"{tag}: ... within {END_SECONDS} s", code is not None and took <= END_SECONDS,
                  f"took {took:.3f} s")
    left = [pid for pid in pids if alive(pid)]
    results.check(f"{tag}: no part outlives it", not left, f"still running: {left}")


class SaverSuite(harness.TestCase):

    def test_every_monitor(self):
        """Both monitors covered, each with a world of its own size, nothing in the strip, the
        keyboard with the primary monitor's window only; a key ends everything."""
        with tempfile.TemporaryDirectory() as work, \
                Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
            before = screenshot(xvfb)
            xdotool(xvfb, "mousemove", "2500", "500")
            with Toy([OPTS.binary, "--saver"], xvfb) as toy:
                saver = Saver(toy)
                parts = saver.wait_parts(2)
                self.check("--saver: one part per monitor", len(parts) == 2, f"parts {parts}; {toy.describe()}")
                ok, windows = wait_windows(xvfb, [LEFT, RIGHT])
                self.check("--saver: exactly two windows, one over each monitor", ok, f"windows {windows}")
                for name, area in (("LEFT", LEFT), ("RIGHT", RIGHT)):
                    wait_whole_scene(self, f"--saver on {name}", xvfb, area,
                                     reference(OPTS.headless, area[2], area[3], work, Q))
                shot = screenshot(xvfb)
                self.check("--saver: nothing is drawn in the strip that no monitor shows",
                           crop(shot, *STRIP).rgb == crop(before, *STRIP).rgb)
                by_place = {rect: window for window, rect in windows.items()}
                hints = {name: takes_input(xvfb, by_place[rect]) for name, rect in (("LEFT", LEFT), ("RIGHT", RIGHT))
                         if rect in by_place}
                self.check("--saver: the primary monitor's window takes the keyboard, the other never",
                           hints == {"LEFT": True, "RIGHT": False}, f"input hints {hints}")
                ends_all(self, "--saver: a key with the pointer on RIGHT", saver, [saver.first(), *parts],
                         lambda: xdotool(xvfb, "key", "a"))

    def test_ending_input(self):
        """Each input that ends the saver ends every process; a move within four pixels does not."""
        cases = [
            # tag, where the pointer is when the saver starts, what ends it, whether a 3-pixel move
            # comes first (which must not end it)
            ("a key with the pointer on LEFT", (960, 540), ["key", "Escape"], False),
            ("a click on RIGHT", (2560, 512), ["click", "1"], False),
            ("a move on LEFT", (960, 540), ["mousemove", "980", "540"], True),
            ("a move from RIGHT onto LEFT", (2560, 512), ["mousemove", "1000", "500"], False),
            ("a move from LEFT onto RIGHT", (1900, 540), ["mousemove", "1940", "540"], False),
            ("a move of RIGHT", (2560, 512), ["mousemove", "2560", "530"], True),
        ]
        with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
            for tag, (x, y), act, small_move_first in cases:
                xdotool(xvfb, "mousemove", str(x), str(y))
                with Toy([OPTS.binary, "--saver"], xvfb) as toy:
                    saver = Saver(toy)
                    parts = saver.wait_parts(2)
                    shown, _ = poll_until(lambda: shows_felt(xvfb, [LEFT, RIGHT]), bool, PICTURE_SECONDS)
                    ok, _ = wait_windows(xvfb, [LEFT, RIGHT])
                    if not self.check(f"{tag}: both monitors show the saver", shown and ok and len(parts) == 2,
                                      toy.describe()):
                        continue
                    if small_move_first:
                        xdotool(xvfb, "mousemove", str(x + 3), str(y - 3))
                        code = toy.wait_exit(0.5)
                        self.check(f"{tag}: a move of three pixels first does not end it", code is None,
                                   toy.describe())
                    ends_all(self, tag, saver, [saver.first(), *parts], lambda: xdotool(xvfb, *act))

    def test_focus_lost(self):
        """The keyboard's window losing the focus to another window ends the saver."""
        with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
            other = HostWindow(xvfb, 100, 100, 200, 150)
            try:
                xdotool(xvfb, "mousemove", "960", "540")
                with Toy([OPTS.binary, "--saver"], xvfb) as toy:
                    saver = Saver(toy)
                    parts = saver.wait_parts(2)
                    ok, _ = wait_windows(xvfb, [LEFT, RIGHT])
                    shown, _ = poll_until(lambda: shows_felt(xvfb, [LEFT, RIGHT]), bool, PICTURE_SECONDS)
                    if not self.check("the focus lost: both monitors show the saver", ok and shown, toy.describe()):
                        return
                    ends_all(self, "the focus given to another window", saver, [saver.first(), *parts],
                             lambda: xdotool(xvfb, "windowfocus", other.id))
            finally:
                other.close()

    def test_primary_first(self):
        """The keyboard goes with the primary monitor, wherever it is in the server's list."""
        with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
            for name in ("LEFT", "RIGHT"):
                xvfb.delete_monitor(name)
            xvfb.set_monitor("LEFT", "1920/508x1080/286+0+0", "screen")
            xvfb.set_monitor("*RIGHT", "1280/338x1024/270+1920+0", "none")
            with Toy([OPTS.binary, "--saver"], xvfb) as toy:
                saver = Saver(toy)
                parts = saver.wait_parts(2)
                ok, windows = wait_windows(xvfb, [LEFT, RIGHT])
                if not self.check("RIGHT primary: two windows, one over each monitor", ok, f"windows {windows}"):
                    return
                hints = {rect: takes_input(xvfb, window) for window, rect in windows.items()}
                self.check("RIGHT primary: RIGHT's window takes the keyboard, LEFT's never",
                           hints == {RIGHT: True, LEFT: False}, f"input hints {hints}")
                ends_all(self, "RIGHT primary: a key", saver, [saver.first(), *parts],
                         lambda: xdotool(xvfb, "key", "space"))

    def test_window_manager(self):
        """Under a window manager (openbox): each window over its own monitor, the saver not ended
        by the manager's focus handling, and a key still ends everything."""
        with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb, WindowManager(xvfb):
            xdotool(xvfb, "mousemove", "2500", "500")
            with Toy([OPTS.binary, "--saver"], xvfb) as toy:
                saver = Saver(toy)
                parts = saver.wait_parts(2)
                ok, windows = wait_windows(xvfb, [LEFT, RIGHT])
                shown, _ = poll_until(lambda: shows_felt(xvfb, [LEFT, RIGHT]), bool, PICTURE_SECONDS)
                if not self.check("openbox: one full-screen window over each monitor, both drawn", ok and shown,
                                  f"windows {windows}; {toy.describe()}"):
                    return
                still_runs(self, "openbox: the saver goes on once its windows are managed", toy)
                ends_all(self, "openbox: a key", saver, [saver.first(), *parts], lambda: xdotool(xvfb, "key", "a"))

    def test_second_saver(self):
        """A second --saver while one runs exits 0 at once, says nothing and starts nothing."""
        with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
            xdotool(xvfb, "mousemove", "960", "540")
            with Toy([OPTS.binary, "--saver"], xvfb) as toy:
                saver = Saver(toy)
                parts = saver.wait_parts(2)
                ok, _ = wait_windows(xvfb, [LEFT, RIGHT])
                if not self.check("a saver runs on both monitors", ok and len(parts) == 2, toy.describe()):
                    return
                started = time.monotonic()
                second = subprocess.run(["timeout", "20", OPTS.binary, "--saver"], env=xvfb.env(),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                took = time.monotonic() - started
                self.check("the second --saver: exit code 0, nothing on standard error",
                           second.returncode == 0 and not second.stderr,
                           f"exit code {second.returncode}, standard error {second.stderr!r}")
                self.check("the second --saver: ends at once", took < 5, f"took {took:.3f} s")
                self.check("the second --saver: the first still runs with its two parts",
                           toy.alive() and sorted(saver.parts()) == sorted(parts), toy.describe())
                windows = saver_windows(xvfb)
                self.check("the second --saver: still exactly two windows", sorted(windows.values()) == [LEFT, RIGHT],
                           f"windows {windows}")
                ends_all(self, "a key after the second --saver", saver, [saver.first(), *parts],
                         lambda: xdotool(xvfb, "key", "a"))

    def test_root(self):
        """A bare --root draws a world per monitor into the root window at each monitor's place
        and nothing in the strip, makes no window, and ends with its parts on SIGTERM."""
        with tempfile.TemporaryDirectory() as work, Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
            before = screenshot(xvfb)
            with Toy([OPTS.binary, "--root"], xvfb, XSCREENSAVER_WINDOW="") as toy:
                saver = Saver(toy)
                parts = saver.wait_parts(2)
                self.check("--root: one part per monitor", len(parts) == 2, f"parts {parts}; {toy.describe()}")
                for name, area in (("LEFT", LEFT), ("RIGHT", RIGHT)):
                    wait_whole_scene(self, f"--root on {name}", xvfb, area,
                                     reference(OPTS.headless, area[2], area[3], work, Q))
                self.check("--root: nothing is drawn in the strip that no monitor shows",
                           crop(screenshot(xvfb), *STRIP).rgb == crop(before, *STRIP).rgb)
                windows = run(["xwininfo", "-root", "-children"], env=xvfb.env()).decode()
                self.check("--root: no window is made", "0 children" in windows, windows)
                first = saver.first()
                ends_all(self, "--root: SIGTERM to the first process", saver, [first, *parts],
                         lambda: os.kill(first, signal.SIGTERM))

    def test_root_part(self):
        """One part by hand (--root --monitor RIGHT) draws a world of RIGHT's size at its place and
        changes nothing outside it."""
        with tempfile.TemporaryDirectory() as work, Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
            before = screenshot(xvfb)
            with Toy([OPTS.binary, "--root", "--monitor", "RIGHT"], xvfb, XSCREENSAVER_WINDOW="") as toy:
                saver = Saver(toy)
                if not wait_whole_scene(self, "--root --monitor RIGHT", xvfb, RIGHT,
                                        reference(OPTS.headless, RIGHT[2], RIGHT[3], work, Q)):
                    return
                self.check("--root --monitor RIGHT: nothing outside RIGHT changed",
                           outside(screenshot(xvfb), *RIGHT) == outside(before, *RIGHT))
                self.check("--root --monitor RIGHT: one process, no parts", saver.parts() == [], toy.describe())
                ends_all(self, "--root --monitor RIGHT: SIGTERM", saver, [saver.first()],
                         lambda: os.kill(saver.first(), signal.SIGTERM))

    def test_one_monitor(self):
        """A display of one monitor (Xvfb's own), and one without RandR: one part over the whole
        screen, which a key ends."""
        cases = [("one RandR monitor", []), ("no RandR", ["-extension", "RANDR"])]
        for tag, extra in cases:
            with tempfile.TemporaryDirectory() as work, Xvfb(1024, 768, extra=extra) as xvfb:
                with Toy([OPTS.binary, "--saver"], xvfb) as toy:
                    saver = Saver(toy)
                    parts = saver.wait_parts(1)
                    self.check(f"{tag}: one part", len(parts) == 1, f"parts {parts}; {toy.describe()}")
                    ok, windows = wait_windows(xvfb, [(0, 0, 1024, 768)])
                    self.check(f"{tag}: one window over the screen", ok, f"windows {windows}")
                    wait_whole_scene(self, tag, xvfb, (0, 0, 1024, 768),
                                     reference(OPTS.headless, 1024, 768, work, Q))
                    ends_all(self, f"{tag}: a key", saver, [saver.first(), *parts],
                             lambda: xdotool(xvfb, "key", "a"))

    def test_no_such_monitor(self):
        """A part for a monitor the display does not have: one line that names the monitors it has,
        a non-zero exit code, no window."""
        with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
            cases = [
                (["--saver", "--monitor", "MIDDLE", "--keyboard"], {}),
                (["--saver", "--monitor", "left"], {}),
                (["--root", "--monitor", "MIDDLE"], {"XSCREENSAVER_WINDOW": ""}),
            ]
            for args, env in cases:
                proc = subprocess.run(["timeout", "20", OPTS.binary, *args], env=xvfb.env(**env),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                lines = proc.stderr.splitlines()
                wanted = f"display '{xvfb.display}' has no monitor '{args[2]}' (it has LEFT, RIGHT)"
                self.check(f"{' '.join(args)}: a non-zero exit code and one line that names the monitors",
                           proc.returncode not in (0, None) and len(lines) == 1 and wanted in lines[0],
                           f"exit code {proc.returncode}, standard error {proc.stderr!r}")
            windows = run(["xwininfo", "-root", "-children"], env=xvfb.env()).decode()
            self.check("no window was made", "0 children" in windows, windows)


class MonitorsThatChange(harness.TestCase):

    def test_part_whose_monitor_goes(self):
        """A part run by hand ends with exit code 3 once its monitor is gone at a screen change, and
        goes on through a screen change that leaves its monitor as it was."""
        cases = [("--saver --monitor RIGHT", ["--saver", "--monitor", "RIGHT"], {}),
                 ("--root --monitor RIGHT", ["--root", "--monitor", "RIGHT"], {"XSCREENSAVER_WINDOW": ""})]
        for tag, args, env in cases:
            with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
                with Toy([OPTS.binary, *args], xvfb, **env) as toy:
                    shown, _ = poll_until(lambda: shows_felt(xvfb, [RIGHT]), bool, START_SECONDS)
                    if not self.check(f"{tag}: RIGHT shows the felt", shown, toy.describe()):
                        continue
                    screen_changed(xvfb)
                    still_runs(self, f"{tag}: a screen change that leaves RIGHT as it was does not end it", toy,
                               seconds=1.0)
                    xvfb.delete_monitor("RIGHT")
                    still_runs(self, f"{tag}: RIGHT removed, before the server tells of it, it goes on", toy)
                    screen_changed(xvfb)
                    started = time.monotonic()
                    code = toy.wait_exit(15)
                    self.check(f"{tag}: RIGHT gone, it ends with exit code 3", code == 3,
                               f"after {time.monotonic() - started:.3f} s: {toy.describe()}")
                    self.check(f"{tag}: it says nothing of it", toy.stats("quorvelantix: x11: ")[1] == [],
                               toy.describe())

    def test_group_part_whose_monitor_goes(self):
        """In a group, RIGHT's part ends alone when RIGHT goes, the first process and LEFT's part go
        on and start nothing for RIGHT; a saver's first process starts a new part once RIGHT is back."""
        cases = [("--saver", ["--saver"], {}, True), ("--root", ["--root"], {"XSCREENSAVER_WINDOW": ""}, False)]
        for tag, args, env, follows in cases:
            with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
                xdotool(xvfb, "mousemove", "960", "540")
                with Toy([OPTS.binary, *args], xvfb, **env) as toy:
                    saver = Saver(toy)
                    parts = saver.wait_parts(2)
                    shown, _ = poll_until(lambda: shows_felt(xvfb, [LEFT, RIGHT]), bool, START_SECONDS)
                    by_monitor = {monitor_of(pid): pid for pid in parts}
                    if not self.check(f"{tag}: a part on each monitor, both drawn",
                                      shown and sorted(by_monitor) == ["LEFT", "RIGHT"],
                                      f"parts {by_monitor}; {toy.describe()}"):
                        continue
                    first = saver.first()
                    xvfb.delete_monitor("RIGHT")
                    screen_changed(xvfb)
                    ended, _ = poll_until(lambda: alive(by_monitor["RIGHT"]), lambda up: not up, START_SECONDS)
                    self.check(f"{tag}: RIGHT gone, its part ends", ended, toy.describe())
                    # Once the first process has reaped it.
                    _, left = poll_until(saver.parts, lambda p: p == [by_monitor["LEFT"]], START_SECONDS)
                    self.check(f"{tag}: ... alone: the first process and LEFT's part go on",
                               toy.alive() and saver.first() == first and left == [by_monitor["LEFT"]],
                               f"parts {left}; {toy.describe()}")
                    if follows:
                        ok, windows = wait_windows(xvfb, [LEFT])
                        self.check(f"{tag}: only LEFT's window is left", ok, f"windows {windows}")
                    # Longer than the first process remembers a part that ended with its monitor.
                    came, seen = poll_until(saver.parts, lambda p: p != [by_monitor["LEFT"]], 3.5)
                    self.check(f"{tag}: no part is started for RIGHT while it is gone", not came, f"parts {seen}")
                    xvfb.set_monitor(*TWO_MONITORS[1])
                    screen_changed(xvfb)
                    if follows:
                        again = saver.wait_parts(2)
                        new = [pid for pid in again if pid != by_monitor["LEFT"]]
                        self.check(f"{tag}: RIGHT back, a new part is started for it",
                                   by_monitor["LEFT"] in again and [monitor_of(p) for p in new] == ["RIGHT"]
                                   and by_monitor["RIGHT"] not in again, f"parts {again}")
                        ok, windows = wait_windows(xvfb, [LEFT, RIGHT])
                        self.check(f"{tag}: ... with its window over RIGHT", ok, f"windows {windows}")
                        parts = again
                        end = lambda: xdotool(xvfb, "key", "a")  # noqa: E731
                    else:
                        still_runs(self, f"{tag}: RIGHT back, the rest go on", toy, seconds=1.0)
                        parts = saver.parts()
                        end = lambda: os.kill(first, signal.SIGTERM)  # noqa: E731
                    ends_all(self, f"{tag}: its ending after RIGHT came and went", saver, [first, *parts], end)

    def test_saver_window_follows_its_monitor(self):
        """A monitor of the same name at another rectangle is the same monitor: its part goes on,
        its window moves there and shows a world of the new size."""
        moves = [("RIGHT", ("RIGHT", "1024/270x768/200+2000+100", "none"), (2000, 100, 1024, 768)),
                 ("LEFT", ("*LEFT", "1600/423x900/238+100+50", "screen"), (100, 50, 1600, 900))]
        with tempfile.TemporaryDirectory() as work, Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb:
            xdotool(xvfb, "mousemove", "960", "540")
            with Toy([OPTS.binary, "--saver"], xvfb) as toy:
                saver = Saver(toy)
                parts = saver.wait_parts(2)
                ok, _ = wait_windows(xvfb, [LEFT, RIGHT])
                if not self.check("moves: a window over each monitor", ok and len(parts) == 2, toy.describe()):
                    return
                areas = {"LEFT": LEFT, "RIGHT": RIGHT}
                for name, monitor, area in moves:
                    xvfb.delete_monitor(name)
                    xvfb.set_monitor(*monitor)
                    screen_changed(xvfb)
                    areas[name] = area
                    ok, windows = wait_windows(xvfb, list(areas.values()))
                    self.check(f"{name} moved: its window covers its new rectangle", ok, f"windows {windows}")
                    wait_whole_scene(self, f"{name} moved", xvfb, area, reference(OPTS.headless, area[2], area[3], work, Q))
                    self.check(f"{name} moved: the same parts go on", sorted(saver.parts()) == sorted(parts),
                               f"parts {saver.parts()} against {parts}; {toy.describe()}")
                ends_all(self, "moves: a key", saver, [saver.first(), *parts], lambda: xdotool(xvfb, "key", "a"))


def main():
    global OPTS
    OPTS, argv = harness.build_options(__doc__, binary="quorvelantix", headless="quorvelantix-headless",
                                       host_window="qv-x11-host-window")
    # The suites it borrows from read their programs from their own options.
    import x11_hack_test
    x11_hack_test.OPTS = OPTS
    harness.main(argv)


if __name__ == "__main__":
    main()

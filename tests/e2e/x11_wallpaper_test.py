#!/usr/bin/env python3
"""End-to-end tests of the Linux program as a live wallpaper on every monitor of an X11 display,
on Xvfb with two RandR monitors, under openbox (a window manager that keeps desktop windows) and
under no window manager at all.

One screen of 3200x1080 holds LEFT (1920x1080 at 0, 0, the primary) and RIGHT (1280x1024 at
1920, 0), which leaves a strip below RIGHT that no monitor shows. `--wallpaper` starts one part
per monitor. Under openbox each part's window is a desktop window at its monitor's rectangle
(_NET_WM_WINDOW_TYPE_DESKTOP, below, on every desktop, skipped by taskbars and pagers, never
taking the focus, with an input shape of nothing: the server finds the pointer in what lies under
it in the manager's frame, never in the window), under the windows mapped after it, and shown on every desktop. Without a manager each part draws into the root window at its monitor's
place, making no window. Either way each monitor shows a world of its own size as the headless
program draws it, nothing is drawn in the strip, the server's own screen-saver timer still fires,
a second `--wallpaper` ends at once with exit code 0 and one line, and SIGTERM to the first
process ends every process with exit code 0. A monitor's part stops taking steps while a
full-screen or maximised window of the current desktop covers its monitor (seen through a window
whose shape leaves the wallpaper visible: the picture stands still while the other monitor's goes
on), and goes on once it has left. A part whose monitor goes ends with exit code 3.

    x11_wallpaper_test.py [--build-dir build] [-k PATTERN ...]
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import toy as toys  # noqa: E402
from toy import poll_until  # noqa: E402
from x11_e2e import Toy, WindowManager, geometry, reference, run, screenshot, still_runs  # noqa: E402
from x11_hack_test import crop, wait_whole_scene  # noqa: E402
from x11_keep_awake_test import Saver as ServerSaver  # noqa: E402
from x11_keep_awake_test import wait_saver_on  # noqa: E402
from x11_saver_test import (LEFT, Q, RIGHT, SCREEN, START_SECONDS, STRIP, TWO_MONITORS, Saver,  # noqa: E402
                            alive, ends_all, saver_windows, screen_changed, shows_felt, takes_input,
                            wait_windows)
from xvfb import Xvfb, kill_group  # noqa: E402

EVERY_DESKTOP = 0xFFFFFFFF
ALREADY = "quorvelantix: a wallpaper runs on this display already"
# Inside RIGHT, clear of a covering window's corner, title bar and borders.
RIGHT_INSIDE = (RIGHT[0] + 60, 120, RIGHT[2] - 120, RIGHT[3] - 240)
RUN_LIMIT = 240  # seconds a wallpaper run may take before `timeout` ends it
OBSERVE_SECONDS = 1.5  # how long a paused picture is watched for standing still


class Manager:
    """openbox for a `with` block, or (None) nothing."""

    def __init__(self, xvfb, kind):
        self.inner = WindowManager(xvfb) if kind == "openbox" else None

    def __enter__(self):
        if self.inner is not None:
            self.inner.__enter__()
        return self

    def __exit__(self, *exc):
        if self.inner is not None:
            self.inner.__exit__(*exc)


class DesktopClient:
    """qv-x11-desktop-client on a server: a window at (x, y) of that size, driven line by line."""

    def __init__(self, xvfb, x, y, width, height, beneath=False):
        self.proc = subprocess.Popen(
            ["timeout", "300", OPTS.desktop_client, str(x), str(y), str(width), str(height),
             *(["beneath"] if beneath else [])],
            env=xvfb.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.id = self.proc.stdout.readline().strip()
        if not self.id.startswith("0x"):
            kill_group(self.proc)
            raise RuntimeError(f"qv-x11-desktop-client did not start: {self.id!r}")

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def input_rectangles(self, window):
        return int(self.ask(f"input {window}").split()[1])

    def close(self):
        kill_group(self.proc)
        self.proc.stdin.close()
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def prop(xvfb, window, name):
    """What xprop tells of one property of a window ("-root" for the root window): its value."""
    where = ["-root"] if window == "-root" else ["-id", window]
    out = run(["xprop", *where, name], env=xvfb.env(), check=False).decode()
    found = re.match(re.escape(name) + r"\([^)]*\)(?: = |: )(.*)", out, re.S)
    return found.group(1).strip() if found else ""


def parent(xvfb, window):
    """The id of the window's parent (a window manager's frame)."""
    out = run(["xwininfo", "-tree", "-id", window], env=xvfb.env()).decode()
    return re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1)


def stacking(xvfb):
    """The managed windows bottom to top, as ids in lower case hex."""
    listed = prop(xvfb, "-root", "_NET_CLIENT_LIST_STACKING").replace("window id #", "")
    return [int(w, 16) for w in listed.replace(",", " ").split()]


class WallpaperRun(Toy):
    """`--wallpaper ARGS` on the server, with a longer limit than a single run's: a scenario watches
    it through many changes."""

    def __init__(self, xvfb, *args):
        toys.Toy.__init__(self, [OPTS.binary, "--wallpaper", *args], xvfb.env(QV_X11_STATS="1"), limit=RUN_LIMIT)
        self.xvfb = xvfb
        self.window = None


def wallpaper(xvfb, *args):
    return WallpaperRun(xvfb, *args)


def start_wallpaper(results, tag, toy, xvfb, managed):
    """The two parts once each monitor shows the felt (and under a manager, once its window is
    there); None after saying why not."""
    saver = Saver(toy)
    parts = saver.wait_parts(2)
    shown, _ = poll_until(lambda: shows_felt(xvfb, [LEFT, RIGHT]), bool, START_SECONDS)
    ok = len(parts) == 2 and shown
    if managed:
        ok_windows, windows = wait_windows(xvfb, [LEFT, RIGHT])
        ok = ok and ok_windows
    if not results.check(f"{tag}: a part on each monitor, both shown", ok, f"parts {parts}; {toy.describe()}"):
        return None
    return saver, parts


def moving(area, xvfb, seconds):
    """Whether the area's picture changes within `seconds`."""
    first = crop(screenshot(xvfb), *area).rgb
    changed, _ = poll_until(lambda: crop(screenshot(xvfb), *area).rgb != first, bool, seconds)
    return changed


def stands_still(area, other, xvfb):
    """(area unchanged, other changed) over OBSERVE_SECONDS of pictures: a window of observation
    that, too short, can only miss a change, never invent one."""
    shot = screenshot(xvfb)
    first, other_first = crop(shot, *area).rgb, crop(shot, *other).rgb
    still, other_moved = True, False
    deadline = time.monotonic() + OBSERVE_SECONDS
    while time.monotonic() < deadline or not other_moved:
        shot = screenshot(xvfb)
        still = still and crop(shot, *area).rgb == first
        other_moved = other_moved or crop(shot, *other).rgb != other_first
        if time.monotonic() > deadline + START_SECONDS:
            break
    return still, other_moved


class Wallpaper(harness.TestCase):

    def test_every_monitor(self):
        """Per form: a world of each monitor's size at its place, nothing in the strip, a second
        --wallpaper ends at once with its line, SIGTERM ends all."""
        for kind in ("openbox", "no manager"):
            managed = kind == "openbox"
            with tempfile.TemporaryDirectory() as work, Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb, \
                    Manager(xvfb, kind):
                before = screenshot(xvfb)
                with wallpaper(xvfb) as toy:
                    started = start_wallpaper(self, kind, toy, xvfb, managed)
                    if started is None:
                        continue
                    saver, parts = started
                    for name, area in (("LEFT", LEFT), ("RIGHT", RIGHT)):
                        wait_whole_scene(self, f"{kind}: {name}", xvfb, area,
                                         reference(OPTS.headless, area[2], area[3], work, Q))
                    self.check(f"{kind}: nothing is drawn in the strip that no monitor shows",
                               crop(screenshot(xvfb), *STRIP).rgb == crop(before, *STRIP).rgb)
                    windows = saver_windows(xvfb)
                    wanted = [LEFT, RIGHT] if managed else []
                    self.check(f"{kind}: {'a window over each monitor' if managed else 'no window is made'}",
                               sorted(windows.values()) == wanted, f"windows {windows}")
                    second = subprocess.run(["timeout", "20", OPTS.binary, "--wallpaper"], env=xvfb.env(),
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    self.check(f"{kind}: a second --wallpaper ends by itself with exit code 0 and its one line",
                               second.returncode == 0 and second.stderr.splitlines() == [ALREADY],
                               f"exit code {second.returncode}, standard error {second.stderr!r}")
                    self.check(f"{kind}: ... and the first goes on with its two parts",
                               toy.alive() and sorted(saver.parts()) == sorted(parts), toy.describe())
                    first = saver.first()
                    ends_all(self, f"{kind}: SIGTERM to the first process", saver, [first, *parts],
                             lambda: os.kill(first, signal.SIGTERM))

    def test_desktop_windows(self):
        """Under openbox: the desktop window's hints and empty input shape, the pointer passing it
        by, under a window mapped after it, and still shown on the next desktop."""
        with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb, WindowManager(xvfb), wallpaper(xvfb) as toy:
            started = start_wallpaper(self, "openbox", toy, xvfb, True)
            if started is None:
                return
            saver, parts = started
            windows = saver_windows(xvfb)
            with DesktopClient(xvfb, 300, 200, 600, 400) as front:
                for window, area in sorted(windows.items(), key=lambda item: item[1]):
                    tag = f"the window at {area}"
                    self.check(f"{tag}: of type _NET_WM_WINDOW_TYPE_DESKTOP",
                               prop(xvfb, window, "_NET_WM_WINDOW_TYPE") == "_NET_WM_WINDOW_TYPE_DESKTOP",
                               prop(xvfb, window, "_NET_WM_WINDOW_TYPE"))
                    state = prop(xvfb, window, "_NET_WM_STATE").replace(",", " ").split()
                    self.check(f"{tag}: below, skipped by taskbars and pagers",
                               {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR",
                                "_NET_WM_STATE_SKIP_PAGER"} <= set(state), f"{state}")
                    desktop = prop(xvfb, window, "_NET_WM_DESKTOP")
                    self.check(f"{tag}: on every desktop", desktop == str(EVERY_DESKTOP), desktop)
                    self.check(f"{tag}: never takes the focus (input hint False)", takes_input(xvfb, window) is False)
                    self.check(f"{tag}: an input shape of no rectangle", front.input_rectangles(hex(int(window))) == 0)
                # The pointer over each window: the server would find it in our window, the frame's
                # topmost child, where the window took input, as it finds it in the window in front.
                for window, area in sorted(windows.items(), key=lambda item: item[1]):
                    frame = parent(xvfb, hex(int(window)))
                    run(["xdotool", "mousemove", str(area[0] + area[2] - 100), str(area[3] - 100)], env=xvfb.env())
                    under = front.ask(f"pointer {frame}").split()[1]
                    self.check(f"the window at {area}: the pointer's events pass it by",
                               int(under, 16) != int(window), f"the pointer is in {under} of its frame {frame}")
                front_area = geometry(xvfb, front.id)
                run(["xdotool", "mousemove", str(front_area[0] + 50), str(front_area[1] + 50)], env=xvfb.env())
                under = front.ask(f"pointer {parent(xvfb, front.id)}").split()[1]
                self.check("... as the window in front does not: the pointer over it is in it",
                           int(under, 16) == int(front.id, 16), f"the pointer is in {under}")
                blue_pixels = b"\x00\x00\xff" * front_area[2] * front_area[3]
                blue, _ = poll_until(lambda: crop(screenshot(xvfb), *front_area).rgb == blue_pixels,
                                     bool, START_SECONDS)
                self.check("a window mapped after the wallpaper shows over it", blue)
                ours = {int(w) for w in windows}
                order = stacking(xvfb)
                self.check("... and is stacked above both wallpaper windows",
                           int(front.id, 16) in order and ours <= set(order)
                           and max(order.index(w) for w in ours) < order.index(int(front.id, 16)), f"{order}")
                self.check("... while the wallpaper goes on around it", moving(LEFT, xvfb, START_SECONDS))
                still_shown, _ = poll_until(
                    lambda: crop(screenshot(xvfb), *front_area).rgb == blue_pixels, lambda ok: not ok,
                    OBSERVE_SECONDS)
                self.check("... and never rises over it", not still_shown)
                self.check("the wallpaper is on the first desktop", prop(xvfb, "-root", "_NET_CURRENT_DESKTOP") == "0")
                run(["xdotool", "mousemove", "2500", "500", "click", "1"], env=xvfb.env())
                still_runs(self, "a click on the wallpaper ends nothing", toy)
                run(["xdotool", "key", "ctrl+alt+Right"], env=xvfb.env())
                went, now = poll_until(lambda: prop(xvfb, "-root", "_NET_CURRENT_DESKTOP"), lambda d: d == "1",
                                       START_SECONDS)
                self.check("openbox goes to the next desktop", went, f"current desktop {now}")
                gone, _ = poll_until(lambda: crop(screenshot(xvfb), *front_area).rgb != blue_pixels,
                                     bool, START_SECONDS)
                self.check("... where the window of the first desktop is not shown", gone)
                self.check("... and the wallpaper goes on, on both monitors",
                           moving(LEFT, xvfb, START_SECONDS) and moving(RIGHT, xvfb, START_SECONDS))
                ends_all(self, "openbox: SIGTERM", saver, [saver.first(), *parts],
                         lambda: os.kill(saver.first(), signal.SIGTERM))

    def test_paused_while_covered(self):
        """Under openbox: RIGHT's picture stands still while a full-screen or maximised window
        covers RIGHT (LEFT's goes on), and moves again once that window is back to normal, on
        another desktop, minimised or gone; a window maximised only vertically does not pause it."""
        cases = [("full screen", "fullscreen", True), ("maximised", "maximize", True),
                 ("maximised vertically only", "maximize-vert", False)]
        with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb, WindowManager(xvfb), wallpaper(xvfb) as toy:
            if start_wallpaper(self, "openbox", toy, xvfb, True) is None:
                return
            with DesktopClient(xvfb, 2000, 150, 900, 700) as front:
                # Its shape leaves the wallpaper visible, so that it hides the monitor only as the
                # window manager tells of it, not to the eye nor to the server's visibility.
                front.ask("hole")
                for tag, state, pauses in cases:
                    front.ask(f"{state} on")
                    self.check_paused(f"{tag}", xvfb, pauses)
                    front.ask(f"{state} off")
                    self.check(f"{tag} no more: RIGHT's picture moves", moving(RIGHT_INSIDE, xvfb, START_SECONDS))
                front.ask("fullscreen on")
                self.check_paused("full screen again", xvfb, True)
                # The wallpaper is on every desktop; the full-screen window on the first only.
                for keys, desktop, pauses in (("ctrl+alt+Right", "1", False), ("ctrl+alt+Left", "0", True)):
                    run(["xdotool", "key", keys], env=xvfb.env())
                    went, now = poll_until(lambda: prop(xvfb, "-root", "_NET_CURRENT_DESKTOP"),
                                           lambda d: d == desktop, START_SECONDS)
                    self.check(f"openbox shows desktop {desktop}", went, f"current desktop {now}")
                    self.check_paused(f"the full-screen window's desktop {'hidden' if desktop == '1' else 'shown'}",
                                      xvfb, pauses)
                front.ask("iconify")
                self.check_paused("the full-screen window minimised", xvfb, False)
                front.ask("map")
                self.check_paused("the full-screen window shown again", xvfb, True)
                front.ask("unmap")
                self.check("that window gone: RIGHT's picture moves", moving(RIGHT_INSIDE, xvfb, START_SECONDS))
            still_runs(self, "the wallpaper still runs", toy)

    def test_root_form_paused_while_covered(self):
        """No manager, but a client list on the root (as a manager without desktop windows keeps
        one): the root form's RIGHT stands still while a listed window is full screen over it."""
        with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb, wallpaper(xvfb) as toy:
            if start_wallpaper(self, "no manager", toy, xvfb, False) is None:
                return
            with DesktopClient(xvfb, RIGHT[0], RIGHT[1], RIGHT[2], RIGHT[3]) as front:
                front.ask("hole")
                run(["xprop", "-id", front.id, "-f", "_NET_WM_STATE", "32a", "-set", "_NET_WM_STATE",
                     "_NET_WM_STATE_FULLSCREEN"], env=xvfb.env())
                self.check("a listed full-screen window only to be: RIGHT still moves",
                           moving(RIGHT_INSIDE, xvfb, START_SECONDS))
                run(["xprop", "-root", "-f", "_NET_CLIENT_LIST", "32x", "-set", "_NET_CLIENT_LIST", front.id],
                    env=xvfb.env())
                self.check_paused("listed and full screen", xvfb, True)
                run(["xprop", "-id", front.id, "-remove", "_NET_WM_STATE"], env=xvfb.env())
                self.check("no longer full screen: RIGHT's picture moves", moving(RIGHT_INSIDE, xvfb, START_SECONDS))
            still_runs(self, "the wallpaper still runs", toy)

    def check_paused(self, tag, xvfb, pauses):
        if pauses:
            # Until the manager has made it so, RIGHT may still move: polled until it stands still.
            ok, seen = poll_until(lambda: stands_still(RIGHT_INSIDE, LEFT, xvfb), lambda s: s == (True, True),
                                  START_SECONDS, interval=0)
            self.check(f"{tag}: RIGHT's picture stands still while LEFT's moves", ok, f"(still, LEFT moved) {seen}")
        else:
            self.check(f"{tag}: RIGHT's picture goes on", moving(RIGHT_INSIDE, xvfb, START_SECONDS))

    def test_screen_saver_still_starts(self):
        """The server's screen-saver timer fires while the wallpaper runs, in either form."""
        for kind in ("openbox", "no manager"):
            with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb, Manager(xvfb, kind), wallpaper(xvfb) as toy:
                if start_wallpaper(self, kind, toy, xvfb, kind == "openbox") is None:
                    continue
                server = ServerSaver(xvfb.display)
                try:
                    server.set_timeout(2)
                    server.reset()
                    on, seen = wait_saver_on(server)
                    self.check(f"{kind}: the server's saver starts while the wallpaper runs", on,
                               f"state, idle ms {seen}")
                    self.check(f"{kind}: ... and the wallpaper still runs", toy.alive(), toy.describe())
                finally:
                    server.close()

    def test_part_whose_monitor_goes(self):
        """Per form, a part by hand (--wallpaper --part --monitor RIGHT) goes on through a screen
        change that leaves RIGHT, and ends with exit code 3 once RIGHT is gone."""
        for kind in ("openbox", "no manager"):
            with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb, Manager(xvfb, kind), \
                    wallpaper(xvfb, "--part", "--monitor", "RIGHT") as toy:
                shown, _ = poll_until(lambda: shows_felt(xvfb, [RIGHT]), bool, START_SECONDS)
                if not self.check(f"{kind}: RIGHT shows the felt", shown, toy.describe()):
                    continue
                if kind == "openbox":
                    ok, windows = wait_windows(xvfb, [RIGHT])
                    self.check(f"{kind}: one desktop window, over RIGHT", ok, f"windows {windows}")
                screen_changed(xvfb)
                still_runs(self, f"{kind}: a screen change that leaves RIGHT does not end it", toy, seconds=1.0)
                xvfb.delete_monitor("RIGHT")
                screen_changed(xvfb)
                code = toy.wait_exit(15)
                self.check(f"{kind}: RIGHT gone, it ends with exit code 3", code == 3, toy.describe())

    def test_group_part_whose_monitor_goes(self):
        """Per form, RIGHT's part ends alone when RIGHT goes, and a new one starts once it is back."""
        for kind in ("openbox", "no manager"):
            with Xvfb(*SCREEN, monitors=TWO_MONITORS) as xvfb, Manager(xvfb, kind), wallpaper(xvfb) as toy:
                started = start_wallpaper(self, kind, toy, xvfb, kind == "openbox")
                if started is None:
                    continue
                saver, parts = started
                first = saver.first()
                by_monitor = {}
                for pid in parts:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        args = f.read().decode().split("\0")
                    by_monitor[args[args.index("--monitor") + 1]] = pid
                xvfb.delete_monitor("RIGHT")
                screen_changed(xvfb)
                ended, _ = poll_until(lambda: alive(by_monitor["RIGHT"]), lambda up: not up, START_SECONDS)
                _, left = poll_until(saver.parts, lambda p: p == [by_monitor["LEFT"]], START_SECONDS)
                self.check(f"{kind}: RIGHT gone, its part alone ends",
                           ended and toy.alive() and saver.first() == first and left == [by_monitor["LEFT"]],
                           f"parts {left}; {toy.describe()}")
                xvfb.set_monitor(*TWO_MONITORS[1])
                screen_changed(xvfb)
                again = saver.wait_parts(2)
                self.check(f"{kind}: RIGHT back, a new part for it",
                           by_monitor["LEFT"] in again and by_monitor["RIGHT"] not in again and len(again) == 2,
                           f"parts {again}")
                shown, _ = poll_until(lambda: shows_felt(xvfb, [RIGHT]), bool, START_SECONDS)
                self.check(f"{kind}: ... which shows RIGHT", shown, toy.describe())
                ends_all(self, f"{kind}: SIGTERM after RIGHT came back", saver, [first, *again],
                         lambda: os.kill(first, signal.SIGTERM))


OPTS = None


def main():
    global OPTS
    OPTS, argv = harness.build_options(__doc__, binary="quorvelantix", headless="quorvelantix-headless",
                                       host_window="qv-x11-host-window", desktop_client="qv-x11-desktop-client")
    import x11_hack_test
    x11_hack_test.OPTS = OPTS
    harness.main(argv)


if __name__ == "__main__":
    main()

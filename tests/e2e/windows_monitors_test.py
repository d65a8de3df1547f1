#!/usr/bin/env python3
"""End-to-end checks of the Windows screen saver on a desktop of two monitors.

Platform: a Linux host with Wine (64-bit), Xvfb, xrandr, xdotool and ImageMagick. Relies on the
64-bit quorvelantix.exe (copied as quorvelantix.scr), qv-monitor-check.exe beside it
(tests/windows/) and the host's quorvelantix-headless (build/ by default), whose pictures at each
monitor's size are what each monitor must show. One Xvfb screen of 3200x1080 holds two RandR
monitors side by side: LEFT (1920x1080 at 0,0, the primary) and RIGHT (1280x1024 at 1920,0), so
that a strip of 1280x56 under RIGHT belongs to no monitor. Wine reports those two monitors only
when HKCU\\Software\\Wine\\X11 Driver UseXRandR is N, and reads that when its server starts: the
session switches between the two desktops by setting or removing it and starting Wine's server
afresh. Uses the Wine session of windows_wine_test.py (a fresh prefix, one server). Does not run
the 32-bit build (this host cannot execute 32-bit code).

Checks: qv-monitor-check.exe sees the two monitors, and its own cases of how /s shares monitors
out and of the command lines it gives hold; /s shows a window on each monitor, each with its own
world at that monitor's size (the balls and their shadows pixel for pixel as the headless program
draws them at that size), moving, and leaves the strip undrawn; the other monitor's process runs
with the first one's pace (the command line's, else the stored one, else the saver's own) and
group; a pointer move on either monitor and a key end both
processes, the first with exit code 0, and each writes its own counts (QV_STATS_FILE with
".X,Y" for the other monitor's) as a run that ended by itself does, before the first process ends;
no process of the saver is left, nor when the first process is killed; a second /s while one runs ends at once with exit code 0; a
monitor's process whose group does not run, or is not this program's, ends at once with exit code
2; with one monitor reported, /s covers the whole screen from one process as ever. Every wait
polls until what it waits for holds or a generous deadline passes.
"""

import argparse
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
import windows_wine_test as wine_suite  # noqa: E402
from windows_saver_test import stats_of, windows_path  # noqa: E402
from windows_wine_test import FELT, run, wait_for  # noqa: E402
from xvfb import read_display, xvfb_command  # noqa: E402

SCREEN_W, SCREEN_H = 3200, 1080
# (name as xrandr takes it, X, Y, width, height, millimetres across and down, output).
MONITORS = (("*LEFT", 0, 0, 1920, 1080, 508, 286, "screen"),
            ("RIGHT", 1920, 0, 1280, 1024, 338, 270, "none"))
LEFT = (0, 0, 1920, 1080)
RIGHT = (1920, 0, 1280, 1024)
STRIP = (1920, 1024, 1280, 56)
WHOLE = (0, 0, SCREEN_W, SCREEN_H)
# The top left corner of each monitor's world that holds the readout, whose font is the system's.
READOUT_AREA = (200, 120)
START_SECONDS = 60
END_SECONDS = 60
RED = (100, 255), (0, 60), (0, 60)


class Picture:
    """One rectangle of a screenshot: its colours outside the felt, apart from the readout corner,
    and whether both balls lie clear of the edges and of that corner."""

    def __init__(self, width, body, x, y, w, h, corner=READOUT_AREA):
        self.balls = collections.Counter()
        self.felt = 0
        self.red = set()
        self.clean = True
        felt_row = bytes(FELT) * w
        for row in range(h):
            start = 3 * ((y + row) * width + x)
            line = body[start:start + 3 * w]
            if line == felt_row:
                self.felt += w
                continue
            for i in range(0, len(line), 3):
                colour = tuple(line[i:i + 3])
                if colour == FELT:
                    self.felt += 1
                    continue
                column = i // 3
                if column < corner[0] and row < corner[1]:
                    continue
                self.balls[colour] += 1
                if all(lo <= v <= hi for v, (lo, hi) in zip(colour, RED)):
                    self.red.add((column, row))
                if column in (0, w - 1) or row in (0, h - 1):
                    self.clean = False
        self.area = w * h


def read_ppm(data):
    fields = data.split(maxsplit=4)
    if len(fields) < 5 or fields[0] != b"P6" or fields[3] != b"255":
        return None
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[len(data) - 3 * width * height:]


def reference(headless, w, h, scratch):
    """The colours of two whole balls and their shadows as the headless program draws them on a
    screen of w x h."""
    # On a wide screen the balls start low, their shadows over the bottom edge: later frames too.
    for seed, frames in ((seed, frames) for seed in range(1, 20) for frames in (3, 300)):
        path = os.path.join(scratch, f"ref-{w}x{h}-{seed}-{frames}.ppm")
        r = run([headless, "--screen", f"{w}x{h}", "--seed", str(seed), "--frames", str(frames),
                 "--window-ppm", path], 60)
        if r.returncode != 0:
            raise RuntimeError(f"{headless} failed: {r.stderr.decode(errors='replace')[-300:]}")
        with open(path, "rb") as f:
            width, _, body = read_ppm(f.read())
        seen = Picture(width, body, 0, 0, w, h)
        if seen.clean:
            return seen.balls
    raise RuntimeError("no headless frame with both balls clear of the edges")


def picture_problems(seen, ref):
    """What a monitor's picture lacks against the headless program's at that size."""
    out = []
    if seen.felt < 0.9 * seen.area:
        out.append(f"felt {seen.felt}/{seen.area}")
    if not seen.clean:
        out.append("a ball on an edge or the readout")
    differ = {c: (seen.balls.get(c, 0), n) for c, n in ref.items() if seen.balls.get(c, 0) != n}
    extra = {c: n for c, n in seen.balls.items() if c not in ref}
    if differ or extra:
        out.append(f"{len(differ)} colours differ in count (seen, headless) e.g. {list(differ.items())[:3]}; "
                   f"{len(extra)} not in the headless picture e.g. {list(extra.items())[:3]}")
    return out


class Session(wine_suite.Session):
    """The Wine session on the screen of two monitors; `split` is whether Wine reports them."""

    def __init__(self, limit):
        super().__init__(limit)
        self.split = False

    def start_xvfb(self):
        r, w = os.pipe()
        self.start(xvfb_command(f"{SCREEN_W}x{SCREEN_H}x24", w), pass_fds=(w,),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.display = read_display(r, 30)
        if self.display is None:
            return False
        self.env["DISPLAY"] = self.display
        for name, x, y, width, height, mm_w, mm_h, output in MONITORS:
            if run(["xrandr", "--setmonitor", name, f"{width}/{mm_w}x{height}/{mm_h}+{x}+{y}", output], 20,
                   env=self.env).returncode != 0:
                return False
        listed = lambda: "Monitors: 2" in run(["xrandr", "--listmonitors"], 20, env=self.env,  # noqa: E731
                                              text=True).stdout
        return bool(wait_for(listed, 30))

    def use_monitors(self, split):
        """Has Wine report the two monitors (split) or one of the whole screen; returns whether
        its server runs again with that setting."""
        if split == self.split:
            return True
        key = r"HKCU\Software\Wine\X11 Driver"
        args = ["reg", "add", key, "/v", "UseXRandR", "/t", "REG_SZ", "/d", "N", "/f"] if split \
            else ["reg", "delete", key, "/v", "UseXRandR", "/f"]
        code, _, _ = self.wine(args, 60)
        if code != 0:
            return False
        run(["wineserver", "-k"], 20, env=self.env)
        try:
            self.server.wait(30)
        except subprocess.TimeoutExpired:
            return False
        self.procs.remove(self.server)
        code, _, _ = self.start_wine()
        self.split = split
        return code == 0

    def raw_screenshot(self):
        r = run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"], 20)
        return read_ppm(r.stdout) if r.returncode == 0 else None

    def end_program(self, program, left):
        """Ends `program` (terminated, then waited for) and waits until `left()` lists none of its
        processes; what is left then goes with Wine's server, which is started again for the next
        scenario."""
        if program.poll() is None:
            program.terminate()
            try:
                program.wait(15)
            except subprocess.TimeoutExpired:
                pass
        if wait_for(lambda: not left(), 20):
            return
        run(["wineserver", "-k"], 20, env=self.env)
        if self.server.poll() is not None:
            self.procs.remove(self.server)
            self.start_wine()


ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ARGS = None


class Monitors(harness.TestCase):
    """One Xvfb of two monitors, one fresh Wine prefix and its server for every scenario."""

    session = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="qv-monitors-")
        try:
            cls.refs = {(w, h): reference(ARGS.headless, w, h, cls.scratch)
                        for w, h in ((LEFT[2], LEFT[3]), (RIGHT[2], RIGHT[3]), (SCREEN_W, SCREEN_H))}
            session = Session(ARGS.limit)
            cls.session = session
            if not session.start_xvfb():
                raise AssertionError("Xvfb with two monitors did not start")
            print("PASS Xvfb with two monitors started", flush=True)
            code, _, err = session.start_wine()
            if code != 0:
                raise AssertionError(f"a fresh Wine prefix did not initialise: wineboot exit {code}: {err[-400:]}")
            print("PASS a fresh Wine prefix initialised", flush=True)
            cls.scr = os.path.join(session.dir, "quorvelantix.scr")
            shutil.copyfile(ARGS.exe64, cls.scr)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.session is not None:
            cls.session.close()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        if harness.stopped():
            self.fail("stopped by SIGTERM")

    # ---- helpers --------------------------------------------------------------------------------

    def monitors(self, split):
        label = "two monitors" if split else "one monitor"
        return self.check(f"Wine set to report {label}", self.session.use_monitors(split))

    def xdotool(self, *args):
        return run(["xdotool", *args], 10, env=self.session.env).returncode == 0

    def windows(self):
        r = run(["xdotool", "search", "--onlyvisible", "--classname", "quorvelantix.scr"], 10,
                env=self.session.env, text=True)
        return r.stdout.split()

    def rectangles(self):
        out = []
        for window in self.windows():
            g = self.session.geometry(window)
            try:
                out.append(tuple(int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")))
            except (KeyError, ValueError):
                pass
        return sorted(out)

    def processes(self):
        """The command lines of this session's processes of the saver (Wine's processes of the
        .scr), by their Unix process id."""
        found = {}
        marker = os.path.basename(self.session.dir)
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    args = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
            except OSError:
                continue
            if args and marker in args[0] and args[0].replace("\\", "/").lower().endswith("/quorvelantix.scr"):
                found[int(entry)] = args
        return found

    def start(self, label, extra=(), expect=(LEFT, RIGHT)):
        """Starts /s with the stats files in a folder of its own and waits until its windows
        cover `expect`; returns (process, stats path) or (None, None) after ending it."""
        stats = os.path.join(tempfile.mkdtemp(dir=self.session.dir), "stats.txt")
        self.session.env["QV_STATS_FILE"] = windows_path(stats)
        program = self.session.start(["wine", self.scr, "/s", *extra], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        ended = lambda: program.poll() is not None  # noqa: E731
        placed = wait_for(lambda: self.rectangles() == sorted(expect), START_SECONDS, ended)
        if not self.check(f"{label}: a window on each monitor, exactly over it" if len(expect) > 1
                          else f"{label}: one window over the whole screen", placed,
                          f"windows {self.rectangles()}, exit {program.poll()}"):
            self.end(program)
            return None, None
        return program, stats

    def end(self, program):
        self.session.end_program(program, self.processes)

    def expect_end(self, label, program, stats, what, areas=(LEFT, RIGHT)):
        """The saver ends on `what` with exit code 0, every process of it having written its own
        counts, with no window and no process of it left."""
        start = time.monotonic()
        try:
            code = program.wait(END_SECONDS)
        except subprocess.TimeoutExpired:
            code = None
        print(f"{label}: the first process ended {time.monotonic() - start:.2f} s after {what}", flush=True)
        self.check(f"{label}: {what} ends the first process with exit code 0", code == 0, f"exit code {code}")
        files = [stats] + [f"{stats}.{x},{y}" for x, y, _, _ in areas if (x, y) != (0, 0)]
        written = {path: stats_of(path) for path in files}
        self.check(f"{label}: " + ("each of its processes" if len(files) > 1 else "its process") +
                   " ended its own run and wrote its counts before the first one ended", all(written.values()),
                   ", ".join(f"{os.path.basename(p)}: {s}" for p, s in written.items()))
        others = sorted(os.listdir(os.path.dirname(stats)))
        self.check(f"{label}: no other process wrote counts", others == sorted(os.path.basename(f) for f in files),
                   f"files {others}")
        gone = wait_for(lambda: not self.windows() and not self.processes(), 20)
        self.check(f"{label}: no window and no process of the saver is left", gone,
                   f"windows {self.windows()}, processes {list(self.processes().values())}")
        if code is None or not gone:
            self.end(program)

    def wait_pictures(self, label, areas, ended):
        """Waits until each area shows its own world as the headless program draws it at that
        size; returns the pictures of the screenshot where all of them did."""
        last = {}

        def good():
            raw = self.session.raw_screenshot()
            if raw is None:
                return None
            width, _, body = raw
            last["pictures"] = [Picture(width, body, *area) for area in areas]
            last["problems"] = [picture_problems(p, self.refs[(a[2], a[3])]) for p, a in zip(last["pictures"], areas)]
            last["strip"] = Picture(width, body, *STRIP, corner=(0, 0)) if len(areas) > 1 else None
            return last["pictures"] if not any(last["problems"]) else None

        pictures = wait_for(good, START_SECONDS, ended)
        for i, area in enumerate(areas):
            problems = "; ".join(last["problems"][i]) if "problems" in last else "no screenshot"
            self.check(f"{label}: the {area[2]}x{area[3]} monitor at {area[0]},{area[1]} shows the felt and both "
                       "balls with their shadows, pixel for pixel as the headless program draws them at that size",
                       pictures, problems)
        if last.get("strip") is not None:
            strip = last["strip"]
            self.check(f"{label}: the strip that no monitor shows stays undrawn: no felt, no ball",
                       strip.felt == 0 and not strip.red, f"felt {strip.felt}, red pixels {len(strip.red)}")
        return pictures

    def check_moving(self, label, areas, first, ended):
        def moved():
            raw = self.session.raw_screenshot()
            if raw is None:
                return None
            now = [Picture(raw[0], raw[2], *area) for area in areas]
            return [n.red and n.red != f.red for n, f in zip(now, first)]

        seen = [False] * len(areas)

        def all_moved():
            got = moved()
            if got:
                for i, m in enumerate(got):
                    seen[i] = seen[i] or m
            return all(seen)

        wait_for(all_moved, 30, ended)
        for area, m in zip(areas, seen):
            self.check(f"{label}: the balls move on the monitor at {area[0]},{area[1]}", m)

    def running(self, label, extra=()):
        """A two-monitor saver on screen with its pictures checked; (process, stats) or Nones."""
        self.xdotool("mousemove", "300", "300")
        program, stats = self.start(label, extra)
        if program is None:
            return None, None
        ended = lambda: program.poll() is not None  # noqa: E731
        first = self.wait_pictures(label, (LEFT, RIGHT), ended)
        if first:
            self.check_moving(label, (LEFT, RIGHT), first, ended)
        return program, stats

    # ---- scenarios ------------------------------------------------------------------------------

    def test_monitor_check(self):
        for split, listed in ((True, ["monitor 0,0,1920,1080 primary", "monitor 1920,0,1280,1024"]),
                              (False, ["monitor 0,0,3200,1080 primary"])):
            if not self.monitors(split):
                continue
            code, out, err = self.session.wine([ARGS.monitor_check], END_SECONDS)
            lines = out.replace("\r", "").splitlines()
            print("\n".join(lines), flush=True)
            self.check(f"qv-monitor-check.exe sees {listed}",
                       [line for line in lines if line.startswith("monitor ") and "check" not in line] == listed,
                       f"lines {lines}")
            self.check("qv-monitor-check.exe: the monitors' sharing and command lines hold",
                       code == 0 and "monitor check passed" in lines, f"exit {code}: {(out + err)[-400:]}")

    def test_both_monitors_and_a_pointer_move(self):
        if not self.monitors(True):
            return
        program, stats = self.running("/s, pointer")
        if program is None:
            return
        parts = [args for args in self.processes().values() if "--monitor" in args]
        # Nothing stored and none given: the first one's pace is the saver's own.
        self.check("/s, pointer: one more process of the saver, for the other monitor, at the first one's pace",
                   len(parts) == 1 and re.fullmatch(r"/s --monitor 1920,0,1280,1024 --group \d+ --steps-per-second 10000",
                                                    " ".join(parts[0][1:])),
                   f"processes {list(self.processes().values())}")
        self.check("/s, pointer: moved 40 pixels on the primary monitor", self.xdotool("mousemove", "340", "340"))
        self.expect_end("/s, pointer", program, stats, "a pointer move")

    def test_pointer_on_the_other_monitor(self):
        if not self.monitors(True):
            return
        label = "/s, pointer on the other monitor"
        self.xdotool("mousemove", "2500", "500")
        program, stats = self.start(label)
        if program is None:
            return
        ended = lambda: program.poll() is not None  # noqa: E731
        self.wait_pictures(label, (LEFT, RIGHT), ended)
        # The window there may first hear the pointer when it moves: it moves until the saver ends.
        spots = iter(((2540, 540), (2500, 500)) * 40)
        wait_for(lambda: self.xdotool("mousemove", *map(str, next(spots))) and False, 30, ended, interval=0.5)
        self.expect_end(label, program, stats, "a pointer move")

    def test_key_and_the_pace(self):
        if not self.monitors(True):
            return
        # What the registry holds as the saver's pace, the options of /s, and the pace of both.
        for stored, extra, pace in ((None, ["--steps-per-second", "20000"], 20000),
                                    (30000, [], 30000),
                                    (30000, ["--steps-per-second", "20000"], 20000)):
            label = " ".join(["/s", *extra]) + f", {stored!r} stored, key"
            if not self.check(f"{label}: {stored!r} stored", self.session.store_pace(stored)):
                continue
            program, stats = self.running(label, extra)
            if program is None:
                continue
            parts = [args for args in self.processes().values() if "--monitor" in args]
            self.check(f"{label}: the other monitor's process runs at the first one's pace, {pace}",
                       len(parts) == 1 and re.fullmatch(
                           rf"/s --monitor 1920,0,1280,1024 --group \d+ --steps-per-second {pace}",
                           " ".join(parts[0][1:])),
                       f"processes {list(self.processes().values())}")
            self.check(f"{label}: a key pressed", self.xdotool("key", "space"))
            self.expect_end(label, program, stats, "a key")
        self.session.store_pace(None)

    def test_one_saver_at_a_time(self):
        if not self.monitors(True):
            return
        label = "/s twice"
        self.xdotool("mousemove", "500", "500")
        program, stats = self.start(label)
        if program is None:
            return
        before = sorted(self.processes())
        code, _, _ = self.session.wine([self.scr, "/s"], END_SECONDS)
        self.check(f"{label}: the second one ends at once with exit code 0", code == 0, f"exit code {code}")
        self.check(f"{label}: the first one's two windows and processes run on",
                   self.rectangles() == [LEFT, RIGHT] and sorted(self.processes()) == before and program.poll() is None,
                   f"windows {self.rectangles()}, processes {list(self.processes().values())}, exit {program.poll()}")
        self.check(f"{label}: a key pressed", self.xdotool("key", "space"))
        self.expect_end(label, program, stats, "a key")

    def test_group_that_does_not_run(self):
        if not self.monitors(True):
            return
        label = "a monitor's process of no running group"
        self.xdotool("mousemove", "600", "600")
        program, stats = self.start(label)
        if program is None:
            return
        parts = [args for args in self.processes().values() if "--monitor" in args]
        group = parts[0][parts[0].index("--group") + 1] if len(parts) == 1 else None
        if self.check(f"{label}: the running saver's group read", group, f"processes {parts}"):
            before = sorted(self.processes())
            for command, what in (([self.scr, "/s", "--monitor", "0,0,640,480", "--group", "4294967295"],
                                   "a group that no process leads"),
                                  ([ARGS.exe64, "/s", "--monitor", "0,0,640,480", "--group", group],
                                   "the running saver's group, from another program's file")):
                code, _, _ = self.session.wine(command, END_SECONDS)
                self.check(f"{what}: exit code 2 at once, no window of its own", code == 2 and
                           self.rectangles() == [LEFT, RIGHT], f"exit code {code}, windows {self.rectangles()}")
            # Nothing that could end it may happen in the next seconds: a wait for a change that
            # must not come.
            changed = wait_for(lambda: program.poll() is not None or sorted(self.processes()) != before
                               or self.rectangles() != [LEFT, RIGHT], 5)
            self.check(f"{label}: the running saver goes on untouched", not changed,
                       f"processes {list(self.processes().values())}, windows {self.rectangles()}, "
                       f"exit {program.poll()}")
        self.check(f"{label}: a key pressed", self.xdotool("key", "space"))
        self.expect_end(label, program, stats, "a key")

    def test_first_process_killed(self):
        if not self.monitors(True):
            return
        label = "the first process killed"
        self.xdotool("mousemove", "700", "700")
        program, stats = self.start(label)
        if program is None:
            return
        first = [pid for pid, args in self.processes().items() if "--monitor" not in args]
        if self.check(f"{label}: the first process found", len(first) == 1, f"processes {self.processes()}"):
            os.kill(first[0], signal.SIGKILL)
            gone = wait_for(lambda: not self.windows() and not self.processes(), END_SECONDS)
            self.check(f"{label}: the other monitor's process ends with it, its window gone", gone,
                       f"windows {self.windows()}, processes {list(self.processes().values())}")
        self.end(program)

    def test_one_monitor(self):
        if not self.monitors(False):
            return
        label = "/s on one monitor"
        self.xdotool("mousemove", "300", "300")
        program, stats = self.start(label, expect=(WHOLE,))
        if program is None:
            return
        ended = lambda: program.poll() is not None  # noqa: E731
        first = self.wait_pictures(label, (WHOLE,), ended)
        if first:
            self.check_moving(label, (WHOLE,), first, ended)
        self.check(f"{label}: one process alone", len(self.processes()) == 1,
                   f"processes {list(self.processes().values())}")
        self.check(f"{label}: moved 40 pixels", self.xdotool("mousemove", "340", "340"))
        self.expect_end(label, program, stats, "a pointer move", areas=(WHOLE,))


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], add_help=False)
    parser.add_argument("--exe64", default=os.path.join(ROOT, "build-mingw64", "quorvelantix.exe"))
    parser.add_argument("--monitor-check", help="qv-monitor-check.exe (default: beside --exe64)")
    parser.add_argument("--headless", default=os.path.join(ROOT, "build", "quorvelantix-headless"))
    parser.add_argument("--limit", type=int, default=600, help="seconds any started process may live")
    ARGS, argv = harness.options(parser)
    ARGS.exe64 = os.path.abspath(ARGS.exe64)
    ARGS.monitor_check = os.path.abspath(ARGS.monitor_check or os.path.join(os.path.dirname(ARGS.exe64),
                                                                           "qv-monitor-check.exe"))

    harness.stop_on_sigterm()
    harness.main(argv)


if __name__ == "__main__":
    main()

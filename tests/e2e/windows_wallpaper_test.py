#!/usr/bin/env python3
"""End-to-end checks of the Windows wallpaper (quorvelantix.exe --wallpaper) on two monitors.

Platform: a Linux host with Wine (64-bit), Xvfb, xrandr and xdotool. Relies on the 64-bit
quorvelantix.exe, copied into the session's folder, and on two helpers beside it (tests/windows/):
qv-wallpaper-probe.exe (a window of its own, the top-level z-order, the icon's menu commands) and
qv-explorer-standin.exe (Explorer's desktop windows in the layout of Windows 10 or of Windows 11
24H2, since Wine has no Progman). Uses the Xvfb screen of two monitors and the Wine session of
windows_monitors_test.py (LEFT 1920x1080 at 0,0, the primary; RIGHT 1280x1024 at 1920,0). Does not
run the 32-bit build, and cannot show what only Windows has: Explorer itself, DWM, the lock screen,
the display going off, a full-screen Direct3D program, a click in the notification area (Wine has
no notification area here; the probe posts the menu's commands to the icon's window, as a click on
an item ends in).

Checks, each polling until what it checks holds or a generous deadline passes: without Progman, a
part per monitor, each a top-level window exactly over its monitor, never activated, without a
taskbar button and not top-most, under a window that was there before; raised, it goes back to the
bottom; a click on it ends nothing and activates nothing; a window maximised on one monitor pauses
that monitor's part (its steps stop while the other's go on) until it is restored; with the
stand-in Explorer, the windows are children of the right parent at their monitors' rectangles in
its client coordinates (in 24H2, layered and between SHELLDLL_DefView and the WorkerW), and after
the stand-in rebuilds the other layout and broadcasts TaskbarCreated, children of the new one; the
icon's Quit and WM_CLOSE end every process with exit code 0; Start at sign-in writes the Run value
(this program's quoted path, then --wallpaper) and removes it again; Pause and Resume hold and free
both parts; a second --wallpaper ends at once with exit code 0 and one line; bad command lines end
with exit code 2 and a line that names what is wrong. The parts run at the wallpaper's own pace
or the one given, never at the screen saver's stored one.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from windows_monitors_test import LEFT, RIGHT, Session  # noqa: E402
from windows_saver_test import stats_of, windows_path  # noqa: E402
from windows_wine_test import run, wait_for  # noqa: E402

START_SECONDS = 60
END_SECONDS = 60
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
RUN_VALUE = "quorvelantix"
# The icon's menu commands (src/platform/windows/tray_ids.h).
PAUSE, SIGN_IN, QUIT = 101, 102, 103
# Where the stand-in puts its desktop windows: the virtual screen's corner plus this.
STANDIN_OFFSET = (40, 30)
# Steps the other part must take while one is paused: half a second at the wallpaper's pace.
OTHER_STEPS = 5000
# The most steps a paused part may still take: the last picture's, due when the pause began.
PAUSED_SLACK = 1000


class Helper:
    """A console helper under Wine that answers one line per command on its standard output."""

    def __init__(self, session, exe):
        self.path = os.path.join(session.dir, f"{os.path.basename(exe)}-{len(session.procs)}.txt")
        out = open(self.path, "wb")
        self.process = session.start(["wine", exe], stdin=subprocess.PIPE, stdout=out,
                                     stderr=subprocess.DEVNULL)
        out.close()
        self.seen = 0

    def lines(self):
        with open(self.path, errors="replace") as f:
            return f.read().replace("\r", "").splitlines()

    def ask(self, command, prefix, seconds=START_SECONDS):
        """Sends a command; the first new line of the answer starting with `prefix`, or None."""
        try:
            self.process.stdin.write((command + "\n").encode())
            self.process.stdin.flush()
        except OSError:
            return None

        def answer():
            lines = self.lines()
            for i in range(self.seen, len(lines)):
                if lines[i].startswith(prefix):
                    self.seen = i + 1
                    return lines[i]
            return None
        return wait_for(answer, seconds, lambda: self.process.poll() is not None)

    def close(self):
        if self.process.poll() is None:
            self.ask("quit", "bye", 20)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.terminate()


def parse_order(line):
    """The probe's "order" answer: the windows top first (("probe",) or ("wallpaper", rect,
    flags)) and the foreground window's class."""
    words = (line or "").split()[1:]
    foreground = next((w.split("=", 1)[1] for w in words if w.startswith("foreground=")), None)
    windows = []
    for word in words:
        if word == "probe":
            windows.append(("probe",))
        elif word.startswith("wallpaper@"):
            rect, flags = word[len("wallpaper@"):].split(":")
            windows.append(("wallpaper", tuple(int(v) for v in rect.split(",")), flags))
    return windows, foreground


def parse_report(line):
    """The stand-in's "report" answer: the layout, and for Progman and the WorkerW their children
    top first as (class, rect, flags)."""
    fields = dict(w.split("=", 1) for w in (line or "").split()[2:] if "=" in w)

    def children(text):
        if not text or text == "-":
            return []
        out = []
        for entry in text.split("|"):
            name, rest = entry.split("@", 1)
            rect, *flags = rest.split(":")
            out.append((name, tuple(int(v) for v in rect.split(",")), "".join(flags)))
        return out
    words = (line or "").split()
    return (words[1] if len(words) > 1 else None), children(fields.get("progman")), children(fields.get("workerw"))


def covers(answer, area):
    """Whether the probe's "maximize X,Y,W,H zoomed=1" answer is a zoomed window over all of
    `area` (a maximised window's frame may stick out past its monitor)."""
    m = re.fullmatch(r"maximize (-?\d+),(-?\d+),(\d+),(\d+) zoomed=1", answer or "")
    if not m:
        return False
    x, y, w, h = map(int, m.groups())
    return x <= area[0] and y <= area[1] and x + w >= area[0] + area[2] and y + h >= area[1] + area[3]


def in_parent(area):
    """A monitor's rectangle in the client coordinates of the stand-in's desktop windows."""
    return (area[0] - STANDIN_OFFSET[0], area[1] - STANDIN_OFFSET[1], area[2], area[3])


def layout_problems(layout, report):
    """What the stand-in's report shows wrong for the wallpaper's windows in `layout`."""
    got, progman, workerw = parse_report(report)
    want = sorted((in_parent(LEFT), in_parent(RIGHT)))
    if got != layout:
        return [f"layout {got}"]
    out = []
    if layout == "win10":
        ours = sorted(rect for name, rect, flags in workerw if name == "Quorvelantix" and "H" not in flags)
        if ours != want:
            out.append(f"the WorkerW's children {workerw}")
        if any(name == "Quorvelantix" for name, _, _ in progman):
            out.append(f"Progman's children {progman}")
    else:
        names = [name for name, _, _ in progman]
        ours = sorted(rect for name, rect, flags in progman if name == "Quorvelantix" and "H" not in flags)
        if ours != want:
            out.append(f"Progman's children {progman}")
        if names[:1] != ["SHELLDLL_DefView"] or names[-1:] != ["WorkerW"] or \
                set(names[1:-1]) != {"Quorvelantix"}:
            out.append(f"not between SHELLDLL_DefView and the WorkerW: {names}")
        if not all("L" in flags for name, _, flags in progman if name == "Quorvelantix"):
            out.append(f"not layered: {progman}")
    return out


ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ARGS = None


class Wallpaper(harness.TestCase):
    """One Xvfb of two monitors, one fresh Wine prefix and its server for every scenario."""

    session = None

    @classmethod
    def setUpClass(cls):
        session = Session(ARGS.limit)
        cls.session = session
        try:
            if not session.start_xvfb():
                raise AssertionError("Xvfb with two monitors did not start")
            print("PASS Xvfb with two monitors started", flush=True)
            code, _, err = session.start_wine()
            if code != 0:
                raise AssertionError(f"a fresh Wine prefix did not initialise: wineboot exit {code}: {err[-400:]}")
            print("PASS a fresh Wine prefix initialised", flush=True)
            if not session.use_monitors(True):
                raise AssertionError("Wine did not report two monitors")
            print("PASS Wine reports two monitors", flush=True)
            cls.exe = os.path.join(session.dir, "quorvelantix.exe")
            shutil.copyfile(ARGS.exe64, cls.exe)
        except BaseException:
            session.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        if harness.stopped():
            self.fail("stopped by SIGTERM")
        self.helpers = []

    def tearDown(self):
        for helper in self.helpers:
            helper.close()

    # ---- helpers --------------------------------------------------------------------------------

    def helper(self, exe):
        helper = Helper(self.session, exe)
        self.helpers.append(helper)
        return helper

    def processes(self):
        """This session's processes of the wallpaper's program: command lines by process id."""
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
            if args and marker in args[0] and args[0].replace("\\", "/").lower().endswith("/quorvelantix.exe"):
                found[int(entry)] = args
        return found

    def parts(self):
        return {pid: " ".join(args[1:]) for pid, args in self.processes().items() if "--monitor" in args}

    def start(self, label, extra=(), pace=10000):
        """Starts --wallpaper with the counts in a folder of its own and waits until both parts
        run at `pace`; returns (process, stats path), or (None, None) after ending it."""
        stats = os.path.join(tempfile.mkdtemp(dir=self.session.dir), "stats.txt")
        self.session.env["QV_STATS_FILE"] = windows_path(stats)
        program = self.session.start(["wine", self.exe, "--wallpaper", *extra], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        ended = lambda: program.poll() is not None  # noqa: E731
        want = [rf"--wallpaper --monitor {x},{y},{w},{h} --group \d+ --steps-per-second {pace}"
                for x, y, w, h in (LEFT, RIGHT)]

        def running():
            lines = list(self.parts().values())
            return len(lines) == 2 and all(any(re.fullmatch(p, line) for line in lines) for p in want) and \
                all(self.counts(stats, area) for area in (LEFT, RIGHT))
        running = wait_for(running, START_SECONDS, ended)
        if not self.check(f"{label}: one part a monitor, at {pace} steps a second, each counting its steps",
                          running, f"parts {self.parts()}, exit {program.poll()}"):
            self.end(program)
            return None, None
        return program, stats

    @staticmethod
    def counts(stats, area):
        """A part's counts so far: its steps and whether it is held."""
        path = f"{stats}.{area[0]},{area[1]}"
        got = stats_of(path)
        if got is None:
            return None
        try:
            with open(path) as f:
                held = re.search(r"held (\d)", f.read())
        except OSError:
            return None
        return {"steps": got["steps"], "held": held.group(1) == "1" if held else None}

    def end(self, program):
        self.session.end_program(program, self.processes)

    def expect_end(self, label, program, what):
        try:
            code = program.wait(END_SECONDS)
        except subprocess.TimeoutExpired:
            code = None
        self.check(f"{label}: {what} ends the wallpaper with exit code 0", code == 0, f"exit code {code}")
        gone = wait_for(lambda: not self.processes(), 20)
        self.check(f"{label}: no process of the wallpaper is left", gone,
                   f"processes {list(self.processes().values())}")
        if code is None or not gone:
            self.end(program)

    def run_value(self):
        """The Run value's data, or None when there is none."""
        code, out, _ = self.session.wine(["reg", "query", RUN_KEY, "/v", RUN_VALUE], 60)
        if code != 0:
            return None
        m = re.search(rf"^\s+{RUN_VALUE}\s+REG_SZ\s+(.*?)\s*$", out.replace("\r", ""), re.M)
        return m.group(1) if m else f"unread: {out}"

    def wait_held(self, stats, held, label):
        """Waits until each part's counts say it is held as `held` (LEFT, RIGHT) says."""
        return self.check(label, wait_for(lambda: all(
            (c := self.counts(stats, area)) and c["held"] == h for area, h in zip((LEFT, RIGHT), held)), START_SECONDS),
            f"counts {[self.counts(stats, a) for a in (LEFT, RIGHT)]}")

    # ---- scenarios ------------------------------------------------------------------------------

    def test_without_explorer(self):
        label = "no Progman"
        probe = self.helper(ARGS.probe)
        placed = probe.ask("window 2000 100 400 300", "window")
        if not self.check(f"{label}: the probe's window made on the right monitor", placed == "window", placed):
            return
        program, stats = self.start(label)
        if program is None:
            return
        want = sorted((LEFT, RIGHT))

        def order_holds():
            windows, foreground = parse_order(probe.ask("order", "order"))
            rects = sorted(w[1] for w in windows if w[0] == "wallpaper")
            flags_ok = all(w[2] == "nt" for w in windows if w[0] == "wallpaper")
            probe_first = bool(windows) and windows[0] == ("probe",)
            return (rects == want and flags_ok and probe_first and foreground != "Quorvelantix", windows, foreground)

        last = {}

        def good():
            last["order"] = order_holds()
            return last["order"][0]
        self.check(f"{label}: a top-level window exactly over each monitor, not activated, no taskbar button, "
                   "not top-most, under the window that was there before", wait_for(good, START_SECONDS),
                   f"order {last.get('order')}")
        raised = probe.ask("raise", "raised")
        self.check(f"{label}: both wallpaper windows raised to the top by another program", raised == "raised 2", raised)
        self.check(f"{label}: raised, they go back under the probe's window", wait_for(good, START_SECONDS),
                   f"order {last.get('order')}")
        clicked = self.session.click(500, 500, 1) and self.session.click(2600, 900, 3)
        self.check(f"{label}: a left click on one and a right click on the other", clicked)
        before = self.counts(stats, LEFT)
        went_on = wait_for(lambda: (c := self.counts(stats, LEFT)) and before and
                           c["steps"] >= before["steps"] + OTHER_STEPS, START_SECONDS, lambda: program.poll() is not None)
        self.check(f"{label}: the clicks end nothing, the wallpaper takes its steps on",
                   went_on and program.poll() is None and len(self.parts()) == 2,
                   f"exit {program.poll()}, parts {self.parts()}")
        self.check(f"{label}: the clicks activate no wallpaper window, which stay under the probe's",
                   wait_for(good, START_SECONDS), f"order {last.get('order')}")

        maximised = probe.ask("maximize", "maximize")
        self.check(f"{label}: the probe's window maximised over the right monitor", covers(maximised, RIGHT), maximised)
        if self.wait_held(stats, (False, True), f"{label}: the right monitor's part pauses, the left one's does not"):
            paused = self.counts(stats, RIGHT)["steps"]
            left = self.counts(stats, LEFT)["steps"]
            moved = wait_for(lambda: (c := self.counts(stats, LEFT)) and c["steps"] >= left + OTHER_STEPS,
                             START_SECONDS)
            right_now = self.counts(stats, RIGHT)
            self.check(f"{label}: while the left part takes {OTHER_STEPS} steps, the paused one takes none "
                       f"(at most {PAUSED_SLACK} of the picture due as it paused)",
                       moved and right_now and right_now["held"] and right_now["steps"] - paused <= PAUSED_SLACK,
                       f"right {paused} -> {right_now}, left {left} -> {self.counts(stats, LEFT)}")
            restored = probe.ask("restore", "restore")
            self.check(f"{label}: the probe's window restored", (restored or "").endswith("zoomed=0"), restored)
            resumed = wait_for(lambda: (c := self.counts(stats, RIGHT)) and c["held"] is False and
                               c["steps"] >= right_now["steps"] + OTHER_STEPS, START_SECONDS)
            self.check(f"{label}: the right monitor's part resumes and takes its steps again", resumed,
                       f"right {self.counts(stats, RIGHT)}")
        posted = probe.ask(f"tray {QUIT}", "tray")
        self.check(f"{label}: Quit chosen in the icon's menu", posted == "tray posted", posted)
        self.expect_end(label, program, "Quit")

    def test_explorer_layouts(self):
        # The layout the stand-in starts with, the one it rebuilds, how the wallpaper is ended, and
        # the options it is started with and the pace they give.
        for first, second, how, extra, pace in (("win10", "24h2", "quit", (), 10000),
                                                ("24h2", "win10", "close", ("--steps-per-second", "20000"), 20000)):
            label = f"the stand-in Explorer, {first} then {second}"
            standin = self.helper(ARGS.standin)
            probe = self.helper(ARGS.probe)
            built = standin.ask(f"build {first}", "built")
            if not self.check(f"{label}: the {first} layout built", built == f"built {first}", built):
                continue
            program, _ = self.start(label, extra, pace)
            if program is None:
                continue
            last = {}

            def attached(layout):
                last["report"] = standin.ask("report", "report")
                return not layout_problems(layout, last["report"])
            self.check(f"{label}: each part a child of the {first} layout's parent at its monitor's rectangle",
                       wait_for(lambda: attached(first), START_SECONDS),
                       "; ".join(layout_problems(first, last.get("report"))) + f" ({last.get('report')})")
            lead = [pid for pid, args in self.processes().items() if "--monitor" not in args]
            rebuilt = standin.ask(f"build {second}", "built") == f"built {second}" and \
                standin.ask("broadcast", "broadcast") == "broadcast"
            self.check(f"{label}: the {second} layout built in its place, TaskbarCreated broadcast", rebuilt)
            self.check(f"{label}: the wallpaper attaches again, to the {second} layout",
                       wait_for(lambda: attached(second), START_SECONDS),
                       "; ".join(layout_problems(second, last.get("report"))) + f" ({last.get('report')})")
            self.check(f"{label}: the same first process runs on",
                       program.poll() is None and lead and lead[0] in self.processes(), f"exit {program.poll()}")
            if how == "quit":
                answer = probe.ask(f"tray {QUIT}", "tray")
                self.check(f"{label}: Quit chosen in the icon's menu", answer == "tray posted", answer)
                self.expect_end(label, program, "Quit")
            else:
                answer = probe.ask("close", "close")
                self.check(f"{label}: WM_CLOSE posted to the icon's window", answer == "close posted", answer)
                self.expect_end(label, program, "WM_CLOSE")
            standin.close()
            probe.close()

    def test_explorer_after_the_wallpaper_untold(self):
        """The wallpaper starts before Explorer's desktop is there (a sign-in's Run value, an
        Explorer that restarts), and no TaskbarCreated reaches it: each part finds the desktop's
        windows by itself once Explorer builds them."""
        label = "Explorer after the wallpaper, untold"
        standin = self.helper(ARGS.standin)
        program, _ = self.start(label)
        if program is None:
            return
        last = {}

        def report():
            last["report"] = standin.ask("report", "report")
            return last["report"] or ""

        self.check(f"{label}: without Explorer, each part a window of its own",
                   wait_for(lambda: report().split("toplevel=")[-1].split("|").count("Quorvelantix") == 2,
                            START_SECONDS), last.get("report"))
        built = standin.ask("build 24h2", "built")
        self.check(f"{label}: the 24h2 layout built, nothing broadcast", built == "built 24h2", built)
        self.check(f"{label}: each part attaches to it",
                   wait_for(lambda: not layout_problems("24h2", report()), START_SECONDS),
                   "; ".join(layout_problems("24h2", last.get("report"))) + f" ({last.get('report')})")
        probe = self.helper(ARGS.probe)
        answer = probe.ask("close", "close")
        self.check(f"{label}: WM_CLOSE posted to the icon's window", answer == "close posted", answer)
        self.expect_end(label, program, "WM_CLOSE")
        standin.close()
        probe.close()

    def test_menu_and_a_second_wallpaper(self):
        label = "the icon's menu"
        probe = self.helper(ARGS.probe)
        self.session.wine(["reg", "delete", RUN_KEY, "/v", RUN_VALUE, "/f"], 60)
        # The screen saver's stored pace is not the wallpaper's.
        self.check(f"{label}: 30000 stored as the screen saver's pace", self.session.store_pace(30000))
        program, stats = self.start(label)
        self.session.store_pace(None)
        if program is None:
            return
        before = sorted(self.processes())
        code, _, err = self.session.wine([self.exe, "--wallpaper"], END_SECONDS)
        lines = [line for line in err.replace("\r", "").splitlines() if line.strip()]
        self.check("a second --wallpaper ends at once with exit code 0 and says one runs",
                   code == 0 and lines == ["quorvelantix: a wallpaper already runs in this session"],
                   f"exit {code}, lines {lines}")
        self.check("a second --wallpaper: the first one's processes run on, none added",
                   sorted(self.processes()) == before and program.poll() is None,
                   f"processes {list(self.processes().values())}")
        want = f'"{windows_path(self.exe)}" --wallpaper'
        for state, check in ((True, lambda v: v == want), (False, lambda v: v is None)):
            answer = probe.ask(f"tray {SIGN_IN}", "tray")
            last = {}

            def value_holds():
                last["v"] = self.run_value()
                return check(last["v"])
            held = wait_for(value_holds, START_SECONDS)
            self.check(f"{label}: Start at sign-in " + ("writes the Run value, the program's quoted path and --wallpaper"
                                                        if state else "again removes the Run value"),
                       answer == "tray posted" and held, f"answer {answer}, value {last.get('v')!r}")
        for held, what in ((True, "Pause holds both parts"), (False, "Resume frees both parts")):
            answer = probe.ask(f"tray {PAUSE}", "tray")
            self.check(f"{label}: {'Pause' if held else 'Resume'} chosen", answer == "tray posted", answer)
            self.wait_held(stats, (held, held), f"{label}: {what}")
        answer = probe.ask(f"tray {QUIT}", "tray")
        self.check(f"{label}: Quit chosen", answer == "tray posted", answer)
        self.expect_end(label, program, "Quit")

    def test_one_monitor(self):
        """--monitor X,Y,W,H alone: a part for that monitor only, which ends as the rest do."""
        label = "--monitor RIGHT"
        probe = self.helper(ARGS.probe)
        rect = ",".join(str(v) for v in RIGHT)
        program = self.session.start(["wine", self.exe, "--wallpaper", "--monitor", rect],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        want = rf"--wallpaper --monitor {rect} --group \d+ --steps-per-second 10000"
        self.check(f"{label}: one part, RIGHT's",
                   wait_for(lambda: [re.fullmatch(want, line) is not None
                                     for line in self.parts().values() if "--group" in line] == [True],
                            START_SECONDS, lambda: program.poll() is not None),
                   f"parts {self.parts()}, exit {program.poll()}")
        answer = probe.ask("close", "close")
        self.check(f"{label}: WM_CLOSE posted to the icon's window", answer == "close posted", answer)
        self.expect_end(label, program, "WM_CLOSE")
        probe.close()

    def test_bad_command_lines(self):
        for args, names in ((["--wallpaper", "/s"], "/s"),
                            (["--wallpaper", "--steps-per-second", "5"], "--steps-per-second"),
                            (["--wallpaper", "--monitor", "0,0,640,480"], "no monitor is at 0,0,640,480"),
                            (["--wallpaper", "--monitor", "0,0,640,480", "--group", "4294967295"],
                             "no wallpaper of this program runs")):
            code, _, err = self.session.wine([self.exe, *args], END_SECONDS)
            lines = [line for line in err.replace("\r", "").splitlines() if line.strip()]
            self.check(f"{' '.join(args)}: exit code 2 at once, one line naming {names}",
                       code == 2 and len(lines) == 1 and lines[0].startswith("quorvelantix: ") and names in lines[0]
                       and not self.processes(), f"exit {code}, lines {lines}")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], add_help=False)
    parser.add_argument("--exe64", default=os.path.join(ROOT, "build-mingw64", "quorvelantix.exe"))
    parser.add_argument("--probe", help="qv-wallpaper-probe.exe (default: beside --exe64)")
    parser.add_argument("--standin", help="qv-explorer-standin.exe (default: beside --exe64)")
    parser.add_argument("--limit", type=int, default=600, help="seconds any started process may live")
    ARGS, argv = harness.options(parser)
    ARGS.exe64 = os.path.abspath(ARGS.exe64)
    here = os.path.dirname(ARGS.exe64)
    ARGS.probe = os.path.abspath(ARGS.probe or os.path.join(here, "qv-wallpaper-probe.exe"))
    ARGS.standin = os.path.abspath(ARGS.standin or os.path.join(here, "qv-explorer-standin.exe"))

    harness.stop_on_sigterm()
    harness.main(argv)


if __name__ == "__main__":
    main()

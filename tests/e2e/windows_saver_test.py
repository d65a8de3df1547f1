#!/usr/bin/env python3
"""End-to-end checks of the Windows program as a screen saver.

Platform: a Linux host with Wine (64-bit), Xvfb, xdotool and ImageMagick. Relies on the 64-bit
quorvelantix.exe, copied as quorvelantix.scr, and qv-preview-parent.exe (tests/windows/), which
stands in for the Screen Saver dialog: a window at a known place for /p and /c:, its handle on the
command line. Uses the Wine session of windows_wine_test.py: one Xvfb screen, a fresh prefix and
one Wine server for the whole run. Does not run the 32-bit build (this host cannot execute 32-bit
code) nor the normal toy (windows_wine_test.py does).

Checks: /s shows the toy full screen and ends with exit code 0 on a pointer move, a key and a
button; a second /s leaves the first alone; /p HWND and /p:HWND make a child window over the whole
client area of the given window, draw nothing outside it (and, with --preview-pixels, the felt and
both balls inside it: Wine 8.0 does not show a child window of another process's window), run on
through input, and end with exit code 0 when that window goes, while a saver can still start.
The settings: /c:HWND, /c, /c with a handle that is no window and the bare .scr show a dialog (read
back by qv-preview-parent.exe: its slider's range and position, its texts) that names the version,
is modal to the given window, starts at the stored pace (at 10,000 for none or a bad one: a REG_SZ,
0, 999999), whose slider moves with the keys that xdotool presses and the text beside it with
the slider, whose OK stores the slider's pace (read back with `wine reg query`) and whose Cancel
stores nothing, each ending with exit code 0; bad input ends with exit code 2, a bad
--steps-per-second too. The pace: qv-refresh-probe.exe (tests/windows/) finds WaitForRefresh
waiting about one refresh while its window is shown and saying hidden while it is minimised; /s
and the .exe with --steps-per-second take about that many steps a second at no more than about
60 refreshes a second, with a small part of the CPU that the normal run (unpaced, never waiting,
whatever is stored) burns; /s and /p take the stored pace, or 10,000 for a bad one, and
--steps-per-second wins over it; each run's counts come from the file
that QV_STATS_FILE names. Every wait polls until what it waits for holds or a generous deadline
passes.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
import windows_wine_test as wine_suite  # noqa: E402
from windows_wine_test import FELT, SCREEN_H, SCREEN_W, Shot, plane_mask, project_version, run, wait_for  # noqa: E402

# Where the stand-in for the Screen Saver dialog puts its window, and an odd size for its client
# area; the window's own colour, which the preview has to cover.
PARENT_X, PARENT_Y, PARENT_W, PARENT_H = 301, 207, 151, 113
PARENT_COLOUR = (0, 0, 255)
# A ball at that width is 24/640 of it across: about 6 pixels, some 20 of them red.
SMALL_BALL = 6
BIG_BALL = 200
START_SECONDS = 60
END_SECONDS = 60
# How long a run's CPU time is taken over, once it shows the toy: a measurement, not a wait.
MEASURE_SECONDS = 5
# The paced runs: the command, the name of the program's file (its window's class), what the
# registry holds as the saver's pace (None: nothing; an int a REG_DWORD, a str a REG_SZ), the pace
# the run takes, and how it is ended. The normal run goes first: the paced runs' CPU is weighed
# against its.
PACE_RUNS = (
    ("the normal run, 20000 stored", "exe", [], 20000, 0, "click"),
    ("/s", "scr", ["/s"], None, 10000, "key"),
    ("/s, 20000 stored", "scr", ["/s"], 20000, 20000, "key"),
    ("/s, a REG_SZ stored", "scr", ["/s"], "20000", 10000, "key"),
    ("/s, 0 stored", "scr", ["/s"], 0, 10000, "key"),
    ("/s, 999999 stored", "scr", ["/s"], 999999, 10000, "key"),
    ("/s --steps-per-second 3000, 20000 stored", "scr", ["/s", "--steps-per-second", "3000"], 20000, 3000, "key"),
    ("the .exe with --steps-per-second 2000", "exe", ["--steps-per-second", "2000"], None, 2000, "click"),
)


# The settings dialog (/c) in the stand-in's window: the label, the switch as the stand-in passes
# it ("/c:" with its window's handle; "/c:1" names no window; "none" is the bare .scr), what the
# registry holds first, where the slider starts, the keys pressed in the dialog, where the slider
# is then, the key that ends the dialog (Return is OK, Escape Cancel) and what the registry holds
# after.
SETTINGS_RUNS = (
    ("/c:HWND, nothing stored, Right three times, OK", "/c:", None, 10000, "Right Right Right", 13000,
     "Return", 13000),
    ("/c:HWND, 20000 stored, Home, Cancel", "/c:", 20000, 20000, "Home", 1000, "Escape", 20000),
    ("/c, a REG_SZ stored, End, OK", "/c", "20000", 10000, "End", 50000, "Return", 50000),
    ("the bare .scr, 0 stored, Page Down, Cancel", "none", 0, 10000, "Next", 15000, "Escape", 0),
    ("/c:1, no window, 999999 stored, Left, OK", "/c:1", 999999, 10000, "Left", 9000, "Return", 9000),
    ("/c:HWND, 1000 stored, Left, OK", "/c:", 1000, 1000, "Left", 1000, "Return", 1000),
)


class Region:
    """What a screenshot shows inside a rectangle of the screen and outside it."""

    def __init__(self, shot, x, y, w, h):
        inside = bytearray(shot.w * shot.h)
        for row in range(y, y + h):
            inside[row * shot.w + x:row * shot.w + x + w] = b"\x01" * w
        inside_mask = int.from_bytes(bytes(inside), "big")
        outside_mask = ((1 << (shot.w * shot.h)) - 1) & ~inside_mask
        r, g, b = shot.body[0::3], shot.body[1::3], shot.body[2::3]
        felt = plane_mask(r, FELT[0], FELT[0]) & plane_mask(g, FELT[1], FELT[1]) & plane_mask(b, FELT[2], FELT[2])
        parent = (plane_mask(r, *(PARENT_COLOUR[0],) * 2) & plane_mask(g, *(PARENT_COLOUR[1],) * 2)
                  & plane_mask(b, *(PARENT_COLOUR[2],) * 2))
        self.area = w * h
        self.felt_inside = bin(felt & inside_mask).count("1")
        self.felt_outside = bin(felt & outside_mask).count("1")
        self.parent_inside = bin(parent & inside_mask).count("1")
        self.red_inside = shot.components(shot.red_mask & inside_mask)
        self.red_outside = shot.components(shot.red_mask & outside_mask)

    def inside_problems(self):
        out = []
        if self.felt_inside < 0.8 * self.area:
            out.append(f"felt inside {self.felt_inside}/{self.area}")
        if self.parent_inside:
            out.append(f"{self.parent_inside} pixels of the parent's own colour inside")
        if len([s for s in self.red_inside if s >= SMALL_BALL]) != 2:
            out.append(f"red groups inside {self.red_inside[:5]}")
        return out

    def outside_problems(self):
        out = []
        if self.felt_outside:
            out.append(f"{self.felt_outside} felt pixels outside")
        if self.red_outside:
            out.append(f"red groups outside {self.red_outside[:5]}")
        return out


def full_screen_problems(shot):
    out = []
    if (shot.w, shot.h) != (SCREEN_W, SCREEN_H):
        out.append(f"screen {shot.w}x{shot.h}")
    if shot.felt < 0.9 * shot.w * shot.h:
        out.append(f"felt {shot.felt}/{shot.w * shot.h}")
    if len([s for s in shot.red_balls if s >= BIG_BALL]) != 2:
        out.append(f"red groups {shot.red_balls[:5]}")
    return out


def parse_box(line):
    """A report of qv-preview-parent.exe about the settings box: "box N none parent=STATE" or
    "box N owner=WHOSE parent=STATE slider=MIN,MAX,POS texts=TEXT|TEXT|"."""
    words = line.split(" texts=", 1)
    fields = dict(word.split("=", 1) for word in words[0].split()[2:] if "=" in word)
    if line.split()[2:3] == ["none"]:
        return {"none": True, "parent": fields.get("parent")}
    slider = fields.get("slider", "-")
    return {"owner": fields.get("owner"), "parent": fields.get("parent"),
            "slider": tuple(int(v) for v in slider.split(",")) if slider != "-" else None,
            "texts": words[1].split("|")[:-1] if len(words) > 1 else []}


def stats_of(path):
    """The counts that the program writes to QV_STATS_FILE at its end, or None."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return None
    fields = dict(part.strip().split(" ", 1) for part in text.strip().split(",") if " " in part.strip())
    try:
        return {"steps": int(fields["steps"]), "refreshes": int(fields["refreshes"]),
                "seconds": float(fields["seconds"])}
    except (KeyError, ValueError):
        return None


def cpu_seconds(root_pid, program):
    """utime + stime of the Wine process that runs `program` (its first argument is the program's
    path), among the descendants of root_pid; None when there is none."""
    todo, found = [root_pid], None
    while todo:
        pid = todo.pop()
        todo += wine_suite.child_pids(pid)
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                first = f.read().split(b"\0", 1)[0].decode(errors="replace")
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if first.replace("\\", "/").lower().endswith("/" + program.lower()):
            found = (found or 0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return found


def windows_path(path):
    """The path as Windows programs under Wine see it: Wine's Z: drive is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ARGS = None


class ScreenSaver(harness.TestCase):
    """One Xvfb, one fresh Wine prefix and its server for every scenario."""

    session = None
    # The settings box reports asked for so far: each answer names its request.
    reports = 0

    @classmethod
    def setUpClass(cls):
        cls.session = wine_suite.started_session(ARGS.limit)
        try:
            # The Screen Saver dialog starts the file by this name; the program sees it.
            cls.scr = os.path.join(cls.session.dir, "quorvelantix.scr")
            shutil.copyfile(ARGS.exe64, cls.scr)
        except BaseException:
            cls.session.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        if harness.stopped():
            self.fail("stopped by SIGTERM")

    # ---- helpers --------------------------------------------------------------------------------

    def saver_windows(self, classname="quorvelantix.scr"):
        r = run(["xdotool", "search", "--onlyvisible", "--classname", classname], 10,
                env=self.session.env, text=True)
        return r.stdout.split()

    def boxes(self):
        """Visible windows titled quorvelantix: the settings box (the toy's own have no title)."""
        r = run(["xdotool", "search", "--onlyvisible", "--name", "^quorvelantix$"], 10,
                env=self.session.env, text=True)
        return r.stdout.split()

    def xdotool(self, *args):
        return run(["xdotool", *args], 10, env=self.session.env).returncode == 0

    def wait_exit(self, process, seconds=END_SECONDS):
        try:
            return process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def start_saver(self, label, command=None):
        """Starts the .scr with /s (or the command given) and waits until it shows the toy over
        the whole screen; returns the process, or None when it did not get that far (after ending
        it)."""
        command = command or [self.scr, "/s"]
        classname = os.path.basename(command[0])
        program = self.session.start(["wine", *command], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        ended = lambda: program.poll() is not None  # noqa: E731
        windows = wait_for(lambda: self.saver_windows(classname), START_SECONDS, ended)
        if not self.check(f"{label}: the saver's window appears", windows, f"exit {program.poll()}"):
            self.end(program)
            return None
        geometry = self.session.geometry(windows[0])
        self.check(f"{label}: the window covers the whole screen",
                   (geometry.get("X"), geometry.get("Y"), geometry.get("WIDTH"), geometry.get("HEIGHT"))
                   == ("0", "0", str(SCREEN_W), str(SCREEN_H)), str(geometry))
        last = {}

        def good_shot():
            last["shot"] = self.session.screenshot()
            return last["shot"] if last["shot"] is not None and not full_screen_problems(last["shot"]) else None

        shot = wait_for(good_shot, START_SECONDS, ended)
        detail = "no screenshot" if last.get("shot") is None else "; ".join(full_screen_problems(last["shot"]))
        self.check(f"{label}: the felt with two red balls", shot, detail)
        if shot is not None:
            # Still running while the balls move: nothing but the input it is given ends it.
            moved = wait_for(lambda: (s := self.session.screenshot()) is not None and s.red_mask
                             and s.red_mask != shot.red_mask, 30, ended)
            self.check(f"{label}: the balls move, and the saver runs on without input",
                       moved and program.poll() is None, f"exit {program.poll()}")
        return program

    def end(self, program, classname="quorvelantix.scr"):
        if program.poll() is None:
            program.terminate()
            self.wait_exit(program, 15)
            # A Wine program's process lives in the Wine server's world; make sure it is gone.
            wait_for(lambda: not self.saver_windows(classname), 20)

    def expect_end(self, label, program, what, classname="quorvelantix.scr"):
        code = self.wait_exit(program)
        self.check(f"{label}: {what} ends the saver with exit code 0", code == 0, f"exit code {code}")
        gone = wait_for(lambda: not self.saver_windows(classname), 20)
        self.check(f"{label}: its window is gone", gone, f"windows {self.saver_windows(classname)}")
        if code is None:
            self.end(program, classname)

    def start_parent(self, switch, width=PARENT_W, height=PARENT_H):
        """Starts qv-preview-parent.exe with the .scr and the switch; returns the process and the
        file its output goes to."""
        out_path = os.path.join(self.session.dir, f"parent-{time.monotonic_ns()}.txt")
        out = open(out_path, "wb")
        process = self.session.start(
            ["wine", ARGS.preview_parent, windows_path(self.scr), switch, str(PARENT_X), str(PARENT_Y),
             str(width), str(height)], stdin=subprocess.PIPE, stdout=out, stderr=subprocess.DEVNULL)
        out.close()
        return process, out_path

    @staticmethod
    def output(path):
        with open(path, errors="replace") as f:
            return f.read().replace("\r", "")

    def wait_line(self, path, process, prefix, seconds=START_SECONDS):
        """The first line of the helper's output that starts with `prefix`, once it is written."""
        def line():
            for text in self.output(path).splitlines():
                if text.startswith(prefix):
                    return text
            return None
        return wait_for(line, seconds, lambda: process.poll() is not None) or line()

    def close_parent(self, process):
        try:
            process.stdin.write(b"close\n")
            process.stdin.flush()
            return True
        except OSError:
            return False

    def dismiss(self, label, box):
        """Presses Return in the box, as a person at the Screen Saver dialog would."""
        return self.check(f"{label}: Return pressed in the box",
                          self.xdotool("windowfocus", "--sync", box) and self.xdotool("key", "Return"))

    # ---- scenarios ------------------------------------------------------------------------------

    def test_saver_ends_on_pointer_move(self):
        self.xdotool("mousemove", "200", "200")
        program = self.start_saver("/s, pointer")
        if program is None:
            return
        self.check("/s, pointer: moved 40 pixels", self.xdotool("mousemove", "240", "240"))
        self.expect_end("/s, pointer", program, "a pointer move")

    def test_saver_ends_on_key(self):
        self.xdotool("mousemove", "300", "300")
        program = self.start_saver("/s, key")
        if program is None:
            return
        self.check("/s, key: a key pressed", self.xdotool("key", "space"))
        self.expect_end("/s, key", program, "a key")

    def test_saver_ends_on_button(self):
        self.xdotool("mousemove", "400", "400")
        program = self.start_saver("/s, button")
        if program is None:
            return
        # The right button, where the pointer is: in the normal run it would not end the toy.
        self.check("/s, button: the right button clicked", self.xdotool("click", "3"))
        self.expect_end("/s, button", program, "a click")

    def test_one_saver_at_a_time(self):
        self.xdotool("mousemove", "500", "500")
        program = self.start_saver("/s twice")
        if program is None:
            return
        code, _, _ = self.session.wine([self.scr, "/s"], END_SECONDS)
        self.check("/s twice: the second one ends at once with exit code 0", code == 0, f"exit code {code}")
        self.check("/s twice: one saver window, the first one's still running",
                   len(self.saver_windows()) == 1 and program.poll() is None,
                   f"windows {self.saver_windows()}, first exit {program.poll()}")
        self.check("/s twice: a key pressed", self.xdotool("key", "space"))
        self.expect_end("/s twice", program, "a key")

    def test_preview(self):
        for switch in ("/p", "/p:"):
            label = f"{switch}HWND" if switch.endswith(":") else f"{switch} HWND"
            self.xdotool("mousemove", "10", "10")
            parent, out_path = self.start_parent(switch)
            started = self.wait_line(out_path, parent, "started")
            if not self.check(f"{label}: the parent window made, the saver started", started,
                              f"exit {parent.poll()}: {self.output(out_path)[-300:]}"):
                self.end(parent)
                continue
            client = self.wait_line(out_path, parent, "parent")
            self.check(f"{label}: the parent's client area is {PARENT_W}x{PARENT_H}",
                       client and client.endswith(f"client {PARENT_W}x{PARENT_H}"), client)
            placed = self.wait_line(out_path, parent, "preview window")
            self.check(f"{label}: the preview is a visible child window over the whole client area",
                       placed == f"preview window {PARENT_W}x{PARENT_H} at 0,0", self.output(out_path)[-300:])
            last = {}

            def good_region():
                shot = self.session.screenshot()
                if shot is None:
                    return None
                last["region"] = Region(shot, PARENT_X, PARENT_Y, PARENT_W, PARENT_H)
                problems = last["region"].outside_problems()
                if ARGS.preview_pixels:
                    problems += last["region"].inside_problems()
                return last["region"] if not problems else None

            ended = lambda: parent.poll() is not None  # noqa: E731
            region = wait_for(good_region, START_SECONDS, ended)
            detail = "no screenshot" if "region" not in last else "; ".join(
                last["region"].outside_problems() + last["region"].inside_problems())
            self.check(f"{label}: no felt and no ball outside the client area", region, detail)
            if ARGS.preview_pixels:
                self.check(f"{label}: the felt and both balls cover the client area", region, detail)

            if switch == "/p":
                # The preview holds no lock: the saver itself starts beside it and ends as usual.
                self.xdotool("mousemove", "600", "600")
                program = self.start_saver(f"{label}, then /s")
                if program is not None:
                    self.check(f"{label}, then /s: a key pressed", self.xdotool("key", "space"))
                    self.expect_end(f"{label}, then /s", program, "a key")

            self.check(f"{label}: the preview runs on after the pointer moves and a key",
                       self.xdotool("mousemove", "700", "500") and self.xdotool("key", "space")
                       and not self.wait_line(out_path, parent, "child ended", 3))
            self.check(f"{label}: the parent closed", self.close_parent(parent))
            ended_line = self.wait_line(out_path, parent, "child exit", END_SECONDS)
            self.check(f"{label}: the saver ends with exit code 0 when its parent goes",
                       ended_line == "child exit 0", self.output(out_path)[-300:])
            code = self.wait_exit(parent)
            self.check(f"{label}: the parent program ends with exit code 0", code == 0, f"exit code {code}")
            self.end(parent)

    def box_report(self, process, out_path, want=lambda report: True, seconds=START_SECONDS):
        """Asks qv-preview-parent.exe how the settings box is until `want` holds for its answer or
        the time is up; returns the last answer ({"none": True, "parent": ...} while no box
        shows, else owner, parent, slider (min, max, position, or None) and texts), or None."""
        last = {}

        def ask():
            self.reports += 1
            try:
                process.stdin.write(f"report {self.reports}\n".encode())
                process.stdin.flush()
            except OSError:
                return None
            line = self.wait_line(out_path, process, f"box {self.reports} ", 20)
            if line is None:
                return None
            last["report"] = report = parse_box(line)
            return report if want(report) else None

        return wait_for(ask, seconds, lambda: process.poll() is not None) or last.get("report")

    def test_settings(self):
        version = ".".join(str(v) for v in project_version(ROOT))
        for label, switch, before, first, keys, after, ending, kept in SETTINGS_RUNS:
            self.xdotool("mousemove", "10", "10")
            if not self.check(f"{label}: {before!r} stored first", self.session.store_pace(before),
                              f"stored {self.session.stored_pace()!r}"):
                continue
            parent, out_path = self.start_parent(switch)
            shown = self.wait_line(out_path, parent, "box 0 ")
            report = parse_box(shown) if shown else None
            if not self.check(f"{label}: the settings dialog appears", report and not report.get("none"),
                              self.output(out_path)[-300:]):
                self.close_parent(parent)
                self.end(parent)
                continue
            self.check(f"{label}: a slider from 1000 to 50000 steps a second, at {first}",
                       report["slider"] == (1000, 50000, first), str(report))
            self.check(f"{label}: beside it \"{first} steps a second\", OK and Cancel, and the version",
                       f"{first} steps a second" in report["texts"] and {"OK", "Cancel"} <= set(report["texts"])
                       and any(f"quorvelantix {version}" in text for text in report["texts"]), str(report))
            if switch == "/c:":
                self.check(f"{label}: owned by the given window, which waits for it (disabled)",
                           report["owner"] == "parent" and report["parent"] == "disabled", str(report))
            boxes = wait_for(self.boxes, START_SECONDS, lambda: parent.poll() is not None)
            if self.check(f"{label}: the dialog's window found by its title, {keys} pressed in it",
                          boxes and self.xdotool("windowfocus", "--sync", boxes[0])
                          and self.xdotool("key", *keys.split()), f"windows {boxes}"):
                moved = self.box_report(parent, out_path, lambda r: r.get("slider") and r["slider"][2] == after)
                self.check(f"{label}: the slider at {after}, and the text beside it follows",
                           moved and moved["slider"][2] == after and f"{after} steps a second" in moved["texts"],
                           str(moved))
            self.check(f"{label}: {ending} pressed", self.xdotool("key", ending))
            line = self.wait_line(out_path, parent, "child exit", END_SECONDS)
            self.check(f"{label}: the dialog ends with exit code 0", line == "child exit 0",
                       self.output(out_path)[-300:])
            stored = self.session.stored_pace()
            self.check(f"{label}: the registry holds {kept!r}", stored == kept, f"stored {stored!r}")
            if switch == "/c:":
                self.check(f"{label}: the given window is enabled again",
                           self.wait_line(out_path, parent, "child ended") == "child ended, window open and enabled",
                           self.output(out_path)[-300:])
            self.close_parent(parent)
            self.wait_exit(parent, 30)
            self.end(parent)
        self.session.store_pace(None)

    def test_bad_input(self):
        cases = (
            (["/p", "1"], "/p with a handle that is no window"),
            (["/p:0"], "/p with handle 0"),
            (["/p"], "/p without a handle"),
            (["/x"], "an unknown switch"),
            (["/s", "5"], "/s with a handle"),
            (["hello"], "a word that is no switch"),
        )
        for args, what in cases:
            code, _, _ = self.session.wine([self.scr, *args], END_SECONDS)
            self.check(f"{what} ({' '.join(args)}): exit code 2, silently", code == 2 and not self.boxes(),
                       f"exit code {code}, boxes {self.boxes()}")
        code, _, _ = self.session.wine([ARGS.exe64, "/p", "1"], END_SECONDS)
        self.check("the .exe with /p 1: exit code 2 as well", code == 2, f"exit code {code}")
        code, _, _ = self.session.wine([self.scr, "/a"], END_SECONDS)
        self.check("/a: exit code 0 at once", code == 0, f"exit code {code}")

        # A settings request with a bad handle says what is wrong, then ends with exit code 2.
        self.bad_settings_request(["/c:abc"], "/c:abc")

        # A window with no client area has nothing to show a preview in.
        parent, out_path = self.start_parent("/p", 0, 0)
        line = self.wait_line(out_path, parent, "child exit", END_SECONDS)
        self.check("/p with a window of no area: exit code 2", line == "child exit 2", self.output(out_path)[-300:])
        self.close_parent(parent)
        self.wait_exit(parent, 30)
        self.end(parent)

    def test_refresh_probe(self):
        code, out, err = self.session.wine([ARGS.refresh_probe], END_SECONDS)
        print(out.replace("\r", ""), end="")
        self.check("WaitForRefresh: about one wait a refresh while shown, hidden while minimised, "
                   "shown again once restored", code == 0 and "refresh probe passed" in out,
                   f"exit {code}: {(out + err)[-400:]}")

    def test_pace(self):
        normal_cpu = None
        saved = dict(self.session.env)
        try:
            for label, kind, args, stored, rate, ending in PACE_RUNS:
                if not self.check(f"{label}: {stored!r} stored", self.session.store_pace(stored),
                                  f"stored {self.session.stored_pace()!r}"):
                    continue
                stats_path = os.path.join(self.session.dir, f"stats-{time.monotonic_ns()}.txt")
                self.session.env["QV_STATS_FILE"] = windows_path(stats_path)
                exe = self.scr if kind == "scr" else ARGS.exe64
                name = os.path.basename(exe)
                self.xdotool("mousemove", "100", "100")
                program = self.start_saver(label, [exe, *args])
                if program is None:
                    continue
                before, start = cpu_seconds(program.pid, name), time.monotonic()
                # The run goes on for the whole measurement, unless it ends on its own (a fault).
                wait_for(lambda: False, MEASURE_SECONDS, lambda: program.poll() is not None)
                after, spent = cpu_seconds(program.pid, name), time.monotonic() - start
                cpu = None if before is None or after is None else 100 * (after - before) / spent
                print(f"{label}: CPU {cpu if cpu is None else round(cpu, 1)} % of a core", flush=True)
                if ending == "key":
                    self.check(f"{label}: a key pressed", self.xdotool("key", "space"))
                else:
                    self.check(f"{label}: left click sent", self.session.click(SCREEN_W // 4, SCREEN_H // 4, 1))
                self.expect_end(label, program, "its input", name)
                stats = wait_for(lambda: stats_of(stats_path), 20)
                if not self.check(f"{label}: the run's counts written to QV_STATS_FILE", stats,
                                  f"file {stats_path}"):
                    continue
                steps_rate = stats["steps"] / stats["seconds"]
                refresh_rate = stats["refreshes"] / stats["seconds"]
                print(f"{label}: {stats}, {steps_rate:.0f} steps/s, {refresh_rate:.1f} refreshes/s", flush=True)
                if rate == 0:
                    normal_cpu = cpu
                    self.check(f"{label}: unpaced, it never waits for the display and runs far above "
                               "the saver's pace", stats["refreshes"] == 0 and steps_rate > 2 * 10000,
                               str(stats))
                    continue
                # The start-up's time is in the seconds: a few steps fewer a second than the pace.
                self.check(f"{label}: about {rate} steps a second", 0.8 * rate <= steps_rate <= 1.05 * rate,
                           f"{steps_rate:.0f} steps/s")
                self.check(f"{label}: 20 to 90 refreshes a second (Wine tells no rate: 60 Hz)",
                           20 <= refresh_rate <= 90, f"{refresh_rate:.1f} refreshes/s")
                self.check(f"{label}: CPU under a quarter of the normal run's",
                           cpu is not None and normal_cpu is not None and cpu < 0.25 * normal_cpu,
                           f"CPU {cpu} %, the normal run's {normal_cpu} %")
        finally:
            self.session.env = saved
            self.session.store_pace(None)

    def test_preview_pace(self):
        """/p runs at the stored pace as /s does."""
        label, rate = "/p HWND, 20000 stored", 20000
        saved = dict(self.session.env)
        try:
            if not self.check(f"{label}: 20000 stored", self.session.store_pace(rate)):
                return
            stats_path = os.path.join(self.session.dir, f"stats-{time.monotonic_ns()}.txt")
            self.session.env["QV_STATS_FILE"] = windows_path(stats_path)
            parent, out_path = self.start_parent("/p")
            placed = self.wait_line(out_path, parent, "preview window")
            if self.check(f"{label}: the preview's window in place", placed, self.output(out_path)[-300:]):
                # A measurement, not a wait: the preview runs on for it.
                wait_for(lambda: False, MEASURE_SECONDS, lambda: parent.poll() is not None)
            self.check(f"{label}: the parent closed", self.close_parent(parent))
            line = self.wait_line(out_path, parent, "child exit", END_SECONDS)
            self.check(f"{label}: the preview ends with exit code 0", line == "child exit 0",
                       self.output(out_path)[-300:])
            self.wait_exit(parent, 30)
            self.end(parent)
            stats = wait_for(lambda: stats_of(stats_path), 20)
            if self.check(f"{label}: the run's counts written to QV_STATS_FILE", stats, f"file {stats_path}"):
                steps_rate = stats["steps"] / stats["seconds"]
                print(f"{label}: {stats}, {steps_rate:.0f} steps/s", flush=True)
                self.check(f"{label}: about {rate} steps a second", 0.8 * rate <= steps_rate <= 1.05 * rate,
                           f"{steps_rate:.0f} steps/s")
        finally:
            self.session.env = saved
            self.session.store_pace(None)

    def bad_settings_request(self, args, label):
        """A settings request with bad input: a box says what is wrong, and once it is dismissed the
        program ends with exit code 2."""
        program = self.session.start(["wine", self.scr, *args], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        box = wait_for(self.boxes, START_SECONDS, lambda: program.poll() is not None)
        if self.check(f"{label}: a box tells what is wrong", box, f"exit {program.poll()}") \
                and self.dismiss(label, box[0]):
            code = self.wait_exit(program)
            self.check(f"{label}: exit code 2 once it is dismissed", code == 2, f"exit code {code}")
        self.end(program)

    def test_bad_pace(self):
        for command, what in (([ARGS.exe64, "--steps-per-second", "50"], "the .exe, 50 steps a second"),
                              ([ARGS.exe64, "--steps-per-second=abc"], "the .exe, a pace that is no number"),
                              ([ARGS.exe64, "--steps-per-second"], "the .exe, no pace after the option"),
                              ([self.scr, "/s", "--steps-per-second", "50"], "/s, 50 steps a second")):
            code, _, _ = self.session.wine(command, END_SECONDS)
            self.check(f"{what}: exit code 2, silently", code == 2 and not self.boxes(),
                       f"exit code {code}, boxes {self.boxes()}")
        # Only a settings request says what is wrong with it.
        self.bad_settings_request(["/c", "--steps-per-second", "50"], "/c, 50 steps a second")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], add_help=False)
    parser.add_argument("--exe64", default=os.path.join(ROOT, "build-mingw64", "quorvelantix.exe"))
    parser.add_argument("--preview-parent", default=os.path.join(ROOT, "build-mingw64", "qv-preview-parent.exe"))
    parser.add_argument("--refresh-probe", default=os.path.join(ROOT, "build-mingw64", "qv-refresh-probe.exe"))
    # Wine 8.0 gives a child window of another process's window no X drawable to draw on: the
    # preview's pictures never reach the screen there, though the window is in place. Where Wine
    # draws them (or on Windows), this checks the pictures in the client area as well.
    parser.add_argument("--preview-pixels", action="store_true",
                        help="also check the felt and the balls inside the preview's window")
    parser.add_argument("--limit", type=int, default=600, help="seconds any started process may live")
    ARGS, argv = harness.options(parser)

    harness.stop_on_sigterm()
    harness.main(argv)


if __name__ == "__main__":
    main()

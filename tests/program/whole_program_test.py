"""Whole-program tests: the real start-up, window procedure, simulation thread and shutdown, run
on the headless backend by the snapshot tool, one fresh process per run."""

import json
import math
import os
import resource
import shlex
import subprocess
import tempfile
import time
import unittest

TOOL = os.environ.get("QV_HEADLESS", os.path.join(os.path.dirname(__file__), "../../build/quorvelantix-headless"))
SANITIZED = bool(os.environ.get("QV_SANITIZE"))
# What runs the tool when it is built for another machine: "qemu-aarch64"
# for the arm64 build.
EMULATOR = shlex.split(os.environ.get("QV_EMULATOR", ""))
COMMAND = [*EMULATOR, TOOL]
TIMEOUT = 120 if SANITIZED or EMULATOR else 30


def run(*args, stdin=None, timeout=TIMEOUT):
    return subprocess.run([*COMMAND, *args], input=stdin, capture_output=True, text=True, timeout=timeout)


class Run:
    """One run of the program with its state dump, window picture and call trace."""

    def __init__(self, screen, *extra):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        self.state_path = os.path.join(d, "state.json")
        self.ppm_path = os.path.join(d, "window.ppm")
        self.trace_path = os.path.join(d, "trace.txt")
        self.result = run("--screen", screen, "--state-json", self.state_path, "--window-ppm", self.ppm_path,
                          "--trace", self.trace_path, *extra)
        self.state = None
        if self.result.returncode == 0:
            with open(self.state_path) as f:
                self.state = json.load(f)

    def trace(self):
        with open(self.trace_path) as f:
            return [(int(t), call) for t, call in (line.split() for line in f)]

    def pixels(self):
        with open(self.ppm_path, "rb") as f:
            data = f.read()
        parts = data.split(b"\n", 3)
        assert parts[0] == b"P6" and parts[2] == b"255"
        width, height = map(int, parts[1].split())
        body = parts[3]
        assert len(body) == width * height * 3
        return width, height, body


class StartupAndShutdownOrder(unittest.TestCase):
    def test_calls_come_in_the_order_of_startup_and_shutdown(self):
        r = Run("640x480", "--seed", "3", "--frames", "2")
        self.assertEqual(r.result.returncode, 0, r.result.stderr)
        trace = r.trace()
        main = [call for t, call in trace if t == 0]
        first = {}
        for i, (t, call) in enumerate(trace):
            first.setdefault(call, i)

        # The window exists, hidden, before the buffers; it is shown only after both exist.
        dibs = [i for i, (t, c) in enumerate(trace) if c == "CreateDIBSection"]
        self.assertEqual(len(dibs), 2)
        self.assertLess(first["CreateWindowExA"], dibs[0])
        self.assertLess(dibs[1], first["ShowWindow"])
        # The scene reset's copy, then the first picture, all before the thread starts.
        self.assertLess(first["ShowWindow"], first["BitBlt"])
        self.assertLess(first["GetDC"], first["CreateThread"])
        self.assertLess(first["CreateThread"], first["SetThreadPriority"])
        self.assertLess(first["SetThreadPriority"], first["GetMessageA"])

        # The shutdown: pause, wait for the thread, free the buffers, then the rest.
        tail = main[main.index("Sleep"):]
        self.assertEqual(tail[:2], ["Sleep", "WaitForSingleObject"])
        order = [c for c in tail if c in ("DeleteDC", "UnregisterClassA", "InvalidateRect", "PostQuitMessage")]
        self.assertEqual(order, ["DeleteDC", "DeleteDC", "UnregisterClassA", "InvalidateRect", "PostQuitMessage"])
        # Nothing of the simulation thread after the wait began.
        wait = next(i for i, (t, c) in enumerate(trace) if c == "WaitForSingleObject")
        self.assertFalse([c for t, c in trace[wait:] if t == 1])

    def test_every_device_context_is_given_back_on_its_own_thread(self):
        r = Run("800x600", "--seed", "1", "--frames", "5")
        self.assertEqual(r.result.returncode, 0, r.result.stderr)
        open_dcs = {}
        for t, call in r.trace():
            if call == "GetDC":
                open_dcs[t] = open_dcs.get(t, 0) + 1
                self.assertEqual(open_dcs[t], 1, "a second device context taken before the first went back")
            elif call == "ReleaseDC":
                open_dcs[t] -= 1
        self.assertEqual(set(open_dcs.values()), {0})
        # Per frame: present (GetDC, two copies, ReleaseDC), then the readout (two texts).
        sim = [c for t, c in r.trace() if t == 1 and c in ("GetDC", "BitBlt", "TextOutA", "ReleaseDC")]
        frame = ["GetDC", "BitBlt", "BitBlt", "ReleaseDC", "GetDC", "TextOutA", "TextOutA", "ReleaseDC"]
        self.assertEqual(sim, frame * 5)


class Frames(unittest.TestCase):
    def test_a_frame_every_eleventh_pass_with_the_readout_of_that_pass(self):
        for k in (1, 2, 7, 40):
            with self.subTest(frames=k):
                r = Run("1366x768", "--seed", "11", "--frames", str(k))
                self.assertEqual(r.result.returncode, 0, r.result.stderr)
                s = r.state
                self.assertEqual(s["steps"], 11 * k)
                self.assertEqual(s["frames"], k)
                self.assertEqual(s["exitCode"], 0)
                line1, line2 = s["readout"]
                # D swings about 100; cut to five characters, never rounded.
                self.assertEqual(len(line1), 5)
                self.assertLess(abs(float(line1) - 100.0), 0.2)
                # S from the velocities the rod left (the walls only flip their signs).
                speed = sum(math.hypot(float(b["VX"]), float(b["VY"])) for b in s["balls"])
                self.assertEqual(len(line2), 8)
                self.assertTrue(line2.startswith("0.0"))
                self.assertLessEqual(float(line2), speed + 1e-12)
                self.assertLess(speed - float(line2), 1e-6 + 1e-12)
                # The window shows frame k: PrevLeft/Top are the last squares drawn.
                for b in s["balls"]:
                    self.assertEqual((b["Left"], b["Top"]), (b["PrevLeft"], b["PrevTop"]))
                    self.assertEqual(b["Color"], [255, 0, 0])

    def test_runs_repeat_with_the_same_seed_and_differ_with_another(self):
        a = Run("640x480", "--seed", "77", "--frames", "30")
        b = Run("640x480", "--seed", "77", "--frames", "30")
        c = Run("640x480", "--seed", "78", "--frames", "30")
        self.assertEqual(a.state, b.state)
        self.assertEqual(a.pixels(), b.pixels())
        self.assertNotEqual(a.state["random"], c.state["random"])
        self.assertNotEqual(a.state["balls"], c.state["balls"])
        r = float(a.state["random"])
        self.assertTrue(0 <= r < 1)

    def test_the_window_shows_felt_balls_and_shadows(self):
        r = Run("640x480", "--seed", "5", "--frames", "3")
        width, height, body = r.pixels()
        self.assertEqual((width, height), (640, 480))
        colours = {}
        for i in range(0, len(body), 3):
            key = body[i:i + 3]
            colours[key] = colours.get(key, 0) + 1
        felt, shadow = bytes([2, 151, 57]), bytes([2, 125, 47])
        self.assertGreater(colours[felt], 0.98 * width * height)
        self.assertGreater(colours.get(shadow, 0), 2 * 100)
        self.assertIn(bytes([255, 149, 149]), colours)  # the highlight
        reds = sum(n for c, n in colours.items() if c[0] > 60 and c[1] == c[2] and c[1] < c[0])
        self.assertGreater(reds, 2 * 400)

    def test_a_comma_separator_reaches_the_readout(self):
        r = Run("640x480", "--seed", "2", "--frames", "2", "--separator", ",")
        line1, line2 = r.state["readout"]
        self.assertIn(",", line1)
        self.assertTrue(line2.startswith("0,0"))


class Input(unittest.TestCase):
    def start(self, *extra):
        return subprocess.Popen([*COMMAND, "--screen", "640x480", *extra], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_only_the_left_button_ends_the_program(self):
        p = self.start()
        try:
            p.stdin.write("right\nmiddle\nwheel\nkey\n")
            p.stdin.flush()
            time.sleep(1.0 if SANITIZED else 0.4)
            self.assertIsNone(p.poll(), "the program ended on input other than a left click")
            p.stdin.write("left\n")
            p.stdin.flush()
            self.assertEqual(p.wait(timeout=TIMEOUT), 0, p.stderr.read())
        finally:
            p.kill()

    def test_a_close_request_runs_the_same_shutdown(self):
        p = self.start()
        try:
            p.stdin.write("close\n")
            p.stdin.flush()
            self.assertEqual(p.wait(timeout=TIMEOUT), 0, p.stderr.read())
        finally:
            p.kill()

    def test_the_end_of_input_ends_the_run_as_a_close_request(self):
        with tempfile.TemporaryDirectory() as d:
            state = os.path.join(d, "state.json")
            r = subprocess.run([*COMMAND, "--screen", "640x480", "--state-json", state], stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=TIMEOUT)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(state) as f:
                self.assertEqual(json.load(f)["exitCode"], 0)

    def test_the_trace_reaches_its_file_while_the_program_runs(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "trace.txt")
            p = self.start("--trace", path)
            try:
                deadline = time.monotonic() + TIMEOUT
                while time.monotonic() < deadline and p.poll() is None:
                    if not os.path.exists(path):  # opened once the options are read
                        time.sleep(0.05)
                        continue
                    with open(path) as f:
                        if sum(1 for line in f if line.split() == ["1", "TextOutA"]) >= 20:
                            break
                    time.sleep(0.05)
                self.assertIsNone(p.poll(), "the program ended before its trace reached the file")
                p.stdin.write("left\n")
                p.stdin.flush()
                self.assertEqual(p.wait(timeout=TIMEOUT), 0, p.stderr.read())
                with open(path) as f:
                    calls = [line.split() for line in f]
                self.assertEqual(calls[0], ["0", "GetSystemMetrics"])
                # The whole run, up to the message loop's last call, which hears the quit, and
                # the display let go to its screen saver again.
                self.assertEqual(calls[-3:], [["0", "PostQuitMessage"], ["0", "GetMessageA"],
                                              ["0", "SetThreadExecutionState"]])
                # The display is kept on once the window is shown, before the first picture.
                shown = calls.index(["0", "ShowWindow"])
                self.assertEqual(calls[shown + 1], ["0", "SetThreadExecutionState"])
            finally:
                p.kill()

    def test_an_uncovered_window_shows_the_picture_again(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "window.ppm")
            p = self.start("--window-ppm", path)
            try:
                # Drawn over and uncovered while the simulation thread draws, and only then ended.
                p.stdin.write("expose\n")
                p.stdin.flush()
                time.sleep(1.0 if SANITIZED else 0.3)
                p.stdin.write("left\n")
                p.stdin.flush()
                self.assertEqual(p.wait(timeout=TIMEOUT), 0, p.stderr.read())
            finally:
                p.kill()
            with open(path, "rb") as f:
                body = f.read().split(b"\n", 3)[3]
        felt = bytes([2, 151, 57])
        share = sum(body[i:i + 3] == felt for i in range(0, len(body), 3)) / (len(body) // 3)
        self.assertGreater(share, 0.98)

    def test_two_quick_clicks_end_it_once_and_cleanly(self):
        p = self.start()
        try:
            p.stdin.write("left\nleft\nleft\n")
            p.stdin.flush()
            self.assertEqual(p.wait(timeout=TIMEOUT), 0, p.stderr.read())
        finally:
            p.kill()

    def test_a_click_at_any_moment_ends_with_exit_code_0(self):
        cases = [("--click-at-start",), ("--frames", "1")] + [("--click-after-ms", str(ms)) for ms in (0, 1, 3, 20, 150)]
        for extra in cases:
            with self.subTest(extra=extra):
                r = Run("1024x768", "--seed", "9", *extra)
                self.assertEqual(r.result.returncode, 0, r.result.stderr)
                self.assertEqual(r.state["exitCode"], 0)
                self.assertEqual(r.state["steps"] // 11, r.state["frames"])


class ScreenSizes(unittest.TestCase):
    def test_every_size_runs_and_ends_cleanly(self):
        sizes = ["640x480", "1366x768", "1920x1080", "768x1024", "1920x300", "24x24", "1x1", "2x900", "900x2"]
        for size in sizes:
            with self.subTest(size=size):
                r = Run(size, "--seed", "4", "--frames", "4")
                self.assertEqual(r.result.returncode, 0, r.result.stderr)
                self.assertNotIn("runtime error", r.result.stderr)
                for b in r.state["balls"]:
                    for key in ("X", "Y", "VX", "VY"):
                        self.assertTrue(math.isfinite(float(b[key])), (size, key, b[key]))
                w, h, _ = r.pixels()
                self.assertEqual(f"{w}x{h}", size)

    def test_walls_follow_the_screen(self):
        cases = {"1024x768": (1.6, "468"), "1920x1080": (3, "348"), "640x480": (1, "468"), "1366x768": (2.134375, None)}
        for size, (scale, max_y) in cases.items():
            r = Run(size, "--seed", "1", "--frames", "1")
            self.assertEqual(float(r.state["Scale"]), scale)
            if max_y:
                self.assertEqual(r.state["MaxY"], max_y)
            else:
                self.assertAlmostEqual(float(r.state["MaxY"]), 768 / 2.134375 - 12, places=12)
            self.assertEqual((r.state["MinX"], r.state["MaxX"], r.state["MinY"]), ("12", "628", "12"))


class ToolInput(unittest.TestCase):
    def test_bad_input_gets_a_message_and_a_non_zero_exit(self):
        cases = [
            ["--screen", "12by3", "--frames", "1"],
            ["--screen", "-5x10", "--frames", "1"],
            ["--screen", "99999x10", "--frames", "1"],
            ["--screen", "0x0", "--frames", "1"],
            ["--frames", "1"],
            ["--screen", "640x480", "--frames", "0"],
            ["--screen", "640x480", "--frames"],
            ["--screen", "640x480", "--bogus"],
            ["--screen", "640x480", "--frames", "1", "--state-json", "/nonexistent/dir/state.json"],
            ["--screen", "640x480", "--frames", "1", "--click-at-start"],
            ["--screen", "640x480", "--frames", "1", "--window-ppm", ""],
            ["--screen", "640x480", "--frames", "1", "--state-json", ""],
            ["--screen", "640x480", "--frames", "1", "--trace", ""],
            ["--screen", "640x480", "--sprite-json", ""],
            ["--screen", "640x480", "--click-after-ms", "9223372036854775807"],
            ["--screen", "640x480", "--click-after-ms", "86400001"],
            ["--screen", "640x480", "--click-after-ms", "-1"],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertNotEqual(r.returncode, 0)
                self.assertTrue(r.stderr.startswith("quorvelantix-headless: "), r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1)

    def test_bad_input_is_refused_before_anything_runs(self):
        with tempfile.TemporaryDirectory() as d:
            state = os.path.join(d, "state.json")
            r = run("--screen", "640x480", "--state-json", state, "--click-after-ms", "86400001")
            self.assertEqual(r.returncode, 2)
            self.assertFalse(os.path.exists(state))

    def test_sprite_dump(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "sprite.json")
            r = run("--screen", "640x480", "--sprite-json", path)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(path) as f:
                sprite = json.load(f)
        self.assertEqual(sprite["screen"], [640, 480])
        self.assertEqual((sprite["SpriteSize"], sprite["HalfSprite"], sprite["ShadowOffset"], sprite["RowSpanBytes"]),
                         (25, 12, 6, 93))
        # The lists' lengths at each width stand in the unit tests' sprite table; here the dump must
        # hold every entry: ball and shadow cells each once, all inside the square that is wiped.
        square = sprite["SpriteSize"] + sprite["ShadowOffset"]
        for ball, shadow in (("BodyPixels", "EdgePixels"), ("ShadowPixels", "ShadowEdgePixels")):
            cells = [tuple(p[:2]) for p in sprite[ball] + sprite[shadow]]
            self.assertTrue(sprite[ball] and sprite[shadow])
            self.assertEqual(len(cells), len(set(cells)), ball)
            self.assertTrue(all(0 <= x < square and 0 <= y < square for x, y in cells), ball)
        self.assertEqual(sprite["EdgePixels"][0], [0, 9, 237, 33, 222])
        self.assertEqual(len(sprite["MulTable"]), 256 * 256)
        self.assertEqual(len(sprite["ShadeRamp"]), 256 * 513)
        self.assertEqual(sprite["MulTable"][128 * 256 + 128], 64)
        self.assertEqual(sprite["ShadeRamp"][151 * 513 + 300], 125)


def limited(address_space_kb=None, processes=None):
    """What a subprocess is started under: a smaller address space, or no more threads than it has."""

    def apply():
        if address_space_kb is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space_kb * 1024, address_space_kb * 1024))
        if processes is not None:
            resource.setrlimit(resource.RLIMIT_NPROC, (processes, processes))
            if os.geteuid() == 0:  # the limit does not hold for root: a user id that runs nothing else
                uid = 1_900_000_000 + os.getpid() % 100_000
                os.setgroups([])
                os.setgid(uid)
                os.setuid(uid)
    return apply


# The sanitizers reserve terabytes of address space and start threads of their own; under an
# emulator the limits would hold the emulator rather than the program.
@unittest.skipIf(SANITIZED, "limits of address space and threads do not apply under the sanitizers")
@unittest.skipIf(EMULATOR, "limits of address space and threads do not apply under an emulator")
class ResourceLimits(unittest.TestCase):
    def run_limited(self, *args, **limits):
        return subprocess.run([*COMMAND, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=TIMEOUT, preexec_fn=limited(**limits))

    def test_a_start_up_step_that_fails_is_said_in_one_line_with_exit_code_1(self):
        cases = [
            # The window's pixels (800 MiB) fit, the two frame buffers beside them do not.
            (["--screen", "16384x16384", "--frames", "1"], dict(address_space_kb=1_000_000),
             "quorvelantix: not enough memory for the two frame buffers of this screen"),
            (["--screen", "32767x32767", "--frames", "1"], dict(address_space_kb=1_000_000),
             "quorvelantix: the window could not be created"),
            (["--screen", "640x480", "--frames", "1"], dict(processes=1),
             "quorvelantix: the simulation thread could not be started"),
        ]
        for args, limits, line in cases:
            with self.subTest(args=args, limits=limits):
                r = self.run_limited(*args, **limits)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.splitlines(), [line])

    def test_running_out_of_memory_is_an_error_of_the_tool(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "sprite.json")
            # The same limit holds a small screen's sprite, not the largest screen's.
            small = self.run_limited("--screen", "640x480", "--sprite-json", path, address_space_kb=24_000)
            self.assertEqual(small.returncode, 0, small.stderr)
            large = self.run_limited("--screen", "32767x100", "--sprite-json", path, address_space_kb=24_000)
        self.assertEqual(large.returncode, 2, large.stderr)
        self.assertEqual(large.stderr, "quorvelantix-headless: out of memory\n")


if __name__ == "__main__":
    unittest.main()

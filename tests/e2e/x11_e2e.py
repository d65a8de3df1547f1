#!/usr/bin/env python3
"""End-to-end tests of the Linux desktop program on Xvfb, driven with xdotool.

Each screen runs the toy on a fresh Xvfb, reads the window's geometry with xwininfo, takes
screenshots with xwd (converted to raw RGB by ImageMagick) and compares them with what the
headless program draws for the same screen: the same sprite must show pixel for pixel. Inputs
come from xdotool; a left click must end the toy with exit code 0 within half a second.

    x11_e2e.py [--build-dir build] [-k PATTERN ...]

Each scenario is a unittest test that prints one PASS or FAIL line per check and goes on after a
failed one; exits 1 when a check failed. -k picks scenarios, e.g. -k lifecycle.
"""

import collections
import os
import resource
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
import toy as toys  # noqa: E402
from toy import poll_until  # noqa: E402
from xvfb import Xvfb, kill_group  # noqa: E402

FELT = (2, 151, 57)
SHADOW = (2, 125, 47)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
READOUT_AREA = (200, 120)  # the top left corner that holds the readout and nothing else when clean
TOY_TIMEOUT = 60  # seconds any one run of the toy may take
XVFB_TIMEOUT = 120
PICTURE_SECONDS = 15  # how long a check waits for the picture it needs (the toy draws ~60 a second)
STARTS = 20  # starts of the toy that must each see its first exposure without waiting out a deadline


def run(args, env=None, timeout=10, check=True):
    """Runs a short helper command under `timeout`; returns its stdout as bytes."""
    proc = subprocess.run(["timeout", str(timeout)] + args, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    if check and proc.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')}")
    return proc.stdout


class WindowManager:
    """openbox on the given server, until the context ends."""

    def __init__(self, xvfb):
        self.xvfb = xvfb
        self.proc = None

    def __enter__(self):
        self.proc = subprocess.Popen(["timeout", str(XVFB_TIMEOUT), "openbox"], env=self.xvfb.env(),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            out = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.xvfb.env(), check=False)
            if b"window id" in out:
                return self
            time.sleep(0.1)
        kill_group(self.proc)
        raise RuntimeError("openbox did not start")

    def __exit__(self, *exc):
        kill_group(self.proc)


class Toy(toys.Toy):
    """The program under test on an Xvfb, with the backend's counters on its standard error."""

    def __init__(self, command, xvfb, **env):
        super().__init__(command, xvfb.env(QV_X11_STATS="1", **env), limit=TOY_TIMEOUT)
        self.xvfb = xvfb
        self.window = None

    def wait_window(self, timeout=10):
        """The window's id once it is viewable; None when it never is."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.alive():
            out = run(["xdotool", "search", "--classname", "^quorvelantix$"], env=self.xvfb.env(), check=False)
            for line in out.split():
                info = run(["xwininfo", "-id", line.decode()], env=self.xvfb.env(), check=False)
                if b"IsViewable" in info:
                    self.window = line.decode()
                    return self.window
            time.sleep(0.1)
        return None


def geometry(xvfb, window):
    info = run(["xwininfo", "-id", window], env=xvfb.env()).decode()
    fields = {}
    for line in info.splitlines():
        if ":" in line:
            key, _, value = line.strip().partition(":")
            fields[key.strip()] = value.strip()
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]), int(fields["Width"]),
            int(fields["Height"]))


def font_metrics(xvfb):
    """The readout's text at 96 dots per inch, as the program renders it itself: the narrowest and
    the widest character it may show (a dot, a digit) and the height of its box, one line of the
    Windows default device-context font."""
    return 3, 9, 16


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb


def screenshot(xvfb):
    xwd = subprocess.Popen(["timeout", "20", "xwd", "-root", "-silent"], env=xvfb.env(), stdout=subprocess.PIPE)
    rgb = subprocess.run(["timeout", "20", "convert", "xwd:-", "-depth", "8", "rgb:-"], stdin=xwd.stdout,
                         stdout=subprocess.PIPE, check=True).stdout
    xwd.stdout.close()
    xwd.wait()
    if len(rgb) != 3 * xvfb.width * xvfb.height:
        raise RuntimeError(f"screenshot has {len(rgb)} bytes")
    return Image(xvfb.width, xvfb.height, rgb)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise RuntimeError(f"{path} is not an 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    return Image(width, height, data[len(data) - 3 * width * height:])


def quantizer(depth):
    """How a screen of this depth stores a colour: the nearest level of each channel."""
    if depth == 24:
        return lambda c: c
    bits = (5, 6, 5)
    return lambda c: tuple(round(v * ((1 << b) - 1) / 255) for v, b in zip(c, bits))


class Scene:
    """What a picture shows, seen through the screen's colour depth: the felt, the balls outside
    the readout corner, and the corner's own non-felt pixels."""

    def __init__(self, image, q):
        w, h, rgb = image.width, image.height, image.rgb
        sample = collections.Counter(rgb[i:i + 3] for i in range(0, len(rgb) - 2, 3 * 101))
        felt = sample.most_common(1)[0][0]
        self.felt = q(tuple(felt))
        self.balls = collections.Counter()
        self.corner = {}
        self.clean = True  # both balls clear of the edges and of the readout corner
        red_x = red_y = red_n = 0
        non_felt = 0
        aw, ah = READOUT_AREA
        block = 64
        felt_row, felt_block = felt * w, felt * block
        for y in range(h):
            row = rgb[3 * w * y:3 * w * (y + 1)]
            if row == felt_row:
                continue
            for bx in range(0, w, block):
                seg = row[3 * bx:3 * (bx + block)]
                if seg == felt_block[:len(seg)]:
                    continue
                for i in range(0, len(seg), 3):
                    colour = tuple(seg[i:i + 3])
                    c = q(colour)
                    if c == self.felt:
                        continue
                    non_felt += 1
                    x = bx + i // 3
                    if x < aw and y < ah:
                        self.corner[(x, y)] = c
                        if c not in (q(WHITE), q(BLACK)):
                            self.clean = False
                        continue
                    self.balls[c] += 1
                    if colour[0] > colour[1] + 60:
                        red_x += x
                        red_y += y
                        red_n += 1
                    if x == 0 or y == 0 or x == w - 1 or y == h - 1:
                        self.clean = False
        self.felt_share = 1 - non_felt / (w * h)
        self.red_centre = (red_x / red_n, red_y / red_n) if red_n else None


def reference(headless, width, height, workdir, q):
    """The ball histogram of two whole balls and shadows on this screen, as the headless program draws them."""
    for seed in range(1, 40):
        path = os.path.join(workdir, f"ref-{width}x{height}-{seed}.ppm")
        run([headless, "--screen", f"{width}x{height}", "--seed", str(seed), "--frames", "3", "--window-ppm", path],
            timeout=60)
        seen = Scene(read_ppm(path), q)
        if seen.clean and not seen.corner:
            return seen.balls
    raise RuntimeError("no headless frame with both balls clear of the edges")


def check_readout(results, tag, corner, q, font):
    """The two lines: black on white boxes one text line high at (10, 10) and (10, 30)."""
    narrowest, widest, height = font
    for line, (top, most, least) in enumerate(((10, 5, 3), (30, 8, 8)), start=1):
        # The boxes are 4 rows apart: a band reaches no further, so it holds one line alone.
        band = {p: c for p, c in corner.items() if top - 4 <= p[1] < top + height + 4}
        if not results.check(f"{tag}: readout line {line} is drawn", bool(band), "nothing but felt there"):
            continue
        xs = [p[0] for p in band]
        ys = [p[1] for p in band]
        left, right, upper, lower = min(xs), max(xs) + 1, min(ys), max(ys) + 1
        colours = collections.Counter(band.get((x, y)) for y in range(upper, lower) for x in range(left, right))
        results.check(f"{tag}: readout line {line} box at (10, {top})", (left, upper) == (10, top),
                      f"box starts at ({left}, {upper})")
        results.check(f"{tag}: readout line {line} box is one text line high", lower - upper == height,
                      f"{lower - upper} rows, line {height}")
        results.check(f"{tag}: readout line {line} is black on an opaque white box",
                      set(colours) == {q(WHITE), q(BLACK)} and colours[q(BLACK)] > 2 * height,
                      f"colours {dict(colours)}")
        width = right - left
        results.check(f"{tag}: readout line {line} holds {least} to {most} characters",
                      least * narrowest <= width <= most * widest,
                      f"{width} pixels wide, characters {narrowest} to {widest} wide")


def check_screen(results, tag, toy, xvfb, ref, q, font):
    """Geometry, pixels, readout and motion of a running toy."""
    x, y, w, h = geometry(xvfb, toy.window)
    results.check(f"{tag}: window covers the screen from (0, 0)", (x, y, w, h) == (0, 0, xvfb.width, xvfb.height),
                  f"window at {x},{y} size {w}x{h}")
    # The first picture, and one with both balls clear of the edges and the readout: whatever the
    # checks below need is on it, or it never came.
    clear, seen = wait_scene(xvfb, q, lambda seen: seen.clean and seen.red_centre is not None
                             and seen.felt == q(FELT) and bool(seen.corner))
    if not results.check(f"{tag}: a screenshot shows the felt, the readout and both balls clear of the edges and "
                         "the readout", clear, f"last screenshot: main colour {seen.felt}, red centre "
                         f"{seen.red_centre}, balls clear {seen.clean}, {len(seen.corner)} pixels in the corner"):
        return
    results.check(f"{tag}: the screen's main colour is the felt {q(FELT)}", seen.felt == q(FELT), f"{seen.felt}")
    results.check(f"{tag}: felt fills the screen", seen.felt_share > 0.9, f"felt is {seen.felt_share:.3f}")
    top_red = max(c[0] for c in ref)
    highlight = max((c for c in ref if c[0] == top_red), key=lambda c: c[1])
    results.check(f"{tag}: balls show their highlight {highlight}", seen.balls.get(highlight, 0) > 0,
                  "highlight colour missing")
    dark = min((c for c in ref if c[0] > 2 * c[1] + 20), key=lambda c: c[0])
    results.check(f"{tag}: balls show their dark rim {dark}", seen.balls.get(dark, 0) > 0, "dark red missing")
    results.check(f"{tag}: shadows show as {q(SHADOW)}", seen.balls.get(q(SHADOW), 0) > 0, "shadow colour missing")
    differ = {c: (seen.balls.get(c, 0), n) for c, n in ref.items() if seen.balls.get(c, 0) != n}
    extra = {c: n for c, n in seen.balls.items() if c not in ref}
    results.check(f"{tag}: both balls and shadows pixel for pixel as the headless program draws them",
                  not differ and not extra,
                  f"{len(differ)} colours differ in count (seen, expected) e.g. {list(differ.items())[:3]}; "
                  f"{len(extra)} unexpected e.g. {list(extra.items())[:3]}")
    check_readout(results, tag, seen.corner, q, font)
    check_moving(results, tag, xvfb, q)


def wait_scene(xvfb, q, holds, seconds=PICTURE_SECONDS):
    """(True, scene) for the first screenshot whose scene holds; (False, last scene) after `seconds`."""
    return poll_until(lambda: Scene(screenshot(xvfb), q), holds, seconds)


def check_moving(results, tag, xvfb, q):
    _, first = wait_scene(xvfb, q, lambda seen: seen.red_centre is not None)
    first = first.red_centre

    def moved(seen):
        second = seen.red_centre
        return first is not None and second is not None and \
            abs(first[0] - second[0]) + abs(first[1] - second[1]) > 1

    ok, last = wait_scene(xvfb, q, moved)
    results.check(f"{tag}: the balls move", ok, f"centres of the red pixels {first} then {last.red_centre}")


def left_click_ends(results, tag, toy, xvfb):
    # The time counts from when xdotool has sent the click: its own start-up, which a loaded
    # machine can stretch past the half second, is not the toy's.
    run(["xdotool", "mousemove", str(xvfb.width // 2), str(xvfb.height // 3), "click", "1"], env=xvfb.env())
    started = time.monotonic()
    code = toy.wait_exit(5)
    took = time.monotonic() - started
    results.check(f"{tag}: a left click ends the toy with exit code 0", code == 0, f"exit code {code}")
    results.check(f"{tag}: ... within half a second", code is not None and took <= 0.5, f"took {took:.3f} s")


def stats_of(toy):
    """The backend's counters, and every other line of standard error."""
    return toy.stats("quorvelantix: x11: ")


def check_stats(results, tag, toy, shm):
    stats, others = stats_of(toy)
    results.check(f"{tag}: nothing but the counters on standard error", not others and bool(stats), f"{others[:3]}")
    if shm:
        results.check(f"{tag}: copies go through shared memory", stats.get("shm puts", 0) > 0, f"{stats}")
    else:
        results.check(f"{tag}: copies go through the request stream",
                      stats.get("plain puts", 0) > 0 and stats.get("shm puts", 1) == 0, f"{stats}")
    results.check(f"{tag}: the server reported no protocol error", stats.get("protocol errors") == 0, f"{stats}")
    results.check(f"{tag}: no wait for the server ran out of time", stats.get("deadline waits") == 0, f"{stats}")


def whole(q):
    """The felt everywhere but the balls and the readout."""
    return lambda seen: seen.felt == q(FELT) and seen.felt_share > 0.95


def check_picture_whole(results, tag, xvfb, q=quantizer(24)):
    """After something uncovered the window: the whole picture again (what uncovered it has taken
    effect before this is called, so the picture is the toy's new one)."""
    ok, seen = wait_scene(xvfb, q, whole(q))
    results.check(f"{tag}: the whole picture shows again", ok,
                  f"main colour {seen.felt}, felt share {seen.felt_share:.3f}")


def wait_picture(results, tag, xvfb, q=quantizer(24)):
    """Waits for the toy's first whole picture (its first exposure was answered)."""
    ok, seen = wait_scene(xvfb, q, lambda seen: whole(q)(seen) and seen.red_centre is not None)
    return results.check(f"{tag}: the picture shows", ok, f"main colour {seen.felt}, felt share "
                         f"{seen.felt_share:.3f}, red centre {seen.red_centre}")


def map_state(xvfb, window):
    """IsViewable, IsUnMapped or IsUnviewable, as xwininfo tells the window's state."""
    for line in run(["xwininfo", "-id", window], env=xvfb.env(), check=False).decode().splitlines():
        if "Map State:" in line:
            return line.split(":", 1)[1].strip()
    return None


def wait_map_state(results, tag, xvfb, window, wanted):
    ok, state = poll_until(lambda: map_state(xvfb, window), lambda state: state == wanted)
    return results.check(f"{tag}: the window's map state becomes {wanted}", ok, f"{state}")


def still_runs(results, tag, toy, seconds=0.4):
    """An input that must not end the toy: it still runs that long after it (a window of
    observation: a shorter one can only miss a fault, never invent one)."""
    code = toy.wait_exit(seconds)
    results.check(f"{tag}", code is None, toy.describe())


def toy_window_of(xvfb, name, seconds=10):
    """The id of the first viewable window with this name, or None when there is none after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        for line in run(["xdotool", "search", "--name", name], env=xvfb.env(), check=False).split():
            if b"IsViewable" in run(["xwininfo", "-id", line.decode()], env=xvfb.env(), check=False):
                return line.decode()
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


def receive(conn, size):
    """Exactly `size` bytes, or fewer when the server closed: a socket with a timeout does not
    block, so MSG_WAITALL alone may hand back part of a reply and leave the rest for the next read."""
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            break
        data += chunk
    return data


class ClientSlots:
    """Connections of our own that fill an X server's client table but for `free` slots."""

    def __init__(self, xvfb, free):
        self.xvfb, self.free, self.held = xvfb, free, []

    def connect(self):
        path = f"/tmp/.X11-unix/X{self.xvfb.display.lstrip(':')}"
        conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        conn.settimeout(5)
        try:
            try:
                conn.connect(path)
            except OSError:
                conn.connect("\0" + path)
            # The connection set-up of the X protocol, little-endian, without authorization.
            conn.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
            head = receive(conn, 8)
            if len(head) < 8 or head[0] != 1:
                conn.close()
                return None
            receive(conn, 4 * struct.unpack("<H", head[6:8])[0])
            return conn
        except OSError:
            conn.close()
            return None

    @staticmethod
    def request(conn, data, reply=True):
        conn.sendall(data)
        if not reply:
            return None
        head = receive(conn, 32)
        if len(head) < 32 or head[0] != 1:
            raise RuntimeError(f"the server answered {head[:2]!r}")
        return head + receive(conn, 4 * struct.unpack("<I", head[4:8])[0])

    def clients(self, conn, opcode):
        """How many clients the server has, as the X-Resource extension counts them."""
        return struct.unpack("<I", self.request(conn, struct.pack("<BBH", opcode, 1, 1))[8:12])[0]

    def __enter__(self):
        while len(self.held) < 4096:
            conn = self.connect()
            if conn is None:
                break
            self.held.append(conn)
        # QueryExtension "X-Resource": its opcode, to count the server's clients.
        name = b"X-Resource"
        padded = name + b"\0" * (-len(name) % 4)
        answer = self.request(self.held[0], struct.pack("<BxHHxx", 98, 2 + len(padded) // 4, len(name)) + padded)
        if not answer[8]:
            raise RuntimeError("the server has no X-Resource extension to count its clients")
        opcode = answer[9]
        full = self.clients(self.held[0], opcode)
        for _ in range(self.free):
            self.held.pop().close()
        # The server frees a slot when it notices the connection closed: wait until it has.
        ok, count = poll_until(lambda: self.clients(self.held[0], opcode), lambda n: n <= full - self.free)
        if not ok:
            raise RuntimeError(f"the server still counts {count} clients, {full} before {self.free} closed")
        return self

    def __exit__(self, *exc):
        for conn in self.held:
            conn.close()


def our_segments(pid):
    """Shared memory segments that the process `pid` created and that still exist."""
    out = run(["ipcs", "-m", "-p"], check=False).decode()
    return [line for line in out.splitlines() if len(line.split()) >= 4 and line.split()[2] == str(pid)]


# ---- Scenarios ------------------------------------------------------------------------------------

def screen_scenario(results, opts, width, height, depth=24, **env):
    tag = f"{width}x{height}x{depth}" + ("".join(f" {k}={v}" for k, v in env.items()))
    q = quantizer(depth)
    with tempfile.TemporaryDirectory() as work:
        ref = reference(opts.headless, width, height, work, q)
    with Xvfb(width, height, depth, limit=XVFB_TIMEOUT) as xvfb:
        toy = Toy([opts.binary], xvfb, **env)
        try:
            if not results.check(f"{tag}: the window appears", toy.wait_window() is not None, toy.stderr()):
                return
            font = font_metrics(xvfb)
            check_screen(results, tag, toy, xvfb, ref, q, font)
            if not results.check(f"{tag}: the toy still runs after the screenshots", toy.alive(), toy.describe()):
                return
            if depth == 24 and not env:
                focus = run(["xdotool", "getwindowfocus"], env=xvfb.env()).decode().strip()
                results.check(f"{tag}: the window has the keyboard focus", focus == toy.window,
                              f"focus on {focus}, window {toy.window}")
                # Everything but a left click only reaches the default handling.
                for name, args in (("right click", ["click", "3"]), ("middle click", ["click", "2"]),
                                   ("wheel", ["click", "4", "click", "5"]), ("key press", ["key", "a", "Escape", "space"])):
                    run(["xdotool", "mousemove", "300", "300"] + args, env=xvfb.env())
                    still_runs(results, f"{tag}: a {name} does not end the toy", toy)
                check_moving(results, f"{tag}: after the other inputs", xvfb, q)
            left_click_ends(results, tag, toy, xvfb)
            check_stats(results, tag, toy, shm=env.get("QV_NO_SHM") != "1")
        finally:
            toy.stop()


def window_manager_scenario(results, opts):
    width, height = 1366, 768
    tag = f"openbox {width}x{height}"
    q = quantizer(24)
    with tempfile.TemporaryDirectory() as work:
        ref = reference(opts.headless, width, height, work, q)
    with Xvfb(width, height, limit=XVFB_TIMEOUT) as xvfb, WindowManager(xvfb):
        toy = Toy([opts.binary], xvfb)
        try:
            # On a fresh machine openbox may first build the font cache for its decorations: give
            # the first window time, and say how long it took.
            started = time.monotonic()
            appeared = toy.wait_window(timeout=60) is not None
            if not results.check(f"{tag}: the window appears", appeared,
                                 f"alive {toy.alive()}, stderr {toy.stderr()!r}, windows "
                                 f"{run(['xwininfo', '-root', '-children'], env=xvfb.env(), check=False)[-600:]!r}"):
                return
            print(f"     the window appeared after {time.monotonic() - started:.1f} s", flush=True)
            state = run(["xprop", "-id", toy.window, "_NET_WM_STATE"], env=xvfb.env()).decode()
            results.check(f"{tag}: full screen and above others",
                          "_NET_WM_STATE_FULLSCREEN" in state and "_NET_WM_STATE_ABOVE" in state, state.strip())
            check_screen(results, tag, toy, xvfb, ref, q, font_metrics(xvfb))
            # Another workspace and back: openbox unmaps the window, shows its pop-up over the
            # screen and maps the window again; the server kept nothing of it. The pop-up that
            # names the workspace goes away by itself: the picture is whole once it has.
            run(["xdotool", "set_desktop", "1"], env=xvfb.env())
            wait_map_state(results, f"{tag}: on another workspace", xvfb, toy.window, "IsUnMapped")
            run(["xdotool", "set_desktop", "0"], env=xvfb.env())
            wait_map_state(results, f"{tag}: back on its workspace", xvfb, toy.window, "IsViewable")
            check_picture_whole(results, f"{tag}: after another workspace and back", xvfb)
            run(["xdotool", "windowminimize", toy.window], env=xvfb.env())
            wait_map_state(results, f"{tag}: minimised", xvfb, toy.window, "IsUnMapped")
            run(["xdotool", "windowactivate", toy.window], env=xvfb.env(), check=False)
            wait_map_state(results, f"{tag}: restored", xvfb, toy.window, "IsViewable")
            check_picture_whole(results, f"{tag}: minimised and restored", xvfb)
            results.check(f"{tag}: the toy still runs", toy.alive(), toy.describe())
            run(["xdotool", "mousemove", "300", "300", "click", "3", "key", "a"], env=xvfb.env())
            still_runs(results, f"{tag}: a right click and a key press do not end the toy", toy)
            # openbox's close key asks the window to close (WM_DELETE_WINDOW): the default handling
            # of WM_CLOSE destroys the window, and WM_DESTROY ends the program.
            run(["xdotool", "key", "alt+F4"], env=xvfb.env())
            code = toy.wait_exit(5)
            results.check(f"{tag}: closing the window through the window manager ends the toy with 0",
                          code == 0, f"exit code {code}")
            check_stats(results, tag, toy, shm=True)
        finally:
            toy.stop()
        toy = Toy([opts.binary], xvfb)
        try:
            if results.check(f"{tag}: a second run's window appears", toy.wait_window() is not None, toy.stderr()) \
                    and wait_picture(results, f"{tag}: a second run", xvfb):
                left_click_ends(results, tag, toy, xvfb)
        finally:
            toy.stop()


def lifecycle_scenario(results, opts):
    # Without a display.
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    proc = subprocess.run(["timeout", "20", opts.binary], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True)
    lines = proc.stderr.decode().splitlines()
    results.check("no DISPLAY: exit code 1 and one line on standard error",
                  proc.returncode == 1 and len(lines) == 1 and "cannot open display" in lines[0],
                  f"exit {proc.returncode}, {lines}")
    env["DISPLAY"] = ":4093"
    proc = subprocess.run(["timeout", "20", opts.binary], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True)
    lines = proc.stderr.decode().splitlines()
    results.check("unreachable display: exit code 1 and one line naming it",
                  proc.returncode == 1 and len(lines) == 1 and lines[0].startswith("quorvelantix: ")
                  and "x11: cannot open display ':4093'" in lines[0],
                  f"exit {proc.returncode}, {lines}")

    with Xvfb(1024, 768, limit=XVFB_TIMEOUT) as xvfb:
        # Closed standard streams must not take the X connection's place.
        toy = Toy(["/bin/sh", "-c", 'exec "$0" <&- >&- 2>&-', opts.binary], xvfb)
        try:
            ok = toy.wait_window() is not None
            results.check("closed standard streams: the window appears", ok)
            if ok and wait_picture(results, "closed standard streams", xvfb):
                left_click_ends(results, "closed standard streams", toy, xvfb)
        finally:
            toy.stop()

        # A window destroyed by another client: the program hears WM_DESTROY and ends.
        toy = Toy([opts.binary], xvfb)
        try:
            if results.check("destroyed from outside: the window appears", toy.wait_window() is not None) \
                    and wait_picture(results, "destroyed from outside", xvfb):
                run(["xdotool", "windowclose", toy.window], env=xvfb.env())
                code = toy.wait_exit(5)
                results.check("destroyed from outside: the toy ends with exit code 0", code == 0, f"exit code {code}")
                stats, _ = stats_of(toy)
                results.check("destroyed from outside: the program's own shutdown ran to the end", bool(stats),
                              toy.stderr()[-300:])
        finally:
            toy.stop()

    # The server goes away while the toy draws.
    with Xvfb(1024, 768, limit=XVFB_TIMEOUT) as xvfb:
        toy = Toy([opts.binary], xvfb)
        try:
            if results.check("server ends: the window appears", toy.wait_window() is not None) \
                    and wait_picture(results, "server ends", xvfb):
                kill_group(xvfb.proc)
                code = toy.wait_exit(5)
                _, others = stats_of(toy)
                results.check("server ends: the toy ends quietly with exit code 0", code == 0 and not others,
                              f"exit code {code}, stderr {others[:3]}")
        finally:
            toy.stop()


def exposure_scenario(results, opts):
    """Without a window manager or backing store: parts of the window uncovered in every way."""
    tag = "exposure"
    with Xvfb(1024, 768, limit=XVFB_TIMEOUT) as xvfb:
        toy = Toy([opts.binary], xvfb)
        try:
            if not results.check(f"{tag}: the window appears", toy.wait_window() is not None, toy.stderr()) \
                    or not wait_picture(results, tag, xvfb):
                return
            # Another client's window over most of the toy, then gone.
            other = subprocess.Popen(["timeout", "30", "xev", "-geometry", "700x500+100+100"], env=xvfb.env(),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                shown = toy_window_of(xvfb, "^Event Tester$") is not None
                results.check(f"{tag}: another window covers the toy", shown)
            finally:
                kill_group(other)
            poll_until(lambda: toy_window_of(xvfb, "^Event Tester$", seconds=0), lambda found: found is None)
            check_picture_whole(results, f"{tag}: another window taken away", xvfb)
            # Unmapped and mapped again by another client.
            run(["xdotool", "windowunmap", toy.window], env=xvfb.env())
            wait_map_state(results, f"{tag}: unmapped", xvfb, toy.window, "IsUnMapped")
            run(["xdotool", "windowmap", toy.window], env=xvfb.env())
            wait_map_state(results, f"{tag}: mapped again", xvfb, toy.window, "IsViewable")
            check_picture_whole(results, f"{tag}: unmapped and mapped again", xvfb)
            # Made small by another client and given its size back.
            run(["xdotool", "windowsize", toy.window, "200", "150"], env=xvfb.env())
            ok, size = poll_until(lambda: geometry(xvfb, toy.window)[2:], lambda size: size == (200, 150))
            results.check(f"{tag}: shrunk to 200x150", ok, f"{size}")
            run(["xdotool", "windowsize", toy.window, "1024", "768"], env=xvfb.env())
            check_picture_whole(results, f"{tag}: shrunk and grown again", xvfb)
            left_click_ends(results, tag, toy, xvfb)
            check_stats(results, tag, toy, shm=True)
        finally:
            toy.stop()


def client_limit_scenario(results, opts):
    """The server's client table full but for the toy's first connection."""
    tag = "client limit"
    with Xvfb(1024, 768, limit=XVFB_TIMEOUT, extra=["-maxclients", "64"]) as xvfb, ClientSlots(xvfb, 1):
        proc = subprocess.Popen([opts.binary], env=xvfb.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            _, err = proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            _, err = proc.communicate()
        lines = err.decode(errors="replace").splitlines()
        results.check(f"{tag}: the toy ends with exit code 1", proc.returncode == 1, f"exit code {proc.returncode}")
        results.check(f"{tag}: one line on standard error says what failed",
                      len(lines) == 1 and lines[0].startswith("quorvelantix: x11: a drawing thread cannot connect")
                      and "Maximum number of clients" in lines[0], f"{lines}")
        results.check(f"{tag}: no shared memory segment is left behind", not our_segments(proc.pid),
                      f"{our_segments(proc.pid)}")


def memory_scenario(results, opts):
    """An address space too small for the frame buffers of an 8192 x 8192 screen."""
    tag = "memory"

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (300_000 * 1024, 300_000 * 1024))

    with Xvfb(8192, 8192, limit=XVFB_TIMEOUT) as xvfb:
        proc = subprocess.run(["timeout", "30", opts.binary], env=xvfb.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, preexec_fn=limited)
        lines = proc.stderr.decode(errors="replace").splitlines()
        results.check(f"{tag}: the toy ends with exit code 1", proc.returncode == 1, f"exit code {proc.returncode}")
        results.check(f"{tag}: one line on standard error says the frame buffers do not fit",
                      lines == ["quorvelantix: not enough memory for the two frame buffers of this screen"],
                      f"{lines}")


def driver_choice_scenario(results, opts):
    """QV_DRIVER and the failure line when no display driver starts."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    for value in ("gdi", "X11", "headless"):
        proc = subprocess.run(["timeout", "20", opts.binary], env=dict(env, QV_DRIVER=value),
                              stdin=subprocess.DEVNULL, capture_output=True)
        lines = proc.stderr.decode().splitlines()
        results.check(f"QV_DRIVER={value}: exit code 1 and one line naming the valid values",
                      proc.returncode == 1 and len(lines) == 1 and f"'{value}'" in lines[0]
                      and "wayland" in lines[0] and "x11" in lines[0],
                      f"exit {proc.returncode}, {lines}")
    for value in ("x11", ""):
        proc = subprocess.run(["timeout", "20", opts.binary], env=dict(env, QV_DRIVER=value, DISPLAY=":4093"),
                              stdin=subprocess.DEVNULL, capture_output=True)
        lines = proc.stderr.decode().splitlines()
        results.check(f"QV_DRIVER='{value}', no display: exit code 1 and one line with what was tried and why",
                      proc.returncode == 1 and lines == [
                          "quorvelantix: no display driver could start: x11: cannot open display ':4093'"]
                      or (len(lines) == 1 and "wayland: " in lines[0]
                          and "x11: cannot open display ':4093'" in lines[0] and proc.returncode == 1),
                      f"exit {proc.returncode}, {lines}")

    with Xvfb(1024, 768, limit=XVFB_TIMEOUT) as xvfb:
        # QV_DRIVER=x11 forces the X11 driver even when a Wayland display is named.
        toy = Toy([opts.binary], xvfb, QV_DRIVER="x11", WAYLAND_DISPLAY="quorvelantix-no-such-display")
        try:
            results.check("QV_DRIVER=x11 with WAYLAND_DISPLAY set: the window appears on X11",
                          toy.wait_window() is not None, toy.stderr())
            left_click_ends(results, "QV_DRIVER=x11", toy, xvfb)
        finally:
            toy.stop()


def readout_scenario(results, opts):
    """The readout at twice the resolution (Xft.dpi 192), and on a machine without fonts."""
    with Xvfb(1024, 768, limit=XVFB_TIMEOUT) as xvfb:
        run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", "Xft.dpi: 192"],
            env=xvfb.env())
        toy = Toy([opts.binary], xvfb)
        try:
            if results.check("192 dpi: the window appears", toy.wait_window() is not None, toy.stderr()):
                clear, seen = wait_scene(xvfb, quantizer(24), lambda seen: seen.clean and seen.felt == FELT
                                         and seen.red_centre is not None and bool(seen.corner))
                results.check("192 dpi: a screenshot shows the readout and both balls clear of it", clear,
                              f"red centre {seen.red_centre}, {len(seen.corner)} pixels in the corner")
                # Both boxes, twice as high, at twice the distance: the second line no longer
                # covers the first.
                for line, top in ((1, 20), (2, 60)):
                    band = {p for p in seen.corner if top - 5 <= p[1] < top + 37}
                    ys = [p[1] for p in band] or [-1]
                    xs = [p[0] for p in band] or [-1]
                    results.check(f"192 dpi: readout line {line} box at (20, {top}), 32 rows high",
                                  (min(xs), min(ys), max(ys) + 1 - min(ys)) == (20, top, 32),
                                  f"box from ({min(xs)}, {min(ys)}), {max(ys) + 1 - min(ys)} rows")
                left_click_ends(results, "192 dpi", toy, xvfb)
        finally:
            toy.stop()

    with tempfile.TemporaryDirectory() as work, Xvfb(1024, 768, limit=XVFB_TIMEOUT) as xvfb:
        config = os.path.join(work, "fonts.conf")
        with open(config, "w") as f:
            f.write("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n")
        toy = Toy([opts.binary], xvfb, FONTCONFIG_FILE=config)
        try:
            if results.check("no font: the window appears", toy.wait_window() is not None, toy.stderr()):
                # A picture with both balls drawn and clear of the corner: nothing may be there.
                clear, seen = wait_scene(xvfb, quantizer(24), lambda seen: seen.clean and seen.felt == FELT
                                         and seen.red_centre is not None)
                results.check("no font: the balls are drawn, the readout is not", clear and not seen.corner,
                              f"balls clear {seen.clean}, red centre {seen.red_centre}, corner {len(seen.corner)} "
                              "pixels")
                left_click_ends(results, "no font", toy, xvfb)
                _, others = stats_of(toy)
                results.check("no font: one line on standard error says the readout is left out",
                              len(others) == 1 and "readout is left out" in others[0], f"{others}")
        finally:
            toy.stop()


def starts_scenario(results, opts):
    """Many starts: each sees its window's first exposure without waiting out the driver's
    deadline for it, whatever order the server's replies and events come in. A count, not a time."""
    tag = "starts"
    waits, pictures = [], []
    with Xvfb(1024, 768, limit=XVFB_TIMEOUT) as xvfb:
        for start in range(STARTS):
            with Toy([opts.binary], xvfb) as toy:
                if not (results.check(f"{tag}: start {start + 1}: the window appears", toy.wait_window() is not None,
                                      toy.describe())
                        and wait_picture(results, f"{tag}: start {start + 1}", xvfb)):
                    return
                run(["xdotool", "mousemove", "500", "300", "click", "1"], env=xvfb.env())
                code = toy.wait_exit(10)
                stats, others = stats_of(toy)
                if not results.check(f"{tag}: start {start + 1}: ends with 0 and its counters", code == 0 and
                                     "deadline waits" in stats and not others, toy.describe()):
                    return
                waits.append(stats["deadline waits"])
                pictures.append(stats.get("first picture us", 0))
    print(f"     first picture us over {STARTS} starts: median {sorted(pictures)[len(pictures) // 2]}, "
          f"worst {max(pictures)}", flush=True)
    results.check(f"{tag}: no wait ran to its deadline in {STARTS} starts", not any(waits), f"deadline waits {waits}")


def stalled_manager_scenario(results, opts):
    """A window manager that leaves the map request unanswered until the window is asked to be
    activated, as openbox does when the toy starts while it is itself starting: the toy asks
    within its wait, and the window shows well before the deadline."""
    tag = "a window manager that stalls the map"
    manager_program = os.path.abspath(os.path.join(opts.build_dir, "qv-x11-stalled-manager"))
    if not results.check(f"{tag}: the helper is built", os.access(manager_program, os.X_OK), manager_program):
        return
    with Xvfb(1024, 768, limit=XVFB_TIMEOUT) as xvfb:
        manager = subprocess.Popen(["timeout", str(XVFB_TIMEOUT), manager_program], env=xvfb.env(),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
        try:
            if not results.check(f"{tag}: the helper manages the screen", manager.stdout.readline() == b"ready\n"):
                return
            with Toy([opts.binary], xvfb) as toy:
                if not (results.check(f"{tag}: the window appears", toy.wait_window() is not None, toy.describe())
                        and wait_picture(results, tag, xvfb)):
                    return
                left_click_ends(results, tag, toy, xvfb)
                stats, _ = stats_of(toy)
                results.check(f"{tag}: the toy asked for its window, and no wait ran to its deadline",
                              stats.get("manager nudges", 0) >= 1 and stats.get("deadline waits") == 0, f"{stats}")
        finally:
            manager.stdin.close()
            manager.stdout.close()
            kill_group(manager)


def arm64_scenario(results, opts):
    """The arm64 build (make arm64) under qemu-aarch64: its window covers the screen, the felt fills
    it, the balls show pixel for pixel as the host's headless program draws them and move, and a
    left click ends it with exit code 0. Emulated it is slow: every step polls with a deadline of
    minutes. QV_ARM64_PROGRAM names another build of it."""
    program = os.path.abspath(os.environ.get("QV_ARM64_PROGRAM", os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "build-arm64", "quorvelantix")))
    width, height, deadline_seconds = 800, 600, 300
    tag = f"arm64 under qemu {width}x{height}"
    q = quantizer(24)
    if not results.check(f"{tag}: the arm64 program is built", os.access(program, os.X_OK), f"no {program}"):
        return
    with tempfile.TemporaryDirectory() as work:
        ref = reference(opts.headless, width, height, work, q)
    with Xvfb(width, height) as xvfb, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(["timeout", "900", "qemu-aarch64", program],
                                env=xvfb.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                start_new_session=True)

        def until(what, seconds=deadline_seconds):
            """(True, _) as soon as what() holds; else (False, why) at the deadline or the program's end."""
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                if proc.poll() is not None:
                    err.seek(0)
                    return False, f"the program ended with {proc.poll()}: {err.read().decode(errors='replace')!r}"
                held, why = what()
                if held:
                    return True, why
                time.sleep(0.5)
            return False, f"not within {seconds} s: {why}"

        def window():
            for wid in run(["xdotool", "search", "--classname", "^quorvelantix$"], env=xvfb.env(), check=False).split():
                if b"IsViewable" in run(["xwininfo", "-id", wid.decode()], env=xvfb.env(), check=False):
                    box = geometry(xvfb, wid.decode())
                    return box == (0, 0, width, height), f"window at {box}"
            return False, "no viewable window"

        def felt():
            seen = Scene(screenshot(xvfb), q)
            return seen.felt == q(FELT) and seen.felt_share > 0.9, f"main colour {seen.felt}, {seen.felt_share:.3f}"

        def balls():
            seen = Scene(screenshot(xvfb), q)
            return seen.clean and seen.balls == ref, f"{len(seen.balls)} colours, {len(ref)} drawn by the headless program"

        centres = []

        def moving():
            centres.append(Scene(screenshot(xvfb), q).red_centre)
            a, b = centres[0], centres[-1]
            return a is not None and b is not None and abs(a[0] - b[0]) + abs(a[1] - b[1]) > 1, f"centres {a}, {b}"

        try:
            for name, what in (("the window covers the screen", window), ("the felt fills the screen", felt),
                               ("both balls and shadows as the headless program draws them", balls),
                               ("the balls move", moving)):
                if not results.check(f"{tag}: {name}", *until(what)):
                    return
            run(["xdotool", "mousemove", str(width // 2), str(height // 3), "click", "1"], env=xvfb.env())
            try:
                code = proc.wait(timeout=120)
            except subprocess.TimeoutExpired:
                code = None
            err.seek(0)
            results.check(f"{tag}: a left click ends it with exit code 0", code == 0,
                          f"exit code {code}, standard error {err.read().decode(errors='replace')!r}")
        finally:
            kill_group(proc)


class X11(harness.TestCase):
    """The scenarios; each on an Xvfb of its own. The checks take the test case as `results`."""

    @classmethod
    def setUpClass(cls):
        missing = []
        for tool in ("Xvfb", "xdotool", "xwininfo", "xwd", "convert", "xlsfonts", "xprop", "openbox", "xev", "ipcs"):
            if shutil.which(tool) is None:
                missing.append(f"{tool} is not on PATH")
        for program in (OPTS.binary, OPTS.headless):
            if not os.access(program, os.X_OK):
                missing.append(f"{program} is not built")
        print("PASS the tools are installed and the programs built" if not missing else
              f"FAIL {'; '.join(missing)}", flush=True)
        if missing:
            raise AssertionError("; ".join(missing))

    def test_screen_1024x768(self):
        screen_scenario(self, OPTS, 1024, 768)

    def test_screen_1366x768(self):
        screen_scenario(self, OPTS, 1366, 768)

    def test_screen_1920x1080(self):
        screen_scenario(self, OPTS, 1920, 1080)

    def test_noshm(self):
        screen_scenario(self, OPTS, 1024, 768, QV_NO_SHM="1")

    def test_depth16(self):
        screen_scenario(self, OPTS, 1024, 768, depth=16)

    def test_lifecycle(self):
        lifecycle_scenario(self, OPTS)

    def test_wm(self):
        window_manager_scenario(self, OPTS)

    def test_drivers(self):
        driver_choice_scenario(self, OPTS)

    def test_readout(self):
        readout_scenario(self, OPTS)

    def test_exposure(self):
        exposure_scenario(self, OPTS)

    def test_client_limit(self):
        client_limit_scenario(self, OPTS)

    def test_memory(self):
        memory_scenario(self, OPTS)

    def test_starts(self):
        starts_scenario(self, OPTS)

    def test_stalled_manager(self):
        stalled_manager_scenario(self, OPTS)

    def test_arm64(self):
        arm64_scenario(self, OPTS)


OPTS = None


def main():
    global OPTS
    OPTS, argv = harness.build_options(__doc__, binary="quorvelantix", headless="quorvelantix-headless")
    harness.main(argv)


if __name__ == "__main__":
    main()

"""The paced runs: their pace, and their cost beside a floor measured in the same run.

CPU is utime + stime of a process and everything it started (/proc/PID/stat and its children),
over wall time, in % of one core, sampled over the same span for the toy and the display server.
"""

import os
import re
import statistics
import subprocess
import tempfile
import time

import xvfb as xvfb_server
from toy import read_shared

TICKS = os.sysconf("SC_CLK_TCK")
PACE = 10000  # the saver modes' steps per second
HACKS = ("deco", "penrose", "abstractile", "popsquares", "swirl", "galaxy")
HACK_DIR = "/usr/libexec/xscreensaver"


class Unmeasured(Exception):
    pass


def children():
    """{parent pid: [child pids]} of every process now."""
    tree = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                parent = int(f.read().rpartition(")")[2].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        tree.setdefault(parent, []).append(int(name))
    return tree


def tree_of(pid):
    """The process and all its descendants."""
    tree, found, todo = children(), [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(tree.get(p, []))
    return found


def cpu_seconds(pids):
    """utime + stime of these processes, in seconds (those that ended count no more)."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rpartition(")")[2].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / TICKS


def cpu_shares(roots, seconds):
    """The CPU of each process tree in `roots` over the next `seconds`, in % of one core."""
    trees = [tree_of(pid) for pid in roots]
    before = [cpu_seconds(t) for t in trees]
    started = time.monotonic()
    time.sleep(seconds)
    # Processes started meanwhile (a wine process, a renderer) count too.
    trees = [sorted(set(t) | set(tree_of(pid))) for t, pid in zip(trees, roots)]
    after = [cpu_seconds(t) for t in trees]
    wall = time.monotonic() - started
    return [100 * (a - b) / wall for a, b in zip(after, before)]


def stop(proc):
    xvfb_server.kill_group(proc)


RATE = re.compile(r"quorvelantix: (\d+) steps/s, \d+ frames/s \(\d+ window copies/s, ([\d.]+) pictures/s\)")


def measure_rate(proc, server, err, seconds):
    """The CPU of a toy started with QV_RATE_SECONDS=seconds and of its display server over the
    span its rate report counts (from a second after its simulation starts), and that report's
    match of RATE (None when it printed none)."""
    time.sleep(1.5)
    mine, theirs = cpu_shares([proc.pid, server], seconds)
    deadline = time.monotonic() + 30
    found = None
    while found is None and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.2)
        found = RATE.search(read_shared(err.fileno()).decode(errors="replace"))
    return mine, theirs, found


def run_paced(command, env, server, seconds):
    """Runs a paced toy with QV_RATE_SECONDS=seconds: its CPU and its display server's over the span
    its rate report counts, and its (steps, pictures) a second. Raises when it reports no rate."""
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(command, env=dict(env, QV_RATE_SECONDS=str(seconds)), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
        try:
            mine, theirs, found = measure_rate(proc, server, err, seconds)
        finally:
            stop(proc)
    if found is None:
        raise Unmeasured(f"{os.path.basename(command[0])} printed no rate")
    return mine, theirs, (int(found.group(1)), float(found.group(2)))


def pace_rows(where, rate, refresh=60):
    """The rows of a paced run's steps and pictures a second."""
    steps, pictures = rate
    return [(f"{where}: steps per second within 2 % of 10,000 over 10 s", f"{steps:.0f} steps/s", f"{PACE}",
             abs(steps - PACE) / PACE, 0.02),
            (f"{where}: pictures per second at most the display's refresh rate", f"{pictures:.1f}/s",
             f"display {refresh:.1f}/s", pictures / refresh, 1.0)]


def x11_figures(build, seconds=10):
    """The paced hack --root on Xvfb at 1920x1080 against the X11 daemon's own hacks on the same
    server: rows (target, measured, floor, ratio, limit) and other lines."""
    rows, other = [], []
    with xvfb_server.Xvfb(1920, 1080, limit=900) as xvfb:
        server = xvfb.proc.pid
        floors = []
        for hack in HACKS:
            path = os.path.join(HACK_DIR, hack)
            if not os.access(path, os.X_OK):
                other.append(f"the daemon's hack {hack} is not installed ({path})")
                continue
            proc = subprocess.Popen([path, "-root"], env=xvfb.env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                time.sleep(2)
                if proc.poll() is not None:
                    other.append(f"the daemon's hack {hack} ended at once ({proc.returncode})")
                    continue
                mine, theirs = cpu_shares([proc.pid, server], seconds)
                floors.append(mine + theirs)
                other.append(f"X11 floor: {hack} -root, {mine:.1f} % + Xvfb {theirs:.1f} % = {mine + theirs:.1f} %")
            finally:
                stop(proc)
        if not floors:
            raise Unmeasured("none of the daemon's hacks ran")
        floor = statistics.median(floors)

        mine, theirs, rate = run_paced([os.path.join(build, "quorvelantix"), "--root"], xvfb.env(), server, seconds)
        total = mine + theirs
        rows.append(("X11: the paced hack --root with Xvfb, at most 0.5 x the median of the daemon's own hacks",
                     f"{mine:.1f} % + Xvfb {theirs:.1f} % = {total:.1f} %", f"median {floor:.1f} %", total / floor,
                     0.5))
        rows += pace_rows("X11", rate)
    return rows, other


def wayland_figures(build, seconds=10):
    """The paced toy on headless sway at 1920x1080 against a floor client that commits two small
    damaged rectangles at each frame callback: rows and other lines."""
    import sway as sway_server

    rows, other = [], []
    with sway_server.Sway(1920, 1080, limit=900) as sway:
        toy, floor = sway.install(os.path.join(build, "quorvelantix"),
                                  os.path.join(build, "quorvelantix-wayland-floor"))
        compositor = sway.proc.pid

        proc = sway.popen([floor, "--paced", str(seconds + 3)], limit=seconds + 60)
        try:
            time.sleep(1.5)
            floor_mine, floor_sway = cpu_shares([proc.pid, compositor], seconds)
            out, _ = proc.communicate(timeout=30)
        finally:
            stop(proc)
        found = re.search(rb"pictures_per_s ([\d.]+)", out or b"")
        if found is None:
            raise Unmeasured(f"the Wayland floor printed {out!r}")
        floor_total = floor_mine + floor_sway
        other.append(f"Wayland floor: two damaged rectangles at each frame callback, {floor_mine:.1f} % + sway "
                     f"{floor_sway:.1f} % = {floor_total:.1f} %, {float(found.group(1)):.1f} commits/s")

        mine, theirs, rate = run_paced(["timeout", str(seconds + 60), *sway_server.Sway.popen_prefix(), toy,
                                        "--steps-per-second", str(PACE)], sway.env(QV_DRIVER="wayland"),
                                       compositor, seconds)
    total = mine + theirs
    rows.append(("Wayland: the paced toy with sway, at most 1.3 x the floor client with sway",
                 f"{mine:.1f} % + sway {theirs:.1f} % = {total:.1f} %", f"floor {floor_total:.1f} %",
                 total / floor_total, 1.3))
    # The compositor's own pace: the floor commits once per frame callback.
    rows += pace_rows("Wayland", rate, float(found.group(1)))
    return rows, other


def web_figures(web_build, node_modules, seconds=10):
    """The paced page in headless Chromium at 1920x1080 against a floor page that puts one 100x100
    picture on a full-window canvas at each animation frame: rows and other lines."""
    import json

    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser_pace_bench.mjs")
    proc = subprocess.run(["node", script, os.path.join(web_build, "site"), node_modules, str(seconds)],
                          capture_output=True, text=True, timeout=300, check=False)
    if proc.returncode != 0:
        raise Unmeasured(f"{script} failed: {proc.stderr[-300:]}")
    b = json.loads(proc.stdout.strip().splitlines()[-1])
    display = b["display_per_s"]
    other = [f"web floor: one 100x100 picture a frame on a full-window canvas, the browser's processes "
             f"{b['floor_cpu']:.1f} %, {b['floor_pictures_per_s']:.1f} frames/s"]
    if display <= 0:
        raise Unmeasured("the page saw no animation frames")
    rows = [("web: the paced page, the browser's processes, at most 1.5 x the floor page",
             f"{b['toy_cpu']:.1f} %", f"floor {b['floor_cpu']:.1f} %", b["toy_cpu"] / b["floor_cpu"], 1.5)]
    rows += pace_rows("web", (b["steps_per_s"], b["pictures_per_s"]), display)
    return rows, other


def wine_figures(mingw_build, seconds=10):
    """The 64-bit Windows program under Wine on Xvfb: /s (paced) against the normal run, each the
    program's processes and the Wine server; and the pace of /s from the counts it writes to
    QV_STATS_FILE at its end, over the difference of a short and a long run (which takes Wine's
    start-up out): rows and other lines."""
    import sys

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
    import windows_saver_test as saver_suite
    import windows_wine_test as wine_suite

    exe = os.path.abspath(os.path.join(mingw_build, "quorvelantix.exe"))
    if not os.access(exe, os.R_OK):
        raise Unmeasured(f"{exe} is not built")
    try:
        session = wine_suite.started_session(900)
    except AssertionError as error:
        raise Unmeasured(str(error)) from error

    def pointer(x, y):
        subprocess.run(["timeout", "10", "xdotool", "mousemove", str(x), str(y)], env=session.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def run(args, span, measure_cpu):
        """Runs the program for `span` seconds after Wine's start-up; the CPU shares (when asked)
        and, for a saver, the counts it wrote once a move of the pointer ended it."""
        stats_path = os.path.join(session.dir, f"stats-{time.monotonic_ns()}.txt")
        session.env["QV_STATS_FILE"] = saver_suite.windows_path(stats_path)
        pointer(100, 100)
        proc = session.start(["wine", exe, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(3)  # Wine's start-up, not the program's pace
            if proc.poll() is not None:
                raise Unmeasured(f"{' '.join(args) or 'the normal run'} under Wine ended at once ({proc.returncode})")
            if measure_cpu:
                shares = cpu_shares([proc.pid, session.server.pid], span)
            else:
                shares = None
                time.sleep(span)
            if not args:
                return shares, None
            pointer(400, 400)
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                raise Unmeasured("the saver did not end when the pointer moved") from None
            return shares, saver_suite.stats_of(stats_path)
        finally:
            stop(proc)

    try:
        normal, _ = run([], seconds, True)
        saver, long_run = run(["/s"], seconds + 1, True)
        _, short_run = run(["/s"], 1, False)
    finally:
        session.close()
    if not long_run or not short_run:
        raise Unmeasured("the saver wrote no counts to QV_STATS_FILE")
    span = long_run["seconds"] - short_run["seconds"]
    rate = ((long_run["steps"] - short_run["steps"]) / span, (long_run["refreshes"] - short_run["refreshes"]) / span)
    other = [f"Wine: the normal run {normal[0]:.1f} % + wineserver {normal[1]:.1f} %; "
             f"/s {saver[0]:.1f} % + wineserver {saver[1]:.1f} %; /s counts over {span:.1f} s: "
             f"{long_run['steps'] - short_run['steps']} steps, {long_run['refreshes'] - short_run['refreshes']} "
             "pictures (Wine tells no refresh rate: the program paces itself at 60 Hz)"]
    rows = [("Wine: /s (paced) at most 0.1 x the normal run (the program and the Wine server)",
             f"{sum(saver):.1f} %", f"normal run {sum(normal):.1f} %",
             sum(saver) / sum(normal) if sum(normal) > 0 else None, 0.1)]
    rows += pace_rows("Wine /s", rate)
    return rows, other

"""The paced runs: their pace, and their cost beside a floor measured in the same run.

X11 and Wayland: each side of a row (the toy, its floor program, the peers) runs five times, the
sides in turn, and the row compares the sides' medians, so that a load or a floor that moves
between runs falls on every side alike; Wine's --wallpaper and /s the same way. CPU there is the
time the threads of a process tree ran (schedstat), and a wake-up a voluntary context switch of one
of its threads (schedstat.py), over the same span for the program and the display server. The web
page: the browser's processes, as browser_pace_bench.mjs measures them.
"""

import os
import re
import signal
import statistics
import subprocess
import tempfile
import time

import xvfb as xvfb_server
from schedstat import Span, threads, tree_of
from toy import read_shared

PACE = 10000  # the saver modes' steps per second
HACKS = ("deco", "penrose", "abstractile", "popsquares", "swirl", "galaxy")
HACK_DIR = "/usr/libexec/xscreensaver"


class Unmeasured(Exception):
    pass


def set_shares(sets, seconds):
    """The CPU of each set of processes over the next `seconds`, in % of one core, from each
    thread's schedstat; a set is a callable that lists its processes, asked again at the end so
    that processes started meanwhile count too."""
    before = [threads(listed()) for listed in sets]
    started = time.monotonic()
    time.sleep(seconds)
    after = [threads(sorted(set(listed()) | {pid for pid, _ in b})) for listed, b in zip(sets, before)]
    wall = time.monotonic() - started
    return [100 * sum(ns - b.get(key, (0,))[0] for key, (ns, _, _) in a.items()) / 1e9 / wall
            for a, b in zip(after, before)]


def stop(proc):
    xvfb_server.kill_group(proc)


RATE = re.compile(r"quorvelantix: (\d+) steps/s, \d+ frames/s \(\d+ window copies/s, ([\d.]+) pictures/s\)")


def pace_rows(where, rate, span, refresh=60):
    """The rows of a paced run's steps and pictures a second, counted over `span` seconds: a count
    of whole pictures over a span may hold one more than the span's refreshes (a picture at each
    end), which is not one too many."""
    steps, pictures = rate
    return [(f"{where}: steps per second within 2 % of 10,000 over {span:.0f} s", f"{steps:.0f} steps/s", f"{PACE}",
             abs(steps - PACE) / PACE, 0.02),
            (f"{where}: pictures per second at most the display's refresh rate (a count over {span:.0f} s, "
             "one picture at its ends aside)", f"{pictures:.1f}/s",
             f"display {refresh:.1f}/s", max(0.0, pictures * span - 1) / (refresh * span), 1.0)]


ROUNDS = 5  # alternating runs of each side of a paced row
SPAN = 6  # seconds measured of each run


def median_side(runs):
    """The medians of a side's runs: (own CPU, server CPU, own wake-ups a second, pictures a
    second)."""
    return tuple(statistics.median(run[i] for run in runs) for i in range(4))


def alternate(sides, rounds=ROUNDS):
    """Runs each side (a callable returning (own CPU, server CPU, own wake-ups/s, pictures/s)) once
    per round, in turn, `rounds` times: {name: [runs]}."""
    runs = {name: [] for name in sides}
    for _ in range(rounds):
        for name, run in sides.items():
            runs[name].append(run())
    return runs


def span_of(proc, server, seconds, start=1.5):
    """CPU and wake-ups of a process tree and its display server over `seconds`, after `start`."""
    time.sleep(start)
    if proc.poll() is not None:
        raise Unmeasured(f"{proc.args} ended at once ({proc.returncode})")
    return Span([proc.pid, server], seconds)


def stop_tree(proc):
    """SIGTERM to a process and everything it started (a saver's parts too), then its end."""
    for pid in reversed(tree_of(proc.pid)):
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        for pid in tree_of(proc.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        proc.wait(timeout=20)


def toy_run(start, server, seconds, rates):
    """A paced toy started by `start(env)` with QV_RATE_SECONDS=seconds: (own CPU, server CPU, own
    wake-ups/s, pictures/s) over the span its rate report counts; its (steps, pictures, seconds) go
    into `rates`. Raises when it reports no rate."""
    with tempfile.TemporaryFile() as err:
        proc = start({"QV_RATE_SECONDS": str(seconds)}, err)
        try:
            span = span_of(proc, server, seconds)
            deadline = time.monotonic() + 30
            found = None
            while found is None and time.monotonic() < deadline and proc.poll() is None:
                time.sleep(0.2)
                found = RATE.search(read_shared(err.fileno()).decode(errors="replace"))
        finally:
            stop_tree(proc)
    if found is None:
        raise Unmeasured(f"{proc.args} printed no rate")
    steps, pictures = int(found.group(1)), float(found.group(2))
    rates.append((steps, pictures))
    return span.cpu[0], span.cpu[1], span.wakeups[0], pictures


def floor_run(command, start, server, seconds):
    """A floor program that runs for seconds + 3 and prints "pictures_per_s X"."""
    proc = start(command)
    try:
        span = span_of(proc, server, seconds)
        out, _ = proc.communicate(timeout=30)
    finally:
        stop_tree(proc)
    found = re.search(rb"pictures_per_s ([\d.]+)", out or b"")
    if found is None:
        raise Unmeasured(f"{os.path.basename(command[0])} printed {out!r}")
    return span.cpu[0], span.cpu[1], span.wakeups[0], float(found.group(1))


def cpu_cells(side, server_name):
    mine, theirs, _, _ = side
    return f"{mine:.2f} % + {server_name} {theirs:.2f} % = {mine + theirs:.2f} %"


def wakeup_row(target, side, limit):
    _, _, woke, pictures = side
    return (target, f"{woke:.0f}/s at {pictures:.1f} pictures/s", "pictures", woke / pictures, limit)


def paced_rows(where, rates, seconds, refresh=60):
    """The rows of a paced run's steps and pictures a second, the medians of its runs."""
    steps = statistics.median(r[0] for r in rates)
    pictures = statistics.median(r[1] for r in rates)
    return [(f"{where}: steps per second within 2 % of 10,000 (median of {len(rates)} runs of {seconds:g} s)",
             f"{steps:.0f} steps/s", f"{PACE}", abs(steps - PACE) / PACE, 0.02),
            (f"{where}: pictures per second at most the display's refresh rate (counts over {seconds:g} s, "
             "one picture at their ends aside)", f"{pictures:.1f}/s",
             f"display {refresh:.1f}/s", max(0.0, pictures * seconds - 1) / (refresh * seconds), 1.0)]


def runs_line(what, runs, server_name):
    """The runs of one side, in the order they ran."""
    return (f"{what}, each run (own + {server_name} CPU, own wake-ups a second): " +
            "; ".join(f"{r[0]:.2f} + {r[1]:.2f} %, {r[2]:.0f}/s" for r in runs))


def x11_figures(build, seconds=SPAN):
    """The paced hack --root on Xvfb at 1920x1080 against the paced floor program and the X11
    daemon's own hacks on the same server, five alternating runs of each: rows (target, measured,
    floor, ratio, limit) and other lines."""
    rows, other = [], []
    with xvfb_server.Xvfb(1920, 1080, limit=1800) as xvfb:
        server = xvfb.proc.pid

        def start(command, err=None, env=None):
            return subprocess.Popen(command, env=dict(xvfb.env(), **(env or {})), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE if err is None else subprocess.DEVNULL,
                                    stderr=err if err is not None else subprocess.DEVNULL, start_new_session=True)

        rates = []
        hacks = [h for h in HACKS if os.access(os.path.join(HACK_DIR, h), os.X_OK)]
        for hack in sorted(set(HACKS) - set(hacks)):
            other.append(f"the daemon's hack {hack} is not installed ({os.path.join(HACK_DIR, hack)})")
        if not hacks:
            raise Unmeasured("none of the daemon's hacks is installed")
        hack_runs = {hack: [] for hack in hacks}

        def hacks_round():
            """Each of the daemon's hacks once: their median is this round's peer."""
            totals = []
            for hack in hacks:
                proc = start([os.path.join(HACK_DIR, hack), "-root"])
                try:
                    span = span_of(proc, server, seconds, start=2)
                finally:
                    stop_tree(proc)
                hack_runs[hack].append((span.cpu[0], span.cpu[1]))
                totals.append(span.cpu[0] + span.cpu[1])
            return 0.0, statistics.median(totals), 0.0, 0.0

        sides = alternate({
            "toy": lambda: toy_run(lambda env, err: start([os.path.join(build, "quorvelantix"), "--root"], err, env),
                                   server, seconds, rates),
            "floor": lambda: floor_run([os.path.join(build, "quorvelantix-x11-floor"), "--paced", str(seconds + 3)],
                                       start, server, seconds),
            "hacks": hacks_round,
        })
    toy, floor = median_side(sides["toy"]), median_side(sides["floor"])
    peer = statistics.median(run[1] for run in sides["hacks"])
    total = toy[0] + toy[1]
    rows.append(("X11: the paced hack --root with Xvfb, at most 1.2 x the paced floor program with Xvfb",
                 cpu_cells(toy, "Xvfb"), cpu_cells(floor, "Xvfb"), total / (floor[0] + floor[1]), 1.2))
    rows.append(("X11: the paced hack --root with Xvfb, at most 0.5 x the median of the daemon's own hacks",
                 f"{total:.2f} %", f"median {peer:.2f} %", total / peer, 0.5))
    # One a picture, the drawing thread's; the owner thread's rare ones are the 5 % over it.
    rows.append(wakeup_row("X11: the paced hack's wake-ups per picture, at most 1 (within 5 %)", toy, 1.05))
    rows += paced_rows("X11", rates, seconds)
    other.append(runs_line("X11 paced hack --root", sides["toy"], "Xvfb"))
    other.append(runs_line("X11 paced floor (quorvelantix-x11-floor --paced: two 95x95 rectangles and one of "
                           "80x36 at each Present refresh)", sides["floor"], "Xvfb") +
                 f"; {floor[3]:.1f} pictures/s, {floor[2] / floor[3]:.2f} wake-ups a picture")
    other.append("X11 daemon's hacks, the median of each round: " +
                 ", ".join(f"{run[1]:.2f} %" for run in sides["hacks"]))
    for hack, runs in hack_runs.items():
        other.append(f"X11 daemon's hack {hack} -root, each round: " +
                     "; ".join(f"{mine:.2f} + Xvfb {theirs:.2f} %" for mine, theirs in runs))
    return rows, other


def x11_wallpaper_figures(build, seconds=SPAN):
    """The paced --wallpaper against the paced --saver on Xvfb at 1920x1080 under a window manager
    with desktop windows (openbox), five alternating runs of each; and the wallpaper's steps under
    the normal run's fullscreen window: rows and other lines."""
    import sys as _sys
    _sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
    from x11_e2e import WindowManager

    rows, other = [], []
    with xvfb_server.Xvfb(1920, 1080, limit=1800) as xvfb, WindowManager(xvfb):
        server = xvfb.proc.pid
        program = os.path.join(build, "quorvelantix")

        def start_toy(*arguments):
            def start(env, err):
                return subprocess.Popen([program, *arguments], env=dict(xvfb.env(), **env), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
            return start

        saver_rates, wallpaper_rates, covered_rates = [], [], []
        sides = alternate({
            "saver": lambda: toy_run(start_toy("--saver"), server, seconds, saver_rates),
            "wallpaper": lambda: toy_run(start_toy("--wallpaper"), server, seconds, wallpaper_rates),
        })
        with tempfile.TemporaryFile() as err:
            window = start_toy()({}, err)
            try:
                time.sleep(1.5)
                toy_run(start_toy("--wallpaper"), server, seconds, covered_rates)
            finally:
                stop_tree(window)
    saver, wallpaper = median_side(sides["saver"]), median_side(sides["wallpaper"])
    rows.append(("X11: the paced --wallpaper with Xvfb under openbox, at most 1.2 x the paced --saver with Xvfb",
                 cpu_cells(wallpaper, "Xvfb"), cpu_cells(saver, "Xvfb"),
                 (wallpaper[0] + wallpaper[1]) / (saver[0] + saver[1]), 1.2))
    covered_steps = covered_rates[0][0]
    rows.append(("X11: the --wallpaper under a fullscreen window takes no steps", f"{covered_steps} steps/s", "0",
                 covered_steps, 0))
    other.append(runs_line("X11 --saver under openbox (its first process and one part)", sides["saver"], "Xvfb"))
    other.append(runs_line("X11 --wallpaper under openbox (its first process and one part)", sides["wallpaper"],
                           "Xvfb"))
    return rows, other


def wayland_figures(build, seconds=SPAN):
    """The paced toy and a paced --saver on headless sway at 1920x1080 against a floor client that
    commits two small damaged rectangles at each frame callback, five alternating runs of each:
    rows and other lines."""
    import sway as sway_server

    rows, other = [], []
    with sway_server.Sway(1920, 1080, limit=1800) as sway:
        toy, floor = sway.install(os.path.join(build, "quorvelantix"),
                                  os.path.join(build, "quorvelantix-wayland-floor"))
        compositor = sway.proc.pid
        prefix = ["timeout", str(seconds + 60), *sway_server.Sway.popen_prefix()]

        def start_toy(*arguments):
            def start(env, err):
                return subprocess.Popen([*prefix, toy, *arguments], env=sway.env(QV_DRIVER="wayland", **env),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                        start_new_session=True)
            return start

        def start_floor(command):
            return sway.popen(command, limit=seconds + 60)

        rates, saver_rates, wallpaper_rates = [], [], []
        sides = alternate({
            "toy": lambda: toy_run(start_toy("--steps-per-second", str(PACE)), compositor, seconds, rates),
            "floor": lambda: floor_run([floor, "--paced", str(seconds + 3)], start_floor, compositor, seconds),
            "saver": lambda: toy_run(start_toy("--saver"), compositor, seconds, saver_rates),
            "wallpaper": lambda: toy_run(start_toy("--wallpaper"), compositor, seconds, wallpaper_rates),
        })
        # The wallpaper under the normal run's fullscreen window, from its start to its end.
        covered_rates = []
        with tempfile.TemporaryFile() as err:
            window = start_toy()({}, err)
            try:
                time.sleep(1.5)
                toy_run(start_toy("--wallpaper"), compositor, seconds, covered_rates)
            finally:
                stop_tree(window)
    toy, floor, saver, wallpaper = (median_side(sides[name]) for name in ("toy", "floor", "saver", "wallpaper"))
    rows.append(("Wayland: the paced toy with sway, at most 1.15 x the paced floor client with sway",
                 cpu_cells(toy, "sway"), cpu_cells(floor, "sway"),
                 (toy[0] + toy[1]) / (floor[0] + floor[1]), 1.15))
    rows.append(wakeup_row("Wayland: the paced toy's wake-ups per picture, at most 2", toy, 2.0))
    rows.append(wakeup_row("Wayland: a --saver part's wake-ups per picture (with its first process), at most 2",
                           saver, 2.0))
    rows.append(("Wayland: the paced --wallpaper with sway, at most 1.2 x the paced --saver with sway",
                 cpu_cells(wallpaper, "sway"), cpu_cells(saver, "sway"),
                 (wallpaper[0] + wallpaper[1]) / (saver[0] + saver[1]), 1.2))
    covered_steps = covered_rates[0][0]
    rows.append(("Wayland: the --wallpaper under a fullscreen window takes no steps", f"{covered_steps} steps/s",
                 "0", covered_steps, 0))
    # The compositor's own pace: the floor commits once per frame callback.
    rows += paced_rows("Wayland", rates, seconds, floor[3])
    other.append(runs_line("Wayland paced toy", sides["toy"], "sway"))
    other.append(runs_line("Wayland --saver (its first process and one part)", sides["saver"], "sway"))
    other.append(runs_line("Wayland --wallpaper (its first process and one part)", sides["wallpaper"], "sway"))
    other.append(runs_line("Wayland paced floor (quorvelantix-wayland-floor --paced: two damaged rectangles at "
                           "each frame callback)", sides["floor"], "sway") +
                 f"; {floor[3]:.1f} commits/s, {floor[2] / floor[3]:.2f} wake-ups a picture")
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
    rows += pace_rows("web", (b["steps_per_s"], b["pictures_per_s"]), seconds, display)
    return rows, other


def wine_figures(mingw_build, seconds=10, span=SPAN):
    """The 64-bit Windows program under Wine on Xvfb: /s (paced) against the normal run, each the
    program's processes and the Wine server; --wallpaper against /s, five alternating runs of
    each of `span` seconds, their medians; and the pace of /s from the counts it writes to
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
                shares = set_shares([lambda: tree_of(proc.pid), lambda: tree_of(session.server.pid)], span)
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

    def wallpaper_processes():
        """The processes of the wallpaper, told by their command lines: under Wine the parts that
        the first process starts are not its children."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    words = f.read().split(b"\0")
            except OSError:
                continue
            if b"--wallpaper" in words and any(w.endswith(b"quorvelantix.exe") for w in words):
                found.append(int(entry))
        return found

    def wallpaper_run(span):
        """--wallpaper (its first process and its part) and the Wine server over `span` seconds
        after Wine's start-up; it ends only when stopped. Without QV_STATS_FILE: a part given one
        writes its counts there at every look at what covers its monitor (twice a second), which
        under Wine cost more than a third of the run itself."""
        pointer(100, 100)
        session.env.pop("QV_STATS_FILE", None)
        proc = session.start(["wine", exe, "--wallpaper"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(3)  # Wine's start-up, not the program's pace
            deadline = time.monotonic() + 30
            while len(wallpaper_processes()) < 2 and time.monotonic() < deadline and proc.poll() is None:
                time.sleep(0.2)
            pids = wallpaper_processes()
            if proc.poll() is not None or len(pids) < 2:
                raise Unmeasured(f"--wallpaper under Wine did not start its part ({proc.poll()}, {pids})")
            return set_shares([wallpaper_processes, lambda: tree_of(session.server.pid)], span)
        finally:
            stop(proc)
            for pid in wallpaper_processes():
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass

    try:
        normal, _ = run([], seconds, True)
        _, long_run = run(["/s"], seconds + 1, False)
        _, short_run = run(["/s"], 1, False)
        sides = alternate({"saver": lambda: run(["/s"], span, True)[0],
                           "wallpaper": lambda: wallpaper_run(span)})
    finally:
        session.close()
    saver, wallpaper = ([statistics.median(run[i] for run in sides[name]) for i in range(2)]
                        for name in ("saver", "wallpaper"))
    if not long_run or not short_run:
        raise Unmeasured("the saver wrote no counts to QV_STATS_FILE")
    counted = long_run["seconds"] - short_run["seconds"]
    rate = ((long_run["steps"] - short_run["steps"]) / counted,
            (long_run["refreshes"] - short_run["refreshes"]) / counted)
    other = [f"Wine: the normal run {normal[0]:.1f} % + wineserver {normal[1]:.1f} %; "
             f"/s counts over {counted:.1f} s: "
             f"{long_run['steps'] - short_run['steps']} steps, {long_run['refreshes'] - short_run['refreshes']} "
             "pictures (Wine tells no refresh rate: the program paces itself at 60 Hz)"]
    for name, what in (("saver", "/s"), ("wallpaper", "--wallpaper (its first process and its part)")):
        other.append(f"Wine {what}, each run (own + wineserver CPU): " +
                     "; ".join(f"{mine:.2f} + {theirs:.2f} %" for mine, theirs in sides[name]))
    rows = [("Wine: /s (paced, the median of its runs) at most 0.1 x the normal run (the program and the "
             "Wine server)",
             f"{sum(saver):.2f} %", f"normal run {sum(normal):.1f} %",
             sum(saver) / sum(normal) if sum(normal) > 0 else None, 0.1)]
    rows.append(("Wine: --wallpaper (its first process and its part) at most 1.2 x /s (the program and the "
                 f"Wine server; medians of {ROUNDS} alternating runs of {span:g} s)",
                 f"{wallpaper[0]:.2f} % + {wallpaper[1]:.2f} % = {sum(wallpaper):.2f} %",
                 f"{saver[0]:.2f} % + {saver[1]:.2f} % = {sum(saver):.2f} %",
                 sum(wallpaper) / sum(saver) if sum(saver) > 0 else None, 1.2))
    rows += pace_rows("Wine /s", rate, counted)
    return rows, other

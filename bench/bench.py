#!/usr/bin/env python3
"""Measures the toy against its performance targets and prints every ratio beside its limit.

    bench.py [--build-dir build] [--markdown PATH] [--runs N] [--present-seconds S] [--parts LIST]

In-process figures come from quorvelantix-bench (Google Benchmark, three repetitions, medians).
The X11 figures come from the toy and from quorvelantix-x11-floor, each on an Xvfb of its own
started here: presenting at 1920x1080, start-up and memory at 3840x2160 (N runs each, medians;
toy and floor take turns so that load from elsewhere falls on both). The toy reports through
QV_X11_STATS=1 and is ended with a left click from xdotool; its peak memory comes from GNU time.
The Wayland figures come the same way from the toy on its Wayland driver and from
quorvelantix-wayland-floor, on a headless sway of their own (QV_WAYLAND_STATS=1; the left click
through swaymsg); they are skipped with a note where sway or the Wayland programs are missing.

Exits 0 when everything was measured, whether or not each target was met; 1 when something
could not be measured.
"""

import argparse
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import xvfb as xvfb_server  # noqa: E402
import sway as sway_server  # noqa: E402
import pace_bench  # noqa: E402

BENCH_TIMEOUT = 1200  # seconds for the whole Google Benchmark run
TOY_TIMEOUT = 60
XVFB_TIMEOUT = 900
MIB = 1 << 20


class Unmeasured(Exception):
    pass


# ---- Xvfb and the programs on it -------------------------------------------------------------


class BenchXvfb(xvfb_server.Xvfb):
    def __init__(self, width, height):
        super().__init__(width, height, limit=XVFB_TIMEOUT)

    def __enter__(self):
        try:
            return super().__enter__()
        except RuntimeError as error:
            raise Unmeasured(str(error)) from error


def click(xvfb, width, height):
    subprocess.run(["timeout", "10", "xdotool", "mousemove", str(width // 2), str(height // 3), "click", "1"],
                   env=xvfb.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def end_with_click(proc, click_once):
    """Left-clicks until the toy ends (a few tries); raises unless it ends with exit code 0."""
    code = None
    for _ in range(5):
        click_once()
        try:
            code = proc.wait(timeout=3)
            break
        except subprocess.TimeoutExpired:
            pass
    if code is None:
        raise Unmeasured("the toy did not end on a left click")
    if code != 0:
        raise Unmeasured(f"the toy ended with exit code {code}")


def peak_rss_kib(time_path):
    """The maximum resident set size in GNU time's report."""
    with open(time_path, encoding="utf-8", errors="replace") as f:
        found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
    if not found:
        raise Unmeasured("GNU time reported no maximum resident set size")
    return int(found.group(1))


def toy_stats(stderr_text, driver="x11"):
    """The counters of the display driver's lines on standard error ("quorvelantix: x11: ...")."""
    stats = {}
    for line in stderr_text.splitlines():
        if line.startswith(f"quorvelantix: {driver}: "):
            parts = [part.rpartition(" ") for part in line.split(": ", 2)[2].split(", ")]
            if all(re.fullmatch(r"\d+(\.\d+)?", value) for _, _, value in parts):
                stats.update((key, float(value) if "." in value else int(value)) for key, _, value in parts)
    if not stats:
        raise Unmeasured(f"the toy printed no {driver} counters: {stderr_text.strip()[-300:]!r}")
    return stats


def run_toy(build, xvfb, size, seconds, timed=False):
    """Runs the toy for about `seconds`, ends it with a left click; its counters (and peak RSS in KiB)."""
    with tempfile.TemporaryDirectory() as tmp:
        err_path = os.path.join(tmp, "err")
        time_path = os.path.join(tmp, "time")
        command = [os.path.join(build, "quorvelantix")]
        if timed:
            command = ["/usr/bin/time", "-v", "-o", time_path] + command
        with open(err_path, "wb") as err:
            proc = subprocess.Popen(["timeout", str(TOY_TIMEOUT)] + command, env=xvfb.env(QV_X11_STATS="1"),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            try:
                time.sleep(seconds)
                end_with_click(proc, lambda: click(xvfb, *size))
            finally:
                if proc.poll() is None:
                    proc.terminate()
                    proc.wait(timeout=10)
        with open(err_path, encoding="utf-8", errors="replace") as f:
            stats = toy_stats(f.read())
        if timed:
            stats["peak rss kib"] = peak_rss_kib(time_path)
        return stats


def run_floor(build, xvfb, *args):
    """Runs the floor program; the number it prints."""
    proc = subprocess.run(["timeout", str(TOY_TIMEOUT), os.path.join(build, "quorvelantix-x11-floor")] + list(args),
                          env=xvfb.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if proc.returncode != 0:
        raise Unmeasured(f"quorvelantix-x11-floor {' '.join(args)} failed ({proc.returncode}): "
                         f"{proc.stderr.decode(errors='replace').strip()}")
    words = proc.stdout.decode().split()
    if len(words) != 2:
        raise Unmeasured(f"quorvelantix-x11-floor printed {proc.stdout!r}")
    return float(words[1])


# ---- Measurements ----------------------------------------------------------------------------


def google_benchmarks(build):
    """Median real time in nanoseconds of each benchmark of quorvelantix-bench, by name."""
    binary = os.path.join(build, "bench", "quorvelantix-bench")
    if not os.access(binary, os.X_OK):
        raise Unmeasured(f"{binary} is missing")
    proc = subprocess.run(["timeout", str(BENCH_TIMEOUT), binary, "--benchmark_format=json",
                           "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if proc.returncode != 0:
        raise Unmeasured(f"quorvelantix-bench failed ({proc.returncode}): {proc.stderr.decode(errors='replace')[-300:]}")
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    medians = {}
    for b in json.loads(proc.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]
    return medians


def presenting(build, runs, seconds):
    """Mean microseconds of the toy's presenting pass and of the floor's, medians over the runs."""
    width, height = 1920, 1080
    toy, floor, passes = [], [], []
    with BenchXvfb(width, height) as xvfb:
        for _ in range(runs):
            stats = run_toy(build, xvfb, (width, height), seconds)
            if stats.get("presenting passes", 0) <= 0:
                raise Unmeasured(f"the toy counted no presenting pass: {stats}")
            toy.append(stats["presenting ns"] / 1000.0)
            passes.append(stats["presenting passes"])
            floor.append(run_floor(build, xvfb, "--present", "20000"))
    return statistics.median(toy), statistics.median(floor), statistics.median(passes)


def buffer_bytes(width, height):
    """One frame buffer of the toy: (W + 2M) x (H + 2M) pixels of 3 bytes, rows padded to 4."""
    margin = int(width / 640 * 6 + 0.5)
    stride = ((width + 2 * margin) * 3 + 3) & ~3
    return stride * (height + 2 * margin)


def startup_and_memory(build, runs):
    """The toy's first picture and the floor's (microseconds) as (median, worst) each, and the
    median of the toy's peak RSS (bytes)."""
    width, height = 3840, 2160
    toy, floor, rss = [], [], []
    with BenchXvfb(width, height) as xvfb:
        for _ in range(runs):
            stats = run_toy(build, xvfb, (width, height), 1.0, timed=True)
            if stats.get("first picture us", 0) <= 0:
                raise Unmeasured(f"the toy reported no first picture: {stats}")
            toy.append(stats["first picture us"])
            rss.append(stats["peak rss kib"] * 1024)
            floor.append(run_floor(build, xvfb, "--startup"))
    return ((statistics.median(toy), max(toy)), (statistics.median(floor), max(floor)), statistics.median(rss),
            buffer_bytes(width, height))


def soft_figures(build, soft_build, runs):
    """The extended reals in software against the x87, side by side in one run: the step and the
    sprite at 3840 from both builds' benchmarks (medians of 3), and start-up to the first picture
    at 3840x2160 on Xvfb (medians of `runs`, the two programs in turn)."""
    binary = os.path.join(soft_build, "bench", "quorvelantix-bench")
    if not os.access(binary, os.X_OK) or not os.access(os.path.join(soft_build, "quorvelantix"), os.X_OK):
        raise Unmeasured(f"the software-extended build is missing in {soft_build} (make bench builds it)")
    wanted = "--benchmark_filter=^BM_(Step|BuildSprite/3840)$"
    medians = {}
    for form, folder in (("x87", build), ("soft", soft_build)):
        proc = subprocess.run(["timeout", str(BENCH_TIMEOUT), os.path.join(folder, "bench", "quorvelantix-bench"),
                               wanted, "--benchmark_format=json", "--benchmark_repetitions=3",
                               "--benchmark_report_aggregates_only=true"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        if proc.returncode != 0:
            raise Unmeasured(f"{form} benchmark failed ({proc.returncode}): {proc.stderr.decode(errors='replace')[-300:]}")
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
        for b in json.loads(proc.stdout)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                medians[(form, b["run_name"])] = b["real_time"] * scale[b["time_unit"]]
    rows = []
    for name, label, limit in (("BM_Step", "(S1) step, software extended real within 3 x the x87", 3.0),
                               ("BM_BuildSprite/3840", "(S2) BuildSprite at 3840, software within 1.5 x the x87",
                                1.5)):
        soft, hard = medians.get(("soft", name)), medians.get(("x87", name))
        if soft is None or hard is None:
            raise Unmeasured(f"{name} was not measured in both forms")
        rows.append(Row(label, f"soft {fmt_time(soft)}", f"x87 {fmt_time(hard)}", soft / hard, limit, True))
    width, height = 3840, 2160
    starts = {"x87": [], "soft": []}
    with BenchXvfb(width, height) as xvfb:
        for _ in range(runs):
            for form, folder in (("x87", build), ("soft", soft_build)):
                stats = run_toy(folder, xvfb, (width, height), 1.0)
                if stats.get("first picture us", 0) <= 0:
                    raise Unmeasured(f"the {form} toy reported no first picture: {stats}")
                starts[form].append(stats["first picture us"])
    soft, hard = statistics.median(starts["soft"]), statistics.median(starts["x87"])
    rows.append(Row("(S3) start-up to the first picture, software within 1.2 x the x87 (Xvfb 3840x2160)",
                    f"soft {soft / 1000:.1f} ms", f"x87 {hard / 1000:.1f} ms", soft / hard, 1.2, True))
    return rows


# ---- The Wayland driver on a headless sway --------------------------------------------------------


class WaylandSession:
    """A headless sway with a pointer on its seat and copies of the toy and the floor program."""

    def __init__(self, build, width, height):
        self.build = build
        self.sway = sway_server.Sway(width, height, limit=XVFB_TIMEOUT)

    def __enter__(self):
        try:
            self.sway.__enter__()
            self.sway.add_pointer(os.path.join(self.build, "qv-wayland-pointer"))
            self.toy, self.floor = self.sway.install(os.path.join(self.build, "quorvelantix"),
                                                     os.path.join(self.build, "quorvelantix-wayland-floor"))
        except (RuntimeError, OSError) as error:
            self.sway.__exit__()
            raise Unmeasured(str(error)) from error
        return self

    def __exit__(self, *exc):
        self.sway.__exit__()


def run_wayland_toy(session, seconds, timed=False):
    """Runs the toy on its Wayland driver for about `seconds`, ends it with a left click; its
    counters (and peak RSS in KiB)."""
    sway = session.sway
    time_path = os.path.join(sway.shots, "time")
    command = [session.toy]
    if timed:
        command = ["/usr/bin/time", "-v", "-o", time_path] + command
    proc = sway.popen(command, limit=TOY_TIMEOUT, QV_DRIVER="wayland", QV_WAYLAND_STATS="1")
    try:
        time.sleep(seconds)
        end_with_click(proc, lambda: sway.click("button1", sway.width // 2, sway.height // 3))
        stats = toy_stats(proc.stderr.read().decode(errors="replace"), "wayland")
    finally:
        xvfb_server.kill_group(proc)
    if timed:
        stats["peak rss kib"] = peak_rss_kib(time_path)
    return stats


def run_wayland_floor(session, *args):
    """Runs the Wayland floor program; the number it prints."""
    try:
        out = session.sway.run([session.floor, *args], timeout=TOY_TIMEOUT)
    except RuntimeError as error:
        raise Unmeasured(str(error)) from error
    words = out.decode().split()
    if len(words) != 2:
        raise Unmeasured(f"quorvelantix-wayland-floor printed {out!r}")
    return float(words[1])


def wayland_presenting(build, runs, seconds):
    """Mean microseconds of the toy's presenting pass and of the floor's on sway, medians over the runs."""
    toy, floor, passes = [], [], []
    with WaylandSession(build, 1920, 1080) as session:
        for _ in range(runs):
            stats = run_wayland_toy(session, seconds)
            if stats.get("presenting passes", 0) <= 0:
                raise Unmeasured(f"the toy counted no presenting pass: {stats}")
            toy.append(stats["presenting ns"] / 1000.0)
            passes.append(stats["presenting passes"])
            floor.append(run_wayland_floor(session, "--present", "20000"))
    return statistics.median(toy), statistics.median(floor), statistics.median(passes)


def wayland_startup_and_memory(build, runs):
    """The toy's first committed picture and the floor's (microseconds) as (median, worst) each;
    medians of the toy's peak RSS (bytes) and of its shm buffers (bytes), at 3840x2160."""
    width, height = 3840, 2160
    toy, floor, rss, shm = [], [], [], []
    with WaylandSession(build, width, height) as session:
        for _ in range(runs):
            stats = run_wayland_toy(session, 1.0, timed=True)
            if stats.get("first picture us", 0) <= 0:
                raise Unmeasured(f"the toy reported no first picture: {stats}")
            toy.append(stats["first picture us"])
            rss.append(stats["peak rss kib"] * 1024)
            shm.append(stats["buffers"] * 4 * width * height)
            floor.append(run_wayland_floor(session, "--startup"))
    return ((statistics.median(toy), max(toy)), (statistics.median(floor), max(floor)), statistics.median(rss),
            statistics.median(shm), buffer_bytes(width, height))


def startup_cells(toy, floor):
    """The measured and reference cells of a start-up row: medians, and the worst start beside them
    (a start that waits out a deadline shows there, not in the median)."""
    return (f"toy {toy[0] / 1000:.1f} ms (worst {toy[1] / 1000:.1f} ms)",
            f"floor {floor[0] / 1000:.1f} ms (worst {floor[1] / 1000:.1f} ms)")


# ---- Report ----------------------------------------------------------------------------------


class Row:
    def __init__(self, target, measured, reference, ratio, limit, at_most):
        self.target, self.measured, self.reference = target, measured, reference
        self.ratio, self.limit, self.at_most = ratio, limit, at_most

    def met(self):
        if self.ratio is None:
            return None
        return self.ratio <= self.limit if self.at_most else self.ratio >= self.limit

    def cells(self):
        met = self.met()
        return [self.target, self.measured, self.reference,
                "-" if self.ratio is None else f"{self.ratio:.2f}",
                ("<= " if self.at_most else ">= ") + f"{self.limit:g}",
                "not measured" if met is None else ("met" if met else "NOT MET")]


# ---- The web build -----------------------------------------------------------------------------

WEB_SITE_FILES = ("index.html", "page.js", "canvas.js", "quorvelantix.js", "quorvelantix.wasm", "favicon.png",
                  "manifest.webmanifest", "icon-192.png", "icon-512.png", "icon-maskable-512.png", "sw.js")


def native_x11_steps(build, seconds):
    """Simulation steps per second of the X11 program on Xvfb at 1920x1080 (QV_RATE_SECONDS)."""
    with BenchXvfb(1920, 1080) as xvfb, tempfile.TemporaryDirectory() as tmp:
        err_path = os.path.join(tmp, "err")
        with open(err_path, "wb") as err:
            proc = subprocess.Popen(["timeout", str(TOY_TIMEOUT), os.path.join(build, "quorvelantix")],
                                    env=xvfb.env(QV_RATE_SECONDS=str(seconds)), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err)
            try:
                deadline = time.monotonic() + seconds + 30
                found = None
                while found is None and time.monotonic() < deadline and proc.poll() is None:
                    time.sleep(0.2)
                    with open(err_path, encoding="utf-8", errors="replace") as f:
                        found = re.search(r"quorvelantix: (\d+) steps/s", f.read())
                end_with_click(proc, lambda: click(xvfb, 1920, 1080))
            finally:
                if proc.poll() is None:
                    proc.terminate()
                    proc.wait(timeout=10)
        if found is None:
            raise Unmeasured("the X11 program printed no steps per second")
        return int(found.group(1))


def web_figures(build, web_build, node_modules, medians, seconds=5):
    """The web build against the native one: rows with targets, and other figures."""
    import gzip
    rows, other = [], []
    site = os.path.join(web_build, "site")
    harness = os.path.join(web_build, "bench", "web_bench.js")
    proc = subprocess.run(["node", "--no-experimental-fetch", harness], capture_output=True, text=True,
                          timeout=600, check=False)
    if proc.returncode != 0:
        raise Unmeasured(f"{harness} failed: {proc.stderr[-300:]}")
    wasm = dict((k, float(v)) for k, v in (line.split() for line in proc.stdout.splitlines() if line.strip()))
    for name, key, scale, label in (("BM_Step", "step_ns", 1, "step"),
                                    ("BM_RenderFrame/1920", "render_us", 1e3, "RenderFrame at 1920")):
        native = medians.get(name)
        mine = wasm[key] * scale
        other.append(f"web {label} under node: {fmt_time(mine)}" +
                     (f", native {fmt_time(native)} ({mine / native:.1f} x the native time)" if native else ""))
    other.append(f"web BuildSprite at 1920 under node: {wasm['sprite_ms']:.0f} ms")

    proc = subprocess.run(["node", os.path.join(os.path.dirname(__file__), "browser_bench.mjs"),
                           site, node_modules, str(seconds)], capture_output=True, text=True, timeout=600,
                          check=False)
    if proc.returncode != 0:
        raise Unmeasured(f"the browser figures failed: {proc.stderr[-300:]}")
    b = json.loads(proc.stdout.strip().splitlines()[-1])
    native_steps = native_x11_steps(build, seconds)
    other.append(f"web simulation in headless Chromium 1920x1080: {b['steps_per_s']:.0f} steps/s, "
                 f"{b['frames_per_s']:.0f} frames/s; native X11 program on Xvfb 1920x1080: {native_steps} steps/s "
                 f"(the web build {b['steps_per_s'] / native_steps:.2f} x)")
    rows.append(Row("(9) web: pictures on the canvas >= 95 % of the display's rate (1920x1080)",
                    f"{b['pictures_per_s']:.1f}/s", f"display {b['display_per_s']:.1f}/s",
                    b["pictures_per_s"] / b["display_per_s"], 0.95, False))
    rows.append(Row("(10) web: page main thread busy <= 10 %", f"{100 * b['main_busy_share']:.1f} %", "wall time",
                    b["main_busy_share"], 0.10, True))
    for tag, kind, v in (("", "quiet", b), ("'", "two busy loops", b["loaded"])):
        rows.append(Row(f"(11{tag}) web: first visit, load to first picture <= 1 s (1920x1080, {kind})",
                        f"{v['load_ms']:.0f} ms", "1000 ms", v["load_ms"] / 1000.0, 1.0, True))
        rows.append(Row(f"(11b{tag}) web: second visit (service worker's cache), load to first picture <= 300 ms "
                        f"({kind})", f"{v['second_visit_ms']:.0f} ms", "300 ms", v["second_visit_ms"] / 300.0, 1.0,
                        True))
        other.append(f"web load floor, {kind} (a page whose first script starts a Worker that compiles the .wasm, "
                     f"navigation to compiled): {v['floor_ms']:.0f} ms in a new profile, {v['floor_second_ms']:.0f} ms "
                     f"again in the same one (medians of 5)")
        other.append(f"web first-visit load phases, {kind} (ms after navigation: page.js ran, Worker made, its script "
                     "began, program loaded, start-up done, first picture), each load: " +
                     "; ".join(", ".join(str(x) for x in p) for p in v["load_phases_ms"]))
        other.append(f"web second-visit load phases, {kind}, each load: " +
                     "; ".join(", ".join(str(x) for x in p) for p in v["second_visit_phases_ms"]))
    compressed = 0
    for name in WEB_SITE_FILES:
        with open(os.path.join(site, name), "rb") as f:
            compressed += len(gzip.compress(f.read(), 9))
    rows.append(Row("(12) web: the site's transfer size, gzip, <= 300 KiB", f"{compressed / 1024:.1f} KiB",
                    "300 KiB", compressed / (300 * 1024), 1.0, True))
    return rows, other


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} us"
    return f"{ns:.1f} ns"


def benchmark_rows(medians):
    rows = []

    def get(name):
        return medians.get(name)

    def row(target, num_name, den_name, limit, at_most, label_num, label_den):
        num, den = get(num_name), get(den_name)
        if num is None or den is None:
            missing = num_name if num is None else den_name
            rows.append(Row(target, f"{missing} missing", "-", None, limit, at_most))
            return
        rows.append(Row(target, f"{label_num} {fmt_time(num)}", f"{label_den} {fmt_time(den)}", num / den, limit,
                        at_most))

    for w in (1920, 3840):
        row(f"(1) RenderFrame within 3 x CopySquares at {w}", f"BM_RenderFrame/{w}", f"BM_CopySquares/{w}", 3, True,
            "RenderFrame", "CopySquares")
    for w in (640, 1920, 3840):
        row(f"(1) RenderFrame 30 x faster than cairo at {w}", f"BM_CairoFrame/{w}", f"BM_RenderFrame/{w}", 30, False,
            "cairo", "RenderFrame")
    row("(2) Step 50 x faster than Box2D", "BM_Box2DStep", "BM_Step", 50, False, "Box2D", "Step")
    return rows


def render(rows, markdown):
    header = ["target", "measured", "reference", "ratio", "limit", "result"]
    table = [header] + [r.cells() for r in rows]
    if markdown:
        lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        lines += ["| " + " | ".join(cells) + " |" for cells in table[1:]]
        return "\n".join(lines)
    widths = [max(len(cells[i]) for cells in table) for i in range(len(header))]
    lines = ["  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip() for cells in table]
    lines.insert(1, "  ".join("-" * w for w in widths))
    return "\n".join(lines)


def machine():
    cpu = ""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{cpu}, {os.cpu_count()} cores, Linux {platform.release()}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--markdown", metavar="PATH", help="also write the table as Markdown to PATH")
    parser.add_argument("--runs", type=int, default=30, help="start-up and memory runs of each program")
    parser.add_argument("--present-runs", type=int, default=3, help="presenting runs of each program")
    parser.add_argument("--present-seconds", type=float, default=3.0, help="how long each toy run presents")
    parser.add_argument("--parts", default="google,soft,web,x11,wayland,pace",
                        help="which figures to measure, comma-separated: google, soft, web, x11, wayland, pace "
                             "(the paced runs: pace-x11, pace-wayland, pace-web and pace-wine alone) "
                             "(default: all)")
    parser.add_argument("--soft-build-dir", default="build-soft-bench",
                        help="the build with the extended reals in software, for the soft figures")
    parser.add_argument("--web-build", default="build-web",
                        help="the web preset's tree (its site/ and bench/web_bench.js) for the web figures")
    parser.add_argument("--mingw-build", default="build-mingw64",
                        help="the 64-bit Windows tree, for the paced figures under Wine")
    parser.add_argument("--web-node-modules", default="build/tests/web-node/node_modules",
                        help="where the browser suite's driver is installed")
    args = parser.parse_args()
    build = args.build_dir
    parts = set(args.parts.split(","))
    paced = ("pace-x11", "pace-wayland", "pace-web", "pace-wine")
    if not parts <= {"google", "soft", "web", "x11", "wayland", "pace", *paced}:
        parser.error(f"unknown part in --parts {args.parts}")
    if "pace" in parts:
        parts |= set(paced)

    for tool in ("Xvfb", "xdotool", "timeout"):
        if subprocess.run(["which", tool], stdout=subprocess.DEVNULL, check=False).returncode != 0:
            print(f"bench.py: {tool} is missing", file=sys.stderr)
            return 1
    if not os.access("/usr/bin/time", os.X_OK):
        print("bench.py: GNU time (/usr/bin/time) is missing", file=sys.stderr)
        return 1

    rows, other, failures = [], [], []

    medians = {}
    if "google" in parts:
        print("Google Benchmark (3 repetitions, medians) ...", file=sys.stderr, flush=True)
        try:
            medians = google_benchmarks(build)
            rows += benchmark_rows(medians)
            for name in ("BM_StepDouble", "BM_BuildSprite/640", "BM_BuildSprite/1920", "BM_BuildSprite/3840"):
                if name in medians:
                    other.append(f"{name}: {fmt_time(medians[name])}")
            for w in (640,):
                for name in (f"BM_RenderFrame/{w}", f"BM_CopySquares/{w}"):
                    if name in medians:
                        other.append(f"{name}: {fmt_time(medians[name])}")
        except Unmeasured as e:
            failures.append(str(e))

    if "soft" in parts:
        print("the extended reals in software against the x87 ...", file=sys.stderr, flush=True)
        try:
            rows += soft_figures(build, args.soft_build_dir, args.runs)
        except Unmeasured as e:
            failures.append(f"soft: {e}")

    if "web" in parts:
        if os.path.exists(os.path.join(args.web_build, "bench", "web_bench.js")):
            print("the web build: node and headless Chromium ...", file=sys.stderr, flush=True)
            try:
                web_rows, web_other = web_figures(build, args.web_build, args.web_node_modules, medians)
                rows += web_rows
                other += web_other
            except (Unmeasured, subprocess.TimeoutExpired) as e:
                failures.append(f"web: {e}")
        else:
            other.append("web figures skipped: build-web/site and build-web/bench/web_bench.js are missing")

    if "x11" in parts:
        print("presenting on Xvfb 1920x1080 ...", file=sys.stderr, flush=True)
        try:
            toy, floor, passes = presenting(build, args.present_runs, args.present_seconds)
            rows.append(Row("(3) presenting pass within 1.3 x SHM put + sync (1920x1080)",
                            f"toy {toy:.1f} us", f"floor {floor:.1f} us", toy / floor, 1.3, True))
            other.append(f"presenting passes timed per toy run (median): {passes}")
        except Unmeasured as e:
            failures.append(str(e))
            rows.append(Row("(3) presenting pass within 1.3 x SHM put + sync (1920x1080)", str(e), "-", None, 1.3, True))

        print("start-up and memory on Xvfb 3840x2160 ...", file=sys.stderr, flush=True)
        try:
            toy, floor, rss, one_buffer = startup_and_memory(build, args.runs)
            rows.append(Row("(4) start-up within 1.5 x minimal Xlib program (3840x2160)",
                            *startup_cells(toy, floor), toy[0] / floor[0], 1.5, True))
            allowance = 2 * one_buffer + 10 * MIB
            rows.append(Row("(5) peak RSS within 1.2 x (2 buffers + 10 MiB) (3840x2160)",
                            f"{rss / MIB:.1f} MiB", f"{allowance / MIB:.1f} MiB", rss / allowance, 1.2, True))
            other.append(f"one frame buffer at 3840x2160: {one_buffer} bytes ({one_buffer / MIB:.2f} MiB)")
        except Unmeasured as e:
            failures.append(str(e))
            rows.append(Row("(4) start-up within 1.5 x minimal Xlib program (3840x2160)", str(e), "-", None, 1.5, True))
            rows.append(Row("(5) peak RSS within 1.2 x (2 buffers + 10 MiB) (3840x2160)", str(e), "-", None, 1.2, True))

    if "wayland" in parts:
        wayland_ready = all(os.access(os.path.join(build, name), os.X_OK)
                            for name in ("quorvelantix", "quorvelantix-wayland-floor", "qv-wayland-pointer"))
        wayland_ready = wayland_ready and all(
            subprocess.run(["which", tool], stdout=subprocess.DEVNULL, check=False).returncode == 0
            for tool in ("sway", "swaymsg", "setpriv"))
        if not wayland_ready:
            other.append("Wayland figures skipped: sway or the Wayland programs are missing")
        else:
            print("Wayland presenting on sway 1920x1080 ...", file=sys.stderr, flush=True)
            target = "(6) Wayland presenting pass within 1.3 x wl_shm copy + commit + round trip (1920x1080)"
            try:
                toy, floor, passes = wayland_presenting(build, args.present_runs, args.present_seconds)
                rows.append(Row(target, f"toy {toy:.1f} us", f"floor {floor:.1f} us", toy / floor, 1.3, True))
                other.append(f"Wayland presenting passes timed per toy run (median): {passes}")
            except Unmeasured as e:
                failures.append(str(e))
                rows.append(Row(target, str(e), "-", None, 1.3, True))

            print("Wayland start-up and memory on sway 3840x2160 ...", file=sys.stderr, flush=True)
            start_target = "(7) Wayland start-up within 1.5 x bare wl_shm client (3840x2160)"
            memory_target = "(8) Wayland peak RSS within 1.2 x (2 buffers + shm buffers + 10 MiB) (3840x2160)"
            try:
                toy, floor, rss, shm, one_buffer = wayland_startup_and_memory(build, args.runs)
                rows.append(Row(start_target, *startup_cells(toy, floor), toy[0] / floor[0], 1.5, True))
                allowance = 2 * one_buffer + shm + 10 * MIB
                rows.append(Row(memory_target, f"{rss / MIB:.1f} MiB", f"{allowance / MIB:.1f} MiB", rss / allowance,
                                1.2, True))
                other.append(f"Wayland shm buffers at 3840x2160 (median): {shm / MIB:.1f} MiB")
            except Unmeasured as e:
                failures.append(str(e))
                rows.append(Row(start_target, str(e), "-", None, 1.5, True))
                rows.append(Row(memory_target, str(e), "-", None, 1.2, True))

    for part, what, measure in (
            ("pace-x11", "X11 on Xvfb 1920x1080 beside the paced floor program and the daemon's own hacks",
             lambda: pace_bench.x11_figures(build)),
            ("pace-x11", "the X11 wallpaper on Xvfb 1920x1080 under openbox beside the paced saver",
             lambda: pace_bench.x11_wallpaper_figures(build)),
            ("pace-wayland", "Wayland on sway 1920x1080 beside a floor client",
             lambda: pace_bench.wayland_figures(build)),
            ("pace-web", "the web page in Chromium beside a floor page",
             lambda: pace_bench.web_figures(args.web_build, args.web_node_modules)),
            ("pace-wine", "the Windows program under Wine, /s beside the normal run",
             lambda: pace_bench.wine_figures(args.mingw_build))):
        if part in parts:
            print(f"the paced runs: {what} ...", file=sys.stderr, flush=True)
            try:
                pace_rows, pace_other = measure()
                rows += [Row(*cells, True) for cells in pace_rows]
                other += pace_other
            except (Unmeasured, pace_bench.Unmeasured, RuntimeError, subprocess.TimeoutExpired) as e:
                failures.append(f"the paced runs, {what}: {e}")

    notes = [
        f"Machine: {machine()}.",
        "Google Benchmark figures are medians of 3 repetitions (real time).",
        f"Presenting: the toy's mean wall time from the simulation thread's GetDC to its ReleaseDC (which "
        f"syncs) for passes that copied rectangles, against quorvelantix-x11-floor --present 20000 (two "
        f"shared-memory puts of 92x92 and 91x93 converted from 24-bit pixels, then XSync); medians of "
        f"{args.present_runs} runs of {args.present_seconds:g} s each.",
        f"Start-up: process start (/proc/self/stat starttime, 10 ms ticks, against CLOCK_BOOTTIME) to the sync "
        f"that ends the first whole-window copy, against quorvelantix-x11-floor --startup (full-screen window, "
        f"felt fill of a 24-bit buffer, conversion, one shared-memory put, XSync); medians of {args.runs} runs, "
        f"toy and floor in turn, with the worst of them beside the median.",
        f"Memory: GNU time's maximum resident set size of the same {args.runs} toy runs (median).",
        f"Wayland (headless sway 1.7, pixman, as an unprivileged user): the toy's presenting pass is the "
        f"simulation thread's GetDC to ReleaseDC of a frame plus the commit that carries it with the readout "
        f"drawn after it, up to its flush, against quorvelantix-wayland-floor --present 20000 "
        f"(two rectangles converted into a released wl_shm buffer, damage, commit, round trip); start-up is "
        f"process start to the flush of the first commit holding the whole window, against "
        f"quorvelantix-wayland-floor --startup (fullscreen toplevel, first configure, felt fill, conversion into "
        f"one wl_shm buffer, commit); memory counts the shm buffers the toy made beside its two frame buffers.",
        f"The paced X11 and Wayland rows: {pace_bench.ROUNDS} rounds, each side (the toy, its floor program, on X11 "
        f"each of the daemon's hacks, on Wayland a --saver) running once a round for {pace_bench.SPAN} s, in turn; "
        f"each row compares the medians of the sides' runs. CPU is the time the threads of each process tree ran "
        f"(schedstat); a wake-up is a voluntary context switch of one of the program's threads.",
    ]

    print()
    print(render(rows, markdown=False))
    if other:
        print()
        for line in other:
            print(line)
    for line in failures:
        print(f"not measured: {line}")

    if args.markdown:
        os.makedirs(os.path.dirname(os.path.abspath(args.markdown)), exist_ok=True)
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write("# Measured figures\n\n")
            f.write(f"Written by `make bench` (`bench/bench.py`) on {datetime.date.today().isoformat()}.\n\n")
            f.write(render(rows, markdown=True) + "\n\n")
            for line in notes:
                f.write(f"- {line}\n")
            if other:
                f.write("\nOther figures:\n\n")
                for line in other:
                    f.write(f"- {line}\n")
            for line in failures:
                f.write(f"\nNot measured: {line}\n")
        print(f"\nwritten to {args.markdown}")

    return 1 if failures or any(r.met() is None for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())

"""An Xvfb on a free display number that the server picks itself, for the end-to-end tests and
the benchmark script."""

import os
import select
import signal
import subprocess
import time


def kill_group(proc):
    """Ends a process started under `timeout` (its own process group) and everything in it."""
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            pass


def read_display(read_end, seconds):
    """The display name Xvfb writes to its -displayfd pipe, or None; closes the pipe."""
    number = b""
    deadline = time.monotonic() + seconds
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.2)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    return ":" + number.strip().decode() if number.strip() else None


def xvfb_command(size, write_end):
    return ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp", "-noreset"]


def xrandr(display, *args):
    """Runs xrandr on the display; its standard output, or RuntimeError when it fails."""
    proc = subprocess.run(["timeout", "20", "xrandr", *args], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
    if proc.returncode != 0:
        raise RuntimeError(f"xrandr {' '.join(args)} failed ({proc.returncode}): {proc.stderr.strip()}")
    return proc.stdout


class Xvfb:
    """An Xvfb of the given size for the length of a `with` block, ended with everything it runs.

    `monitors` are RandR 1.5 monitors made on the one screen once it runs, each as
    `xrandr --setmonitor` takes it: (name, geometry, output), a name with a leading * for the
    primary, e.g. ("*LEFT", "1920/508x1080/286+0+0", "screen") and ("RIGHT",
    "1280/338x1024/270+1920+0", "none"). The server runs with -noreset, so they outlive xrandr."""

    def __init__(self, width, height, depth=24, limit=900, start_seconds=15, extra=(), monitors=()):
        self.width, self.height, self.depth = width, height, depth
        self.extra = list(extra)  # more options for the server
        self.monitors = list(monitors)
        self.limit, self.start_seconds = limit, start_seconds
        self.proc = None
        self.display = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        size = f"{self.width}x{self.height}x{self.depth}"
        self.proc = subprocess.Popen(["timeout", str(self.limit), *xvfb_command(size, write_end), *self.extra],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.display = read_display(read_end, self.start_seconds)
        if self.display is None:
            kill_group(self.proc)
            raise RuntimeError(f"Xvfb {size} did not start")
        try:
            for monitor in self.monitors:
                self.set_monitor(*monitor)
        except RuntimeError:
            kill_group(self.proc)
            raise
        return self

    def monitor_names(self):
        """The names of the RandR monitors as `xrandr --listmonitors` tells them, the primary with
        its leading *, in the server's order."""
        lines = xrandr(self.display, "--listmonitors").splitlines()[1:]
        return [line.split()[1].lstrip("+") for line in lines if len(line.split()) > 1]

    def set_monitor(self, name, geometry, output):
        """Makes a monitor of a name the server does not list yet; returns once it lists it."""
        xrandr(self.display, "--setmonitor", name, geometry, output)
        deadline = time.monotonic() + self.start_seconds
        while name not in self.monitor_names():
            if time.monotonic() >= deadline:
                raise RuntimeError(f"monitor {name} is not listed after xrandr --setmonitor")
            time.sleep(0.05)

    def delete_monitor(self, name):
        """Removes the monitor `name` (without its *) and returns once the server no longer lists it."""
        xrandr(self.display, "--delmonitor", name)
        deadline = time.monotonic() + self.start_seconds
        while any(listed.lstrip("*") == name for listed in self.monitor_names()):
            if time.monotonic() >= deadline:
                raise RuntimeError(f"monitor {name} is still listed after xrandr --delmonitor")
            time.sleep(0.05)

    def env(self, **extra):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def __exit__(self, *exc):
        kill_group(self.proc)

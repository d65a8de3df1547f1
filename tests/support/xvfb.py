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


class Xvfb:
    """An Xvfb of the given size for the length of a `with` block, ended with everything it runs."""

    def __init__(self, width, height, depth=24, limit=900, start_seconds=15, extra=()):
        self.width, self.height, self.depth = width, height, depth
        self.extra = list(extra)  # more options for the server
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
        return self

    def env(self, **extra):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def __exit__(self, *exc):
        kill_group(self.proc)

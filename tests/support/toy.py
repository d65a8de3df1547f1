"""The program under test as a child process of an end-to-end suite, and waiting for conditions.

`Toy` starts a command in a process group of its own (under `timeout`, so a hung run still ends),
with standard error in a file that can be read at any moment; `stop` ends the whole group.
`poll_until` is how a check waits for what it checks: it probes again until the condition holds
or a generous deadline passes, and hands back the last probe either way, so that a failed check
can say what it saw. No check waits on a fixed sleep being long enough.
"""

import os
import subprocess
import tempfile
import time

from xvfb import kill_group

LIMIT = 120  # seconds any one run of the toy may take


def poll_until(probe, holds, seconds=10, interval=0.1):
    """(True, value) once `holds(value)` for a value of `probe()`; (False, last value) after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if holds(value):
            return True, value
        if time.monotonic() >= deadline:
            return False, value
        time.sleep(interval)


def read_shared(fd):
    """All of a file that a running program also writes to, without moving the offset it shares."""
    chunks, offset = [], 0
    while True:
        chunk = os.pread(fd, 1 << 16, offset)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)
        offset += len(chunk)


class Toy:
    """One run of a program: `command` with `env`, standard error kept, the exit code on demand."""

    def __init__(self, command, env, limit=LIMIT, prefix=()):
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["timeout", str(limit), *prefix, *command], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.err,
                                     start_new_session=True)

    def alive(self):
        return self.proc.poll() is None

    def exit_code(self):
        """The exit code, or None while it runs."""
        return self.proc.poll()

    def wait_exit(self, seconds):
        """The exit code, or None when it still runs after that long."""
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self):
        """What the program wrote to standard error so far. Read at explicit offsets: the program
        shares the file's offset, and a read that moved it would have the program's next lines
        written over its earlier ones."""
        return read_shared(self.err.fileno()).decode(errors="replace")

    def describe(self):
        """What a failed check says of the run: whether it ended, how, and its standard error."""
        code = self.proc.poll()
        state = "still runs" if code is None else f"ended with exit code {code}"
        return f"the toy {state}; standard error {self.stderr()[-800:]!r}"

    def stats(self, prefix):
        """The counters of the lines that start with `prefix` ("quorvelantix: x11: ") as
        {name: number} (whole numbers, and seconds with a fraction), and every other line of
        standard error."""
        stats, others = {}, []
        for line in self.stderr().splitlines():
            if line.startswith(prefix):
                for part in line[len(prefix):].split(", "):
                    key, _, value = part.rpartition(" ")
                    try:
                        stats[key] = float(value) if "." in value else int(value)
                    except ValueError:
                        others.append(line)
                        break
            else:
                others.append(line)
        return stats, others

    def stop(self):
        kill_group(self.proc)
        self.err.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

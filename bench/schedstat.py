"""The CPU time and the wake-ups of process trees, from each thread's counters.

CPU is the time each thread ran (/proc/PID/task/TID/schedstat, in nanoseconds, so a short span
is not rounded to clock ticks); a wake-up is a thread's voluntary context switch (it slept until
something woke it: /proc/PID/task/TID/status). A thread that ends within the span counts no more.
"""

import os
import time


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


def threads(pids):
    """{(pid, tid): (ns on a CPU, voluntary switches, name)} of every thread of these processes."""
    found = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            base = f"/proc/{pid}/task/{tid}"
            try:
                with open(f"{base}/schedstat") as f:
                    ran = int(f.read().split()[0])
                switches, name = 0, ""
                with open(f"{base}/status") as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches:"):
                            switches = int(line.split()[1])
                        elif line.startswith("Name:"):
                            name = line.split(None, 1)[1].strip()
            except (OSError, IndexError, ValueError):
                continue
            found[(pid, int(tid))] = (ran, switches, name)
    return found


class Span:
    """Each tree's CPU (% of one core) and wake-ups a second over the next `seconds`, and each
    thread's wake-ups a second (`per_thread`, of the first tree)."""

    def __init__(self, roots, seconds):
        trees = [tree_of(pid) for pid in roots]
        before = [threads(t) for t in trees]
        started = time.monotonic()
        time.sleep(seconds)
        # Processes started meanwhile count too.
        trees = [sorted(set(t) | set(tree_of(pid))) for t, pid in zip(trees, roots)]
        after = [threads(t) for t in trees]
        wall = time.monotonic() - started
        self.cpu, self.wakeups, self.per_thread = [], [], {}
        for index, (b, a) in enumerate(zip(before, after)):
            ran = woke = 0
            for key, (ns, switches, name) in a.items():
                ns0, switches0, _ = b.get(key, (0, 0, name))
                ran += ns - ns0
                woke += switches - switches0
                if index == 0:
                    self.per_thread[f"{name}/{key[1]}"] = (switches - switches0) / wall
            self.cpu.append(100 * ran / 1e9 / wall)
            self.wakeups.append(woke / wall)

#!/usr/bin/env python3
"""The toy as the saver of the X11 screen locker xsecurelock (Debian's 1.5), on Xvfb with two RandR
monitors.

`XSECURELOCK_SAVER=/usr/libexec/xscreensaver/quorvelantix xsecurelock` locks the screen and starts
its saver at once: its multiplexer (saver_multiplex) makes a window per monitor inside the lock and
runs the saver in each, as `PATH -root` with that window's id, in decimal, in XSCREENSAVER_WINDOW;
it ends the savers with SIGTERM when the lock ends, which it does only when its authentication
module exits with code 0. Here the saver is the installed layout in a folder of the test's own (a
relative link libexec/xscreensaver/quorvelantix to bin/quorvelantix, a copy of the built program)
and the module is xsecurelock_auth.py, which takes the password of the test's user; the keys come
from xdotool, as a user types them. As root, the locker runs as `nobody` (setpriv), as a user
locks their own screen; the toy's processes are known by the path of the copy.

Each monitor must show the felt and the balls as the headless program draws them at that
monitor's size, from a paced toy (its counters at the end: 10,000 steps a second, at most a picture
a refresh); a wrong password leaves the lock and the toy on both monitors; the right one ends the
lock, and with it every toy process, the windows it drew into and its shared memory, and the
screen shows what it showed before. With XSECURELOCK_SAVER_RESET_ON_AUTH_CLOSE=1 the locker resets
its saver with SIGUSR1 when a prompt closes, which the toy takes as a fresh start in the same
process: a saver that ended on it would be started again only once the multiplexer wakes for
something else, and its monitor would stay black until then.

    xsecurelock_test.py [--build-dir build] [-k PATTERN ...]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from toy import poll_until  # noqa: E402
from x11_e2e import FELT, geometry, quantizer, reference, run, screenshot  # noqa: E402
from x11_hack_test import crop, wait_whole_scene  # noqa: E402
from x11_saver_test import LEFT, RIGHT, SCREEN, STRIP, TWO_MONITORS  # noqa: E402
from xscreensaver_test import WINDOW_GONE, as_user, owner, processes_of, segments_made_by  # noqa: E402
from xvfb import Xvfb, kill_group  # noqa: E402

Q = quantizer(24)
LIMIT = 300  # seconds the locker or a server may run in any one scenario
START_SECONDS = 30  # how long the locker may take to lock and start a toy on each monitor
END_SECONDS = 30  # how long the lock's end may take to reach every toy, on a loaded machine
RUN_SECONDS = 5  # the span the toys run at least before the lock ends, which their pace is counted over
PACE = 10000  # a saver's steps a second
REFRESH = 60  # Xvfb's refreshes a second
PASSWORD = "open sesame"
BACKDROP = "#4060a0"  # the root window's colour before the lock


def command_line(pid):
    """A process's arguments, or [] once it has gone."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [word.decode(errors="replace") for word in f.read().split(b"\0")[:-1]]
    except OSError:
        return []


def environment(pid):
    """A process's environment as {name: value}, or {} once it has gone."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            pairs = [entry.partition(b"=") for entry in f.read().split(b"\0") if entry]
    except OSError:
        return {}
    return {name.decode(): value.decode(errors="replace") for name, _, value in pairs}


def descendants(pid):
    """Every live process below `pid`, children first."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    parents[int(name)] = int(f.read().rpartition(")")[2].split()[1])
            except (OSError, ValueError, IndexError):
                pass
    found, frontier = [], [pid]
    while frontier:
        below = [child for child, parent in parents.items() if parent in frontier]
        found += below
        frontier = below
    return found


def window_exists(xvfb, window):
    return subprocess.run(["timeout", "20", "xwininfo", "-id", window], env=xvfb.env(), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def toy_windows(xvfb):
    """The windows the toy made itself (it makes none inside a window it is given)."""
    return run(["xdotool", "search", "--classname", "^quorvelantix$"], env=xvfb.env(), check=False).split()


def colours(image):
    return {image.rgb[i:i + 3] for i in range(0, len(image.rgb), 3)}


class Locker:
    """xsecurelock on an Xvfb, as the unprivileged user when run as root, with the toy as its saver
    and xsecurelock_auth.py as its authentication module, for the length of a `with` block. Its
    standard error, where the toys' counters go too, is kept."""

    def __init__(self, xvfb, program, **env):
        self.xvfb, self.source, self.extra = xvfb, program, env
        self.folder = self.proc = self.log = None

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.__exit__()
            raise

    def start(self):
        uid, gid = owner()
        self.folder = tempfile.mkdtemp(prefix="qv-xsecurelock-")
        os.chmod(self.folder, 0o755)
        for sub in ("bin", "libexec", os.path.join("libexec", "xscreensaver"), "helpers"):
            os.mkdir(os.path.join(self.folder, sub), 0o755)
        program = os.path.join(self.folder, "bin", "quorvelantix")
        shutil.copy(self.source, program)
        os.chmod(program, 0o755)
        # As the package installs the hack: a relative link from the daemons' folder to the program.
        self.hack = os.path.join(self.folder, "libexec", "xscreensaver", "quorvelantix")
        os.symlink(os.path.join("..", "..", "bin", "quorvelantix"), self.hack)
        self.auth = os.path.join(self.folder, "helpers", "auth_password")
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "xsecurelock_auth.py"), self.auth)
        os.chmod(self.auth, 0o755)
        home = os.path.join(self.folder, "home")
        os.mkdir(home, 0o700)
        os.chown(home, uid, gid)
        self.log = open(os.path.join(self.folder, "xsecurelock.log"), "wb")
        # The toys inherit this environment through the locker: their counters go to its log.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.xvfb.display, "HOME": home,
               "LANG": "C.UTF-8", "QV_X11_STATS": "1", "XSECURELOCK_SAVER": self.hack,
               "XSECURELOCK_AUTH": self.auth, "QV_TEST_PASSWORD": PASSWORD, **self.extra}
        self.proc = subprocess.Popen(["timeout", str(LIMIT), *as_user(), "xsecurelock"], env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        return self

    def toys(self):
        """The toy's running processes, as the multiplexer started them (by the hack's path)."""
        return processes_of(self.hack)

    def authenticating(self):
        return any(self.auth in command_line(pid) for pid in descendants(self.proc.pid))

    def text(self):
        with open(self.log.name, "rb") as f:
            return f.read().decode(errors="replace")

    def __exit__(self, *exc):
        if self.proc is not None:
            # The multiplexer and each toy run in process groups of their own.
            left = descendants(self.proc.pid)
            kill_group(self.proc)
            for pid in [*left, *self.toys()]:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if self.log:
            self.log.close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)


def counters(text):
    """The counter lines the toys wrote at their end, each as {name: number}."""
    found = []
    for line in text.splitlines():
        if line.startswith("quorvelantix: x11: ") and "protocol errors" in line:
            stats = {}
            for part in line[len("quorvelantix: x11: "):].split(", "):
                key, _, value = part.rpartition(" ")
                try:
                    stats[key] = float(value)
                except ValueError:
                    pass
            found.append(stats)
    return found


def protocol_errors(text):
    return [int(line.split()[3].rstrip(",")) for line in text.splitlines()
            if line.startswith("quorvelantix: x11: error ")]


def type_password(xvfb, locker, password):
    """What a user does at the lock: a key, which starts the authentication module (the locker
    discards that key), then the password and Return. Whether the module started."""
    run(["xdotool", "key", "space"], env=xvfb.env())
    started, _ = poll_until(locker.authenticating, bool, START_SECONDS)
    if started:
        run(["xdotool", "type", "--delay", "20", password], env=xvfb.env(), timeout=30)
        run(["xdotool", "key", "Return"], env=xvfb.env())
    return started


class Saver(harness.TestCase):

    def locked(self, tag, xvfb, locker):
        """Two toys, one in a window over each monitor, each drawing the felt and the balls at its
        monitor's size: {pid: window id}, or None when that does not hold."""
        ok, pids = poll_until(locker.toys, lambda pids: len(pids) == 2, START_SECONDS)
        if not self.check(f"{tag}: the locker runs the toy twice, once per monitor", ok,
                          f"toys {pids}; log {locker.text()[-1500:]}"):
            return None
        windows = {pid: environment(pid).get("XSCREENSAVER_WINDOW", "") for pid in pids}
        places = {}
        for pid, window in windows.items():
            try:
                places[pid] = geometry(xvfb, window)
            except (RuntimeError, KeyError, ValueError):
                places[pid] = None
        print(f"     the toys run as {[command_line(pid)[1:] for pid in pids]}, "
              f"XSCREENSAVER_WINDOW {sorted(windows.values())}", flush=True)
        if not self.check(f"{tag}: each toy is given a window of its own, one over each monitor",
                          sorted(places.values(), key=str) == sorted([LEFT, RIGHT]), f"windows {places}"):
            return None
        drawn = [wait_whole_scene(self, f"{tag} on {name}", xvfb, area, self.references[area])
                 for name, area in (("LEFT", LEFT), ("RIGHT", RIGHT))]
        return windows if all(drawn) else None

    def scenario(self, tag, env):
        with tempfile.TemporaryDirectory() as work:
            self.references = {area: reference(OPTS.headless, area[2], area[3], work, Q) for area in (LEFT, RIGHT)}
        with Xvfb(*SCREEN, monitors=TWO_MONITORS, limit=LIMIT) as xvfb:
            run(["xsetroot", "-solid", BACKDROP], env=xvfb.env())
            before = screenshot(xvfb)
            with Locker(xvfb, OPTS.binary, **env) as locker:
                windows = self.locked(tag, xvfb, locker)
                if windows is None:
                    return
                started = time.monotonic()
                self.nothing_outside(tag, xvfb)
                if not self.wrong_password(tag, xvfb, locker, windows):
                    return
                errors = protocol_errors(locker.text())
                self.check(f"{tag}: while locked, the toys meet no protocol error", not errors, f"{errors}")
                # The span their pace is counted over.
                time.sleep(max(0.0, started + RUN_SECONDS - time.monotonic()))
                if self.unlock(tag, xvfb, locker, windows, before):
                    self.ended_paced(tag, locker, len(windows))

    def nothing_outside(self, tag, xvfb):
        """No colour of the toy in the strip that no monitor shows, and no window of the toy's own."""
        drawn = {bytes(FELT)} | {bytes(c) for area in (LEFT, RIGHT) for c in self.references[area]}
        strip = colours(crop(screenshot(xvfb), *STRIP))
        self.check(f"{tag}: the strip that no monitor shows has nothing of the toy", not strip & drawn,
                   f"colours {sorted(strip)[:5]}")
        self.check(f"{tag}: the toy makes no window of its own", not toy_windows(xvfb), f"{toy_windows(xvfb)}")

    def wrong_password(self, tag, xvfb, locker, windows):
        """A wrong password leaves the lock, and the same two toys drawing the whole scene on both
        monitors (after the locker's reset too, which each takes as a fresh start). Whether that
        holds."""
        if not self.check(f"{tag}: a wrong password: the locker starts its authentication module",
                          type_password(xvfb, locker, "wrong"), locker.text()[-800:]):
            return False
        refused, _ = poll_until(locker.text, lambda text: "auth child failed with status 1" in text, END_SECONDS)
        self.check(f"{tag}: a wrong password: refused, and the screen stays locked",
                   refused and locker.proc.poll() is None, locker.text()[-800:])
        shot = screenshot(xvfb)
        moved, _ = poll_until(lambda: screenshot(xvfb), lambda now: all(
            crop(now, *area).rgb != crop(shot, *area).rgb for area in (LEFT, RIGHT)), END_SECONDS)
        self.check(f"{tag}: a wrong password: the same two toys go on drawing on both monitors",
                   moved and sorted(locker.toys()) == sorted(windows), f"toys {locker.toys()}")
        drawn = [wait_whole_scene(self, f"{tag}, after a wrong password, on {name}", xvfb, area, self.references[area])
                 for name, area in (("LEFT", LEFT), ("RIGHT", RIGHT))]
        return all(drawn)

    def unlock(self, tag, xvfb, locker, windows, before):
        """The right password ends the lock, and nothing of the toys ({pid: window}) is left: no
        process, no window, no shared memory, nothing on the screen."""
        if not self.check(f"{tag}: the right password: the locker starts its authentication module",
                          type_password(xvfb, locker, PASSWORD), locker.text()[-800:]):
            return False
        try:
            code = locker.proc.wait(timeout=END_SECONDS)
        except subprocess.TimeoutExpired:
            code = None
        if not self.check(f"{tag}: the right password ends the lock (exit code 0)", code == 0,
                          f"exit code {code}; log {locker.text()[-800:]}"):
            return False
        gone, left = poll_until(locker.toys, lambda pids: not pids, END_SECONDS)
        self.check(f"{tag}: no toy process is left", gone, f"still running: {left}")
        ok, kept = poll_until(lambda: [w for w in windows.values() if window_exists(xvfb, w)] + toy_windows(xvfb),
                              lambda kept: not kept, END_SECONDS)
        self.check(f"{tag}: no window of the toy, nor one it drew into, is left", ok, f"windows {kept}")
        ok, segments = poll_until(lambda: segments_made_by(set(windows)), lambda left: not left, END_SECONDS)
        self.check(f"{tag}: no shared memory segment of the toy is left", ok, f"segments {segments}")
        ok, _ = poll_until(lambda: screenshot(xvfb), lambda now: now.rgb == before.rgb, END_SECONDS)
        self.check(f"{tag}: the screen shows what it showed before the lock", ok)
        return True

    def ended_paced(self, tag, locker, running):
        """The `running` toys ended with exit code 0 and their counters: paced, no wait that ran
        out, no protocol error but those of drawing after the window's end; none was killed by a
        signal."""
        ok, found = poll_until(lambda: counters(locker.text()), lambda found: len(found) == running, END_SECONDS)
        text = locker.text()
        failed = [line for line in text.splitlines() if "failed with status" in line and "auth child" not in line]
        self.check(f"{tag}: each toy ended by itself with exit code 0 and its counters", ok and not failed,
                   f"{found}; {failed}; log {text[-1500:]}")
        for n, stats in enumerate(found, 1):
            seconds = stats.get("seconds", 0)
            steps = stats.get("steps", 0) / seconds if seconds else 0
            pictures = stats.get("pictures", 0) / seconds if seconds else 0
            self.check(f"{tag}: toy {n} is paced: steps a second near {PACE}, pictures more than a few a second "
                       "and at most one a refresh",
                       0.8 * PACE <= steps <= 1.05 * PACE and 10 <= pictures <= REFRESH * 1.1,
                       f"{steps:.0f} steps/s, {pictures:.1f} pictures/s over {seconds:.1f} s; {stats}")
        errors = protocol_errors(text)
        self.check(f"{tag}: no protocol error but those of drawing after the window's end, no wait that ran out",
                   all(code in WINDOW_GONE for code in errors)
                   and sum(stats.get("protocol errors", 0) for stats in found) == len(errors)
                   and all(stats.get("deadline waits") == 0 for stats in found), f"errors {errors}; {found}")
        killed = [line for line in text.splitlines() if "killed by signal" in line]
        self.check(f"{tag}: no toy was killed by a signal", not killed, f"{killed}")

    def test_lock(self):
        """The lock, a wrong password, the right one."""
        self.scenario("xsecurelock", {})

    def test_reset_on_prompt_close(self):
        """The same with the locker's reset of its saver when a prompt closes."""
        self.scenario("xsecurelock, reset when a prompt closes", {"XSECURELOCK_SAVER_RESET_ON_AUTH_CLOSE": "1"})

    @classmethod
    def setUpClass(cls):
        tools = ["Xvfb", "xsecurelock", "xrandr", "xsetroot", "xdotool", "xwininfo", "xwd", "convert"]
        if os.getuid() == 0:
            tools.append("setpriv")
        missing = [f"{tool} is not on PATH" for tool in tools if shutil.which(tool) is None]
        missing += [f"{program} is not built" for program in (OPTS.binary, OPTS.headless)
                    if not os.access(program, os.X_OK)]
        print("PASS the tools are installed and the programs built" if not missing else
              f"FAIL {'; '.join(missing)}", flush=True)
        if missing:
            raise AssertionError("; ".join(missing))


OPTS = None


def main():
    global OPTS
    OPTS, argv = harness.build_options(__doc__, binary="quorvelantix", headless="quorvelantix-headless")
    harness.main(argv)


if __name__ == "__main__":
    main()

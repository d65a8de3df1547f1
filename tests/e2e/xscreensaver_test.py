#!/usr/bin/env python3
"""The toy as a display hack of the X11 screen-saver daemon, Debian's xscreensaver (6.x), on Xvfb.

The daemon refuses to run display hacks as root: as root, it runs as `nobody` (setpriv), with a
home of its own whose .xscreensaver lists the toy alone (mode one, no lock, no fade, no splash),
and the toy is run from a copy that user can reach (the build tree may not be). The daemon is
driven with xscreensaver-command; screenshots are compared with what the headless program draws
for the same screen, as in the X11 suite (x11_e2e.py), whose helpers this suite uses. Other
suites may run programs as `nobody` at the same time: the toy's processes are known by the path
of the copy, its shared memory segments by the processes that made them.

    xscreensaver_test.py [--build-dir build] [-k PATTERN ...]

Each scenario is a unittest test that prints one PASS or FAIL line per check and goes on after a
failed one; exits 1 when a check failed.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import x11_e2e
from x11_e2e import FELT, Image, Scene, geometry, quantizer, reference, run, screenshot, wait_scene

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
import toy as toys  # noqa: E402
from toy import poll_until  # noqa: E402
from xvfb import Xvfb, kill_group  # noqa: E402

SCREEN = (1024, 768)
LIMIT = 300  # seconds the daemon, a server or a toy may run in any one scenario
PICTURE_SECONDS = 30  # how long a check waits for the picture it needs
ACTIVATIONS = 10
# What input the toy must not select on the window it is given: ending the saver on input is the
# daemon's work, and only one client may select button presses on a window, which the daemon does
# on its own: a hack that tried would get BadAccess.
INPUT_EVENTS = {"KeyPress", "KeyRelease", "ButtonPress", "ButtonRelease", "PointerMotion", "ButtonMotion",
                "Button1Motion", "Button2Motion", "Button3Motion", "Button4Motion", "Button5Motion"}


def as_user():
    """The command prefix that drops root, or nothing when not root."""
    if os.getuid() != 0:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def owner():
    import pwd

    if os.getuid() != 0:
        return os.getuid(), os.getgid()
    entry = pwd.getpwnam("nobody")
    return entry.pw_uid, entry.pw_gid


def processes_of(program):
    """The ids of the running processes whose program is this file (zombies aside: they have ended)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0]
        except OSError:
            continue
        if argv0 == program.encode():
            found.append(int(name))
    return sorted(found)


def gone(pid):
    """Whether the process has ended (a zombie has, until its parent reaps it)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True


def segments_made_by(pids):
    """The System V shared memory segments that these processes made: (id, maker, owner uid)."""
    with open("/proc/sysvipc/shm") as f:
        lines = f.read().splitlines()
    names = lines[0].split()
    found = []
    for line in lines[1:]:
        fields = dict(zip(names, line.split()))
        if int(fields["cpid"]) in pids:
            found.append((int(fields["shmid"]), int(fields["cpid"]), int(fields["uid"])))
    return found


def events_wanted(xvfb, window):
    """The events some client selects on the window, as xwininfo -events lists them."""
    out = run(["xwininfo", "-events", "-id", window], env=xvfb.env()).decode()
    wanted, inside = set(), False
    for line in out.splitlines():
        if line.strip().startswith("Someone wants these events"):
            inside = True
        elif line.strip().endswith(":"):
            inside = False
        elif inside and line.strip():
            wanted.add(line.strip())
    return wanted


class Daemon:
    """xscreensaver on an Xvfb as the unprivileged user, with a home of its own whose .xscreensaver
    lists a copy of the toy alone, for the length of a `with` block. Its log (-verbose, with the
    toy's standard error) is kept."""

    def __init__(self, xvfb, program):
        self.xvfb = xvfb
        self.source = program
        self.folder = None
        self.proc = None
        self.log = None

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.__exit__()
            raise

    def start(self):
        uid, gid = owner()
        self.folder = tempfile.mkdtemp(prefix="qv-xscreensaver-")
        os.chmod(self.folder, 0o755)
        folder = os.path.join(self.folder, "bin")
        os.mkdir(folder, 0o755)
        self.program = os.path.join(folder, "quorvelantix")
        shutil.copy(self.source, self.program)
        os.chmod(self.program, 0o755)
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.home, 0o700)
        with open(os.path.join(self.home, ".xscreensaver"), "w") as f:
            # One hack, and only when asked: no lock (nobody may authenticate), no fades, no
            # splash, no power saving, no cycling to a new run of the hack while blanked. The
            # shortest timeout the daemon takes; each scenario keeps the idle time well below it.
            f.write("mode:\tone\nselected:\t0\nlock:\tFalse\nfade:\tFalse\nunfade:\tFalse\n"
                    "splash:\tFalse\ndpmsEnabled:\tFalse\ngrabDesktopImages:\tFalse\n"
                    "timeout:\t0:01:00\ncycle:\t0:00:00\n"
                    f"programs:\t\\\n\t\t{self.program} --root\t\\n\\\n\n")
        for path in (self.home, os.path.join(self.home, ".xscreensaver")):
            os.chown(path, uid, gid)
        self.log = open(os.path.join(self.folder, "xscreensaver.log"), "wb")
        # The toy inherits this environment from the daemon: its counters go to the log.
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.xvfb.display,
                    "HOME": self.home, "LANG": "C.UTF-8", "QV_X11_STATS": "1"}
        self.proc = subprocess.Popen(["timeout", str(LIMIT), *as_user(), "xscreensaver", "-no-splash", "-verbose"],
                                     env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        ok, _ = poll_until(lambda: self.command("-time")[0] == 0 or self.proc.poll() is not None,
                           lambda answered: answered, seconds=30, interval=0.2)
        if not ok or self.proc.poll() is not None:
            raise RuntimeError(f"the daemon does not answer: {self.text()[-1500:]}")
        return self

    def command(self, *args):
        """xscreensaver-command as the daemon's user: (exit code, what it printed)."""
        proc = subprocess.run(["timeout", "20", *as_user(), "xscreensaver-command", *args], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, check=False)
        return proc.returncode, (proc.stdout + proc.stderr).decode(errors="replace").strip()

    def blanked(self):
        """Whether the daemon says the screen is blanked now."""
        code, out = self.command("-time")
        return code == 0 and " blanked since" in out and "non-blanked" not in out

    def toys(self):
        return processes_of(self.program)

    def text(self):
        if self.log is None:
            return ""
        with open(self.log.name, "rb") as f:
            return f.read().decode(errors="replace")

    def __exit__(self, *exc):
        kill_group(self.proc)
        # The daemon's graphics process runs each hack in a process group of the hack's own.
        for pid in self.toys() if self.folder else []:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.log:
            self.log.close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)


def wait_toy(daemon, old=()):
    """The id of the one toy process that runs, not one of `old`; None when there is none after a while."""
    ok, pids = poll_until(daemon.toys, lambda pids: len(pids) == 1 and pids[0] not in old, seconds=PICTURE_SECONDS)
    return pids[0] if ok else None


def wait_gone(pid, seconds=10):
    """The seconds until the process has ended, counted from now; None when it has not by then."""
    started = time.monotonic()
    ok, _ = poll_until(lambda: gone(pid), lambda ended: ended, seconds=seconds, interval=0.005)
    return time.monotonic() - started if ok else None


# The daemon's graphics process stops its hack only when its own event loop sees the daemon's
# SIGTERM. Its flag is tested before it polls the X connection with the time to its next timer
# (up to 5 s), so a signal that lands between the test and the poll waits out that timer: about
# one unblanking in ten, the hack is signalled up to 5 s after -deactivate. The toy's end is timed
# from the line the graphics process writes right before it signals the hack.
SIGNAL_SECONDS = 30  # how long the daemon may take to signal its hack after -deactivate


def deactivate(daemon, pid):
    """xscreensaver-command -deactivate, then the toy's end: (exit code, what the command said, seconds
    until the daemon signalled the toy or None, seconds from that signal to the toy's end or None)."""
    code, out = daemon.command("-deactivate")
    started = time.monotonic()
    line = f": killing pid {pid} ("
    signalled, _ = poll_until(lambda: line in daemon.text(), lambda seen: seen, seconds=SIGNAL_SECONDS,
                              interval=0.005)
    if not signalled:
        return code, out, None, None
    return code, out, time.monotonic() - started, wait_gone(pid)


def ended_in_time(code, signalled, took):
    """Whether a deactivation went as it must: the command answered, the daemon signalled the toy,
    and the toy ended within a second of the signal."""
    return code == 0 and signalled is not None and took is not None and took <= 1.0


def seconds(value):
    return "-" if value is None else f"{value:.3f} s"


def toy_counters(text):
    """The counter lines the toy wrote to the daemon's log, each as {name: number}."""
    found = []
    for line in text.splitlines():
        if line.startswith("quorvelantix: x11: ") and "protocol errors" in line:
            stats = {}
            for part in line[len("quorvelantix: x11: "):].split(", "):
                key, _, value = part.rpartition(" ")
                if value.isdigit():
                    stats[key] = int(value)
            found.append(stats)
    return found


def protocol_errors(text):
    """The (error code, request) lines the toy wrote to the daemon's log, in order."""
    found = []
    for line in text.splitlines():
        if line.startswith("quorvelantix: x11: error "):
            code, _, request = line[len("quorvelantix: x11: error "):].partition(", request ")
            found.append((int(code), request))
    return found


# When the daemon unblanks, its graphics process sends the hack SIGTERM and exits at once, which
# destroys the window under the hack: what the toy was drawing then reaches the server after the
# window, and fails with BadWindow (3) or BadDrawable (9). Those, and only those, are expected.
WINDOW_GONE = (3, 9)


def crop(image, box):
    """The part of a screenshot inside the box (x, y, width, height)."""
    x, y, w, h = box
    rows = [image.rgb[3 * (image.width * (y + row) + x):3 * (image.width * (y + row) + x + w)] for row in range(h)]
    return Image(w, h, b"".join(rows))


def blank_scenario(results, opts):
    """Blanking: the daemon runs the toy, which fills the screen with the felt and both balls as
    the headless program draws them; unblanking ends it within a second, shared memory and all."""
    tag = "blank and unblank"
    width, height = SCREEN
    q = quantizer(24)
    with tempfile.TemporaryDirectory() as work:
        ref = reference(opts.headless, width, height, work, q)
    with Xvfb(width, height, limit=LIMIT) as xvfb, Daemon(xvfb, opts.binary) as daemon:
        results.check(f"{tag}: the daemon answers and no toy runs before it blanks",
                      not daemon.toys() and not daemon.blanked(), f"toys {daemon.toys()}")
        code, out = daemon.command("-activate")
        if not results.check(f"{tag}: xscreensaver-command -activate", code == 0, out):
            return
        pid = wait_toy(daemon)
        if not results.check(f"{tag}: the daemon runs the toy", pid is not None,
                             f"toys {daemon.toys()}; log {daemon.text()[-1500:]}"):
            return
        ok, seen = wait_scene(xvfb, q, lambda seen: seen.felt == q(FELT) and seen.clean and seen.balls == ref,
                              PICTURE_SECONDS)
        results.check(f"{tag}: the screen shows the felt and both balls and shadows as the headless program "
                      "draws them", ok, f"main colour {seen.felt}, balls clear {seen.clean}, {len(seen.balls)} "
                      f"colours, {len(ref)} drawn by the headless program; log {daemon.text()[-800:]}")
        results.check(f"{tag}: the felt fills the screen", seen.felt_share > 0.9, f"felt is {seen.felt_share:.3f}")
        x11_e2e.check_moving(results, tag, xvfb, q)
        made = segments_made_by({pid})
        results.check(f"{tag}: the toy draws through shared memory segments of its own", made, "none")
        results.check(f"{tag}: the daemon says the screen is blanked, and the toy it started still runs",
                      daemon.blanked() and daemon.toys() == [pid], f"toys {daemon.toys()}, first {pid}")
        results.check(f"{tag}: while the screen is blanked, the toy meets no protocol error",
                      not protocol_errors(daemon.text()), f"{protocol_errors(daemon.text())[:5]}")

        code, out, signalled, took = deactivate(daemon, pid)
        print(f"     after xscreensaver-command -deactivate the daemon signalled the toy in {seconds(signalled)}, "
              f"and the toy ended {seconds(took)} after that", flush=True)
        results.check(f"{tag}: after xscreensaver-command -deactivate ({out}) the daemon signals the toy, which "
                      "ends within a second", ended_in_time(code, signalled, took),
                      f"exit code {code}; signalled after {seconds(signalled)}, ended {seconds(took)} after that; "
                      f"log {daemon.text()[-800:]}")
        ok, left = poll_until(lambda: segments_made_by({pid}), lambda left: not left, seconds=10)
        results.check(f"{tag}: no shared memory segment of the toy is left", ok, f"segments {left}")
        counters, errors = toy_counters(daemon.text()), protocol_errors(daemon.text())
        results.check(f"{tag}: the toy ended by itself with its counters: no wait ran out, and the protocol "
                      "errors only of drawing after the daemon destroyed the window",
                      len(counters) == 1 and counters[0].get("deadline waits") == 0
                      and counters[0].get("protocol errors") == len(errors)
                      and all(code in WINDOW_GONE for code, _ in errors),
                      f"{counters}, errors {errors[:5]}; log {daemon.text()[-800:]}")


def activations_scenario(results, opts):
    """Ten blankings in a row: each runs a toy of its own that draws the felt, each unblanking ends
    it, and none leaves a process or a shared memory segment behind."""
    tag = f"{ACTIVATIONS} activations"
    width, height = SCREEN
    q = quantizer(24)
    pids, times, waits = [], [], []
    with Xvfb(width, height, limit=LIMIT) as xvfb, Daemon(xvfb, opts.binary) as daemon:
        for n in range(1, ACTIVATIONS + 1):
            code, out = daemon.command("-activate")
            pid = wait_toy(daemon, pids) if code == 0 else None
            if not results.check(f"{tag}: activation {n} runs a new toy", pid is not None,
                                 f"-activate: {code} {out}; toys {daemon.toys()}, before {pids}; "
                                 f"log {daemon.text()[-1200:]}"):
                break
            pids.append(pid)
            ok, seen = wait_scene(xvfb, q, x11_e2e.whole(q), PICTURE_SECONDS)
            if not results.check(f"{tag}: activation {n}: the felt fills the screen", ok,
                                 f"main colour {seen.felt}, felt {seen.felt_share:.3f}"):
                break
            errors = [e for e in protocol_errors(daemon.text()) if e[0] not in WINDOW_GONE]
            if not results.check(f"{tag}: activation {n}: no protocol error but those of a window's end",
                                 not errors, f"{errors[:5]}"):
                break
            code, out, signalled, took = deactivate(daemon, pid)
            if not results.check(f"{tag}: deactivation {n}: the daemon signals the toy, which ends within a second",
                                 ended_in_time(code, signalled, took),
                                 f"-deactivate: {code} {out}; signalled after {seconds(signalled)}, ended "
                                 f"{seconds(took)} after that; log {daemon.text()[-800:]}"):
                break
            times.append(took)
            waits.append(signalled)
            # The blanking is over only when the daemon says so and its window, with the last
            # picture, is gone: else the next blanking's felt could be this one's.
            ok, seen = poll_until(lambda: (daemon.blanked(), Scene(screenshot(xvfb), q)),
                                  lambda state: not state[0] and state[1].felt != q(FELT), PICTURE_SECONDS)
            if not results.check(f"{tag}: deactivation {n}: the daemon unblanks and the felt is gone", ok,
                                 f"blanked {seen[0]}, main colour {seen[1].felt}"):
                break
        if times:
            print(f"     the daemon signalled the toy {min(waits):.3f} to {max(waits):.3f} s after -deactivate, "
                  f"and the toy ended {min(times):.3f} to {max(times):.3f} s after the signal ({len(times)} times)",
                  flush=True)
        results.check(f"{tag}: each ran a toy of its own, and none runs now",
                      len(set(pids)) == ACTIVATIONS and not daemon.toys(), f"toys {pids}, running {daemon.toys()}")
        ok, left = poll_until(lambda: segments_made_by(set(pids)), lambda left: not left, seconds=10)
        results.check(f"{tag}: no shared memory segment of any toy is left", ok, f"segments {left}")
        counters, errors = toy_counters(daemon.text()), protocol_errors(daemon.text())
        results.check(f"{tag}: every toy ended by itself with its counters, with no protocol error but those of "
                      "drawing after the daemon destroyed the window",
                      len(counters) == len(pids) and all(c.get("deadline waits") == 0 for c in counters)
                      and sum(c.get("protocol errors", 0) for c in counters) == len(errors)
                      and all(code in WINDOW_GONE for code, _ in errors),
                      f"{len(counters)} counter lines: {counters[:3]}, errors {errors[:5]}; toys {pids}; the log on "
                      "them: " + "\n".join(line for line in daemon.text().splitlines()
                                           if "quorvelantix" in line or "exited" in line or "pid" in line))


def window_id_scenario(results, opts):
    """--window-id on a test window that selects nothing but its own structure events. The daemon
    ends the saver on any input itself, so a click under the daemon would end the toy whether the
    toy reacts to it or not; here no daemon stands between: what the server says about the window's
    event selections shows that the toy selected no input, and the toy goes on drawing after a
    click and keys in its window. It ends with 0 on SIGTERM and when the window is destroyed; bad
    ids end it with 2 and one line."""
    tag = "--window-id"
    q = quantizer(24)
    width, height = SCREEN
    name = "qv-hack-test-window"
    with Xvfb(width, height, limit=LIMIT) as xvfb:
        # xev makes the window and selects the events named: structure changes alone. Without a
        # border the window's inside starts where xwininfo says the window does.
        xev = subprocess.Popen(["timeout", str(LIMIT), "xev", "-geometry", "480x360+100+80", "-bw", "0",
                                "-event", "structure", "-name", name], env=xvfb.env(), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def viewable():
                for wid in run(["xdotool", "search", "--name", f"^{name}$"], env=xvfb.env(), check=False).split():
                    if b"IsViewable" in run(["xwininfo", "-id", wid.decode()], env=xvfb.env(), check=False):
                        return wid.decode()
                return None

            ok, window = poll_until(viewable, lambda wid: wid is not None, seconds=20)
            if not results.check(f"{tag}: the test window is viewable", ok):
                return
            before = events_wanted(xvfb, window)
            if not results.check(f"{tag}: before the toy, nobody selects input on the test window",
                                 not before & INPUT_EVENTS, f"{sorted(before)}"):
                return
            box = geometry(xvfb, window)
            with tempfile.TemporaryDirectory() as work:
                ref = reference(opts.headless, box[2], box[3], work, q)

            def picture():
                return Scene(crop(screenshot(xvfb), box), q)

            # xdotool writes ids in decimal; the daemon and xwininfo in hexadecimal.
            with toys.Toy([opts.binary, "--window-id", f"0x{int(window):x}"], xvfb.env(QV_X11_STATS="1"),
                          limit=LIMIT) as toy:
                # xev's own small child window sits in the readout's corner, which the ball
                # comparison leaves out.
                ok, seen = poll_until(picture, lambda seen: seen.felt == q(FELT) and seen.clean and seen.balls == ref,
                                      PICTURE_SECONDS)
                if not results.check(f"{tag}: the window shows the felt and both balls as the headless program "
                                     f"draws them for {box[2]}x{box[3]}", ok,
                                     f"main colour {seen.felt}, clear {seen.clean}, {len(seen.balls)} colours, "
                                     f"{len(ref)} drawn by the headless program; {toy.describe()}"):
                    return
                wanted = events_wanted(xvfb, window)
                results.check(f"{tag}: the toy selects no input on the window", not wanted & INPUT_EVENTS,
                              f"someone wants {sorted(wanted)}")
                # A left click (what ends the desktop toy), a right one and keys, in the window;
                # then a picture that the server made after them, and a new one that the toy drew
                # after that (the balls and the readout change from frame to frame).
                run(["xdotool", "mousemove", str(box[0] + box[2] // 2), str(box[1] + box[3] // 2),
                     "click", "1", "click", "3", "key", "Escape", "space", "q"], env=xvfb.env())
                after = crop(screenshot(xvfb), box).rgb
                ok, _ = poll_until(lambda: crop(screenshot(xvfb), box).rgb, lambda rgb: rgb != after, PICTURE_SECONDS)
                results.check(f"{tag}: after a click and keys the toy still runs and draws", ok and toy.alive(),
                              f"the picture changed {ok}; {toy.describe()}")
                toy.proc.send_signal(signal.SIGTERM)  # timeout(1) passes it on to the toy
                started = time.monotonic()
                code = toy.wait_exit(10)
                took = time.monotonic() - started
                results.check(f"{tag}: SIGTERM ends the toy with exit code 0 within half a second",
                              code == 0 and took <= 0.5, f"exit code {code} after {took:.3f} s; {toy.describe()}")
                stats, others = toy.stats("quorvelantix: x11: ")
                results.check(f"{tag}: nothing but the counters on standard error, no protocol error",
                              not others and stats.get("protocol errors") == 0, f"{stats}, {others[:3]}")

            # The window keeps the ended toy's last picture until another draws.
            last = crop(screenshot(xvfb), box).rgb
            with toys.Toy([opts.binary, "-window-id", window], xvfb.env(), limit=LIMIT) as toy:
                ok, _ = poll_until(lambda: crop(screenshot(xvfb), box).rgb, lambda rgb: rgb != last, PICTURE_SECONDS)
                if results.check(f"{tag}: a toy given the decimal id with one dash draws in the window", ok,
                                 toy.describe()):
                    kill_group(xev)
                    code = toy.wait_exit(10)
                    results.check(f"{tag}: destroying the window ends the toy with exit code 0", code == 0,
                                  toy.describe())
        finally:
            kill_group(xev)

        for args, what in ((["--window-id", "nonsense"], "not a number"),
                           (["--window-id", "0x7ffffff0"], "no such window"),
                           (["--window-id"], "no id"), (["--root", "--window-id", "0x200001"], "both options"),
                           (["--frobnicate"], "an unknown option")):
            proc = subprocess.run(["timeout", "20", opts.binary, *args], env=xvfb.env(), stdin=subprocess.DEVNULL,
                                  capture_output=True, check=False)
            lines = proc.stderr.decode(errors="replace").splitlines()
            results.check(f"{tag}: {what} ({' '.join(args)}): exit code 2 and one line on standard error",
                          proc.returncode == 2 and len(lines) == 1 and lines[0].startswith("quorvelantix: "),
                          f"exit code {proc.returncode}, {lines}")


class XScreenSaver(harness.TestCase):
    """The scenarios; each on an Xvfb of its own. The checks take the test case as `results`."""

    @classmethod
    def setUpClass(cls):
        missing = []
        tools = ["Xvfb", "xscreensaver", "xscreensaver-command", "xdotool", "xwininfo", "xwd", "convert", "xev"]
        if os.getuid() == 0:
            tools.append("setpriv")
        missing = [f"{tool} is not on PATH" for tool in tools if shutil.which(tool) is None]
        for program in (OPTS.binary, OPTS.headless):
            if not os.access(program, os.X_OK):
                missing.append(f"{program} is not built")
        print("PASS the tools are installed and the programs built" if not missing else
              f"FAIL {'; '.join(missing)}", flush=True)
        if missing:
            raise AssertionError("; ".join(missing))

    def test_blank(self):
        blank_scenario(self, OPTS)

    def test_activations(self):
        activations_scenario(self, OPTS)

    def test_window_id(self):
        window_id_scenario(self, OPTS)


OPTS = None


def main():
    global OPTS
    OPTS, argv = harness.build_options(__doc__, binary="quorvelantix", headless="quorvelantix-headless")
    harness.main(argv)


if __name__ == "__main__":
    main()

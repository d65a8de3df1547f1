#!/usr/bin/env python3
"""The Linux program as a screen saver (--saver) on a headless sway of two outputs: a part per
output, each a layer-shell overlay whose picture is the headless program's at that output's size,
above a fullscreen window; any input ends every part; one saver at a time; an output that comes
gets a part; a new output size starts its part again at that size; the paced run keeps to the
frame callbacks on the layer surface; swayidle starts it; and the refusals: an output that is not
there, a compositor without layer-shell; and the outputs' names where wl_output is older than
version 4 (sway with one global hidden, or older ones, by a socket of the suite's own in front of
it: wayland_global_filter).

HEADLESS-1 is 1024x768, HEADLESS-2 (swaymsg create_output) 1920x1080 to its right. The pointer
comes from qv-wayland-pointer and the compositor's cursor commands, keys from qv-wayland-keyboard.

    QV_BUILD_DIR=build python3 -m unittest -v wayland_saver_test
"""

import os
import re
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import toy as toys  # noqa: E402
from sway import Sway  # noqa: E402
from toy import poll_until  # noqa: E402
from wayland_global_filter import GlobalFilter  # noqa: E402
from wayland_pace_test import pace_faults, window_events  # noqa: E402
from wayland_test import FELT, READOUT_AREA, Picture, program, reference  # noqa: E402

FIRST_SIZE = (1024, 768)
TOY_LIMIT = 120  # seconds any one run may take
SECONDS = 20  # how long a check waits for what it needs
ESCAPE = 1  # Linux key code
RATE = 10000  # a paced part's steps a second
PACED_COMMITS = 150
LAYER_SHELL = "zwlr_layer_shell_v1"


# ---- processes --------------------------------------------------------------------------------

def parents():
    """{pid: parent pid} of every process that is not a zombie."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z":
            found[int(entry)] = int(fields[1])
    return found


def descendants(pid):
    table = parents()
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        children = [p for p, pp in table.items() if pp == parent]
        found.extend(children)
        frontier.extend(children)
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]]
    except OSError:
        return []


def alive(pid):
    return pid in parents()


class Saver(toys.Toy):
    """A run of the program under `timeout`: the first process is timeout's child, and with
    --saver without --monitor the parts are its children."""

    def __init__(self, session, *arguments, display=None, **env):
        extra = {"QV_WAYLAND_STATS": "1", **env}
        if display is not None:
            extra["WAYLAND_DISPLAY"] = display
        super().__init__([session.toy, *arguments], session.sway.env(**extra), limit=TOY_LIMIT,
                         prefix=session.sway.popen_prefix())

    def first(self):
        found = descendants(self.proc.pid)
        return found[0] if found else None

    def parts(self):
        """{monitor: (pid, has --keyboard)} of the running parts."""
        first = self.first()
        found = {}
        for pid in descendants(first) if first else []:
            args = command_line(pid)
            if "--monitor" in args[:-1]:
                found[args[args.index("--monitor") + 1]] = (pid, "--keyboard" in args)
        return found

    def wait_parts(self, names, seconds=SECONDS):
        ok, parts = poll_until(self.parts, lambda p: set(p) == set(names), seconds)
        return ok, parts


# ---- the session ------------------------------------------------------------------------------

class Session:
    """A compositor of two outputs with a pointer and a keyboard on its seat, and a copy of the
    program."""

    def __init__(self):
        self.sway = Sway(*FIRST_SIZE)
        self.references = {}

    def __enter__(self):
        self.sway.__enter__()
        try:
            self.sway.add_pointer(program("qv-wayland-pointer"))
            self.sway.add_keyboard(program("qv-wayland-keyboard"))
            self.second = self.sway.add_output()
            (self.toy,) = self.sway.install(program("quorvelantix"))
        except BaseException:
            self.sway.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        self.sway.__exit__()

    def outputs(self):
        """{name: (width, height)} of the active outputs."""
        return {o["name"]: (o["current_mode"]["width"], o["current_mode"]["height"])
                for o in self.sway.outputs() if o.get("active")}

    def reference(self, size):
        if size not in self.references:
            self.references[size] = reference(*size, READOUT_AREA)
        return self.references[size]

    def picture(self, name):
        return Picture(*self.sway.screenshot(name), READOUT_AREA)

    def wait_toy_picture(self, name, also=lambda seen: True, seconds=SECONDS):
        """(True, Picture) once output `name` shows the felt and both balls in the colours the
        headless program draws at that output's size, clear of the edges (and `also` holds)."""
        size = self.outputs()[name]
        balls = self.reference(size)

        def holds(seen):
            return (seen.felt == FELT and seen.clean and seen.red_centre is not None
                    and (seen.width, seen.height) == size and all(c in balls for c in seen.balls)
                    and also(seen))

        return poll_until(lambda: self.picture(name), holds, seconds)

    def nudge_pointer(self, output="HEADLESS-1"):
        """Puts the pointer in the middle of an output and moves it by 40 pixels there."""
        rect = next(o["rect"] for o in self.sway.outputs() if o["name"] == output)
        x, y = rect["x"] + rect["width"] // 2, rect["y"] + rect["height"] // 2
        self.sway.cursor(f"set {x} {y}", "move 40 40")

    def end_by(self, saver, act, seconds=SECONDS):
        """Acts (an input) until the run ends; its exit code, or None."""
        ok, code = poll_until(lambda: act() or saver.exit_code(), lambda c: c is not None, seconds,
                              interval=0.3)
        return code


def said(saver):
    """The lines of standard error that are not the driver's counters."""
    return [line for line in saver.stats("quorvelantix: wayland: ")[1] if line.strip()]


def all_gone(pids, seconds=SECONDS):
    ok, left = poll_until(lambda: [p for p in pids if alive(p)], lambda left: not left, seconds)
    return ok, left


# ---- the suites -------------------------------------------------------------------------------

class SaverOnTwoOutputs(unittest.TestCase):
    """One compositor of two outputs for every case; each case starts its own runs."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__()

    def start(self, *arguments, **env):
        saver = Saver(self.session, *arguments, **env)
        self.addCleanup(saver.stop)
        return saver

    def nudge_second(self):
        self.session.nudge_pointer("HEADLESS-2")

    def start_saver(self):
        """A --saver whose parts show on every output."""
        saver = self.start("--saver")
        names = self.session.outputs()
        ok, parts = saver.wait_parts(names)
        self.assertTrue(ok, f"parts {parts} for outputs {names}: {saver.describe()}")
        for name in names:
            shown, seen = self.session.wait_toy_picture(name)
            self.assertTrue(shown, f"{name}: felt {seen.felt}, red {seen.red_centre}, clean "
                            f"{seen.clean}: {saver.describe()}")
        return saver, parts

    def test_covers_every_output_above_a_fullscreen_window(self):
        # The normal run's fullscreen window on the first output, held still: whatever moves
        # over it is the saver's.
        window = self.start()
        ok, seen = self.session.wait_toy_picture("HEADLESS-1")
        self.assertTrue(ok, window.describe())
        os.killpg(window.proc.pid, signal.SIGSTOP)
        self.addCleanup(lambda: window.alive() and os.killpg(window.proc.pid, signal.SIGCONT))
        # Once two pictures in a row agree, the last commit before the stop has been shown.
        last = [None]

        def settled():
            previous, last[0] = last[0], self.session.picture("HEADLESS-1").red_centre
            return previous

        ok, still = poll_until(settled, lambda previous: previous == last[0], SECONDS)
        self.assertTrue(ok, "the stopped window's picture kept changing")

        saver = self.start("--saver")
        ok, parts = saver.wait_parts(["HEADLESS-1", "HEADLESS-2"])
        self.assertTrue(ok, f"parts {parts}: {saver.describe()}")
        # Exactly one part takes the keyboard: the first output's.
        self.assertEqual({name: keyboard for name, (_, keyboard) in parts.items()},
                         {"HEADLESS-1": True, "HEADLESS-2": False})
        for name, also in (("HEADLESS-1", lambda seen: seen.red_centre != still),
                           ("HEADLESS-2", lambda seen: True)):
            with self.subTest(output=name):
                ok, seen = self.session.wait_toy_picture(name, also)
                self.assertTrue(ok, f"felt {seen.felt}, share {seen.felt_share:.3f}, red "
                                f"{seen.red_centre} (the window below: {still}), clean "
                                f"{seen.clean}: {saver.describe()}")
        views = [v for v in self.session.sway.views() if v.get("app_id") == "quorvelantix"]
        self.assertEqual([v["fullscreen_mode"] for v in views], [1], "the saver makes no window")

        # SIGTERM to the first process ends every part, and it ends with 0.
        os.kill(saver.first(), signal.SIGTERM)
        self.assertEqual(saver.wait_exit(SECONDS), 0, saver.describe())
        ok, left = all_gone([pid for pid, _ in parts.values()])
        self.assertTrue(ok, f"parts left: {left}")
        self.assertEqual(said(saver), [])

    def test_input_ends_every_part_with_0(self):
        for kind, act in (("pointer over the first output", self.session.nudge_pointer),
                          ("pointer over the second output", self.nudge_second),
                          ("key", lambda: self.session.sway.type_key(ESCAPE))):
            with self.subTest(input=kind):
                saver, parts = self.start_saver()
                first = saver.first()
                code = self.session.end_by(saver, act)
                self.assertEqual(code, 0, saver.describe())
                ok, left = all_gone([first] + [pid for pid, _ in parts.values()])
                self.assertTrue(ok, f"left: {left}")
                self.assertEqual(said(saver), [])

    def test_a_second_saver_ends_at_once_with_0(self):
        saver, parts = self.start_saver()
        second = self.start("--saver")
        self.assertEqual(second.wait_exit(SECONDS), 0, second.describe())
        self.assertEqual(said(second), [])
        self.assertIsNone(saver.exit_code(), saver.describe())
        self.assertEqual(saver.parts(), parts, "the first saver's parts stay as they were")

    def test_keyboard_stays_with_the_part_given_it(self):
        # Parts started by hand, as the first process starts them, with their protocol logs.
        keyed = self.start("--saver", "--monitor", "HEADLESS-1", "--keyboard",
                           WAYLAND_DEBUG="client")
        other = self.start("--saver", "--monitor", "HEADLESS-2", WAYLAND_DEBUG="client")
        for name in ("HEADLESS-1", "HEADLESS-2"):
            ok, _ = self.session.wait_toy_picture(name)
            self.assertTrue(ok, f"{name}: {keyed.describe()} / {other.describe()}")
        # A part that is given the keyboard elsewhere takes it: the one that had it ends, as on
        # input; the part without it goes on.
        thief = self.start("--saver", "--monitor", "HEADLESS-2", "--keyboard")
        self.assertEqual(keyed.wait_exit(SECONDS), 0, keyed.describe())
        self.assertIsNone(other.exit_code(), other.describe())
        # The key goes to the one that has the keyboard now.
        self.assertEqual(self.session.end_by(thief, lambda: self.session.sway.type_key(ESCAPE)),
                         0, thief.describe())
        self.assertIsNone(other.exit_code(), other.describe())
        keyed_log, other_log = keyed.stderr(), other.stderr()
        interactivity = re.compile(r"zwlr_layer_surface_v1@\d+\.set_keyboard_interactivity\((\d)\)")
        self.assertEqual(interactivity.findall(keyed_log)[-1:], ["1"])
        self.assertEqual(interactivity.findall(other_log)[-1:], ["0"])
        self.assertRegex(keyed_log, r"wl_keyboard@\d+\.enter\(")
        self.assertNotRegex(other_log, r"wl_keyboard@\d+\.enter\(")
        self.assertEqual(self.session.end_by(other, self.nudge_second), 0, other.describe())

    def test_layer_surface_as_asked(self):
        saver = self.start("--saver", "--monitor", "HEADLESS-2", "--keyboard",
                           WAYLAND_DEBUG="client")
        ok, _ = self.session.wait_toy_picture("HEADLESS-2")
        self.assertTrue(ok, saver.describe())
        log = saver.stderr()
        made = re.search(r"-> zwlr_layer_shell_v1@\d+\.get_layer_surface\(new id "
                         r"zwlr_layer_surface_v1@(\d+), wl_surface@\d+, wl_output@(\d+), (\d+), "
                         r"\"([^\"]*)\"\)", log)
        self.assertIsNotNone(made, log[-2000:])
        layer, output, level, space = made.groups()
        self.assertEqual((level, space), ("3", "quorvelantix"))  # the overlay layer
        for request, args in (("set_size", "0, 0"), ("set_anchor", "15"),
                              ("set_exclusive_zone", "-1")):
            with self.subTest(request=request):
                self.assertIn(f"zwlr_layer_surface_v1@{layer}.{request}({args})", log)
        # The output it asked for is the one of that name.
        self.assertRegex(log, rf"wl_output@{output}\.name\(\"HEADLESS-2\"\)")
        # Each configure is acknowledged before the buffer of its size is attached.
        configured = log.index(f"zwlr_layer_surface_v1@{layer}.configure(")
        acked = log.index(f"zwlr_layer_surface_v1@{layer}.ack_configure(")
        attached = log.index(".attach(wl_buffer@")
        self.assertLess(configured, acked)
        self.assertLess(acked, attached)
        # The surface's one role is the layer surface: no toplevel came before it.
        self.assertNotIn("get_toplevel(", log)
        self.assertEqual(self.session.end_by(saver, self.nudge_second), 0, saver.describe())
        # The pointer that came over it was hidden there.
        entered = re.search(r"wl_pointer@(\d+)\.enter\((\d+), wl_surface@", saver.stderr())
        self.assertIsNotNone(entered, saver.describe())
        self.assertIn(f"wl_pointer@{entered[1]}.set_cursor({entered[2]}, nil, 0, 0)",
                      saver.stderr())

    def test_a_saver_makes_no_toplevel(self):
        # The first process shows nothing and each part shows its layer surface: none of them
        # makes a toplevel, not even one that goes unseen (the parts inherit the protocol log).
        saver = self.start("--saver", WAYLAND_DEBUG="client")
        names = self.session.outputs()
        ok, parts = saver.wait_parts(names)
        self.assertTrue(ok, f"parts {parts} for outputs {names}: {saver.describe()}")
        for name in names:
            shown, _ = self.session.wait_toy_picture(name)
            self.assertTrue(shown, f"{name}: {saver.describe()}")
        log = saver.stderr()
        self.assertEqual(len(re.findall(r"-> zwlr_layer_shell_v1@\d+\.get_layer_surface\(", log)),
                         len(names), log[-2000:])
        self.assertNotIn("get_toplevel(", log)
        self.assertEqual(self.session.end_by(saver, self.session.nudge_pointer), 0,
                         saver.describe())

    def test_paced_part_keeps_to_the_frame_callbacks(self):
        saver = self.start("--saver", "--monitor", "HEADLESS-1", "--keyboard",
                           "--steps-per-second", str(RATE), WAYLAND_DEBUG="client")

        def commits():
            return sum(kind == "commit" for kind, _ in window_events(saver.stderr()))

        ok, n = poll_until(commits, lambda n: n >= PACED_COMMITS, 40)
        self.assertTrue(ok, f"{n} commits: {saver.describe()}")
        paced, faults = pace_faults(window_events(saver.stderr()))
        self.assertEqual(faults[:5], [])
        self.assertGreater(paced, PACED_COMMITS // 2)
        self.assertEqual(self.session.end_by(saver, self.session.nudge_pointer), 0,
                         saver.describe())

    def test_refusals(self):
        runtime, display = self.session.sway.runtime, self.session.sway.display
        with GlobalFilter(runtime, display, {LAYER_SHELL: 0}, *self.session.sway.owner()) as hidden:
            # The socket passes the rest on: the normal run shows through it.
            window = self.start(display=hidden.name)
            ok, _ = self.session.wait_toy_picture("HEADLESS-1")
            self.assertTrue(ok, window.describe())
            window.stop()
            cases = (
                (["--saver", "--monitor", "NOPE"], None, 3, r"'NOPE'.*HEADLESS-1, HEADLESS-2"),
                (["--saver"], hidden.name, 2, LAYER_SHELL),
                (["--saver", "--monitor", "HEADLESS-1", "--keyboard"], hidden.name, 2,
                 LAYER_SHELL),
            )
            for arguments, through, code, line in cases:
                with self.subTest(arguments=arguments, hidden=through is not None):
                    saver = self.start(*arguments, display=through)
                    self.assertEqual(saver.wait_exit(SECONDS), code, saver.describe())
                    lines = said(saver)
                    # One line; the parts of a --saver each say the same one.
                    self.assertEqual(len(set(lines)), 1, lines)
                    self.assertRegex(lines[0], line)
                    self.assertTrue(lines[0].startswith("quorvelantix: "), lines)


    def test_output_names_from_older_protocols(self):
        # wl_output before version 4 has no name: xdg-output's, else the registry's own.
        runtime, display = self.session.sway.runtime, self.session.sway.display
        xdg_named = ["HEADLESS-1", "HEADLESS-2"]
        registry_named = re.compile(r"wl_output-\d+")
        for versions, named in (({"wl_output": 3}, xdg_named),
                                ({"wl_output": 3, "zxdg_output_manager_v1": 1}, registry_named),
                                ({"wl_output": 3, "zxdg_output_manager_v1": 0}, registry_named)):
            with self.subTest(versions=versions), \
                    GlobalFilter(runtime, display, versions, *self.session.sway.owner()) as older:
                saver = self.start("--saver", display=older.name)
                ok, parts = poll_until(saver.parts, lambda p: len(p) == 2, SECONDS)
                self.assertTrue(ok, f"parts {parts}: {saver.describe()}")
                if named is xdg_named:
                    self.assertEqual(sorted(parts), xdg_named)
                else:
                    self.assertTrue(all(named.fullmatch(name) for name in parts), parts)
                for name in ("HEADLESS-1", "HEADLESS-2"):
                    ok, seen = self.session.wait_toy_picture(name)
                    self.assertTrue(ok, f"{name}: felt {seen.felt}: {saver.describe()}")
                self.assertEqual(self.session.end_by(saver, self.session.nudge_pointer), 0,
                                 saver.describe())
                self.assertEqual(said(saver), [])


class OutputsThatChange(unittest.TestCase):
    """A compositor whose outputs change while the saver runs."""

    def setUp(self):
        self.session = Session().__enter__()
        self.addCleanup(self.session.__exit__)

    def test_an_output_that_comes_gets_a_part(self):
        saver = Saver(self.session, "--saver")
        self.addCleanup(saver.stop)
        ok, parts = saver.wait_parts(["HEADLESS-1", "HEADLESS-2"])
        self.assertTrue(ok, f"{parts}: {saver.describe()}")
        third = self.session.sway.add_output()
        ok, parts = saver.wait_parts(["HEADLESS-1", "HEADLESS-2", third])
        self.assertTrue(ok, f"{parts}: {saver.describe()}")
        self.assertFalse(parts[third][1], "the keyboard stays with the first part")
        for name in ("HEADLESS-1", third):
            ok, seen = self.session.wait_toy_picture(name)
            self.assertTrue(ok, f"{name}: felt {seen.felt}, red {seen.red_centre}: "
                            f"{saver.describe()}")
        self.assertEqual(self.session.end_by(saver, self.session.nudge_pointer), 0,
                         saver.describe())

    def test_a_new_output_size_starts_the_part_again_at_it(self):
        saver = Saver(self.session, "--saver")
        self.addCleanup(saver.stop)
        ok, _ = self.session.wait_toy_picture("HEADLESS-2")
        self.assertTrue(ok, saver.describe())
        ok, parts = saver.wait_parts(["HEADLESS-1", "HEADLESS-2"])
        self.assertTrue(ok, f"{parts}: {saver.describe()}")
        self.session.sway.swaymsg("output", "HEADLESS-2", "resolution", "1280x720")
        ok, seen = self.session.wait_toy_picture("HEADLESS-2")
        self.assertTrue(ok, f"felt {seen.felt}, size {seen.width}x{seen.height}, clean "
                        f"{seen.clean}: {saver.describe()}")
        self.assertEqual((seen.width, seen.height), (1280, 720))
        # The same part goes on, at the new size.
        self.assertEqual(saver.parts(), parts)
        self.assertEqual(self.session.end_by(saver, self.session.nudge_pointer), 0,
                         saver.describe())


class StartedBySwayidle(unittest.TestCase):
    """swayidle runs the saver after two idle seconds; input ends it."""

    def test_idle_starts_it_and_input_ends_it(self):
        session = Session().__enter__()
        self.addCleanup(session.__exit__)
        idle = toys.Toy(["swayidle", "-d", "timeout", "2", f"{session.toy} --saver"],
                        session.sway.env(), limit=TOY_LIMIT, prefix=session.sway.popen_prefix())
        self.addCleanup(idle.stop)

        # swayidle starts its command in a process of its own, which is not its child: the runs
        # are told by the program's path, which is this compositor's copy.
        def runs():
            found = {pid: command_line(pid) for pid in parents()}
            return {pid: args[1:] for pid, args in found.items() if args[:1] == [session.toy]}

        ok, seen = poll_until(runs, lambda r: sorted(a[:3] for a in r.values()) == [
            ["--saver"], ["--saver", "--monitor", "HEADLESS-1"],
            ["--saver", "--monitor", "HEADLESS-2"]], 30)
        self.assertTrue(ok, f"runs {seen}: {idle.describe()}")
        for name in ("HEADLESS-1", "HEADLESS-2"):
            ok, _ = session.wait_toy_picture(name)
            self.assertTrue(ok, f"{name}: {idle.describe()}")
        ending = list(seen)

        def nudged_until_gone():
            session.nudge_pointer()
            return [p for p in ending if alive(p)]

        ok, left = poll_until(nudged_until_gone, lambda left: not left, SECONDS, interval=0.3)
        self.assertTrue(ok, f"left: {left}: {idle.describe()}")
        self.assertIsNone(idle.exit_code(), idle.describe())


if __name__ == "__main__":
    unittest.main()

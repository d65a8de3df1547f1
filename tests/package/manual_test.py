#!/usr/bin/env python3
"""The Linux program's --help and its manual page tell the same command line: the same synopsis,
options, environment variables and exit codes, each side read on its own, so that an option,
a variable or a code that one side gains and the other lacks fails here. Also what --help and
--version do: standard output, exit code 0, no display opened, --help before --version before
anything else; and the pointer to --help at the end of a usage error.

Relies on QV_PROGRAM (the built quorvelantix), QV_MANUAL (its manual page as the build configured
it, data/quorvelantix.6 of the tree), QV_VERSION (the project's version) and QV_SOURCE_DIR.
"""

import os
import re
import select
import socket
import subprocess
import tempfile
import time
import unittest

PROGRAM = os.environ.get("QV_PROGRAM", "build/quorvelantix")
MANUAL = os.environ.get("QV_MANUAL", "build/data/quorvelantix.6")
VERSION = os.environ.get("QV_VERSION", "")
SOURCE = os.environ.get("QV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# Read by the program, and on purpose in neither --help nor the manual page: switches of the
# benchmarks and of the suites (docs/ tells them), and what a compositor sets for a client it starts
# itself.
NOT_FOR_USERS = {
    "QV_RATE_SECONDS": "docs",
    "QV_X11_STATS": "docs",
    "QV_NO_SHM": "docs",
    "QV_NO_PRESENT": "docs",
    "QV_WAYLAND_STATS": "docs",
    "WAYLAND_SOCKET": "a compositor's",
}

POINTER = " (see quorvelantix --help)"
DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QV_DRIVER", "XSCREENSAVER_WINDOW")


def no_display(**extra):
    env = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARIABLES}
    env.update(extra)
    return env


def run(arguments, env=None, stdout=subprocess.PIPE):
    return subprocess.run([PROGRAM, *arguments], env=env if env is not None else no_display(),
                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          text=True, timeout=60, check=False)


# ---- the manual page, from its roff source -------------------------------------------------------

def roff_words(arguments):
    """A request's arguments, with "quoted words" kept whole."""
    return [a[1:-1] if a.startswith('"') else a for a in re.findall(r'"[^"]*"|\S+', arguments)]


def roff_text(text):
    text = re.sub(r"\\f[BIRP]", "", text)
    text = text.replace("\\-", "-").replace("\\&", "").replace("\\e", "\\").replace("\\\\", "\\")
    return text


def roff_line(line):
    """One line of the page as text: the font requests' words (the alternating ones joined
    without spaces), or the line itself."""
    if not line.startswith("."):
        return roff_text(line)
    request, _, rest = line[1:].partition(" ")
    words = [roff_text(w) for w in roff_words(rest)]
    if request in ("B", "I", "R", "SM"):
        return " ".join(words)
    if re.fullmatch(r"[BIR]{2}", request):
        return "".join(words)
    return None


def read_manual(path):
    """The page's title line, its synopsis lines, and the tags of the tagged paragraphs of each
    section."""
    with open(path, encoding="utf-8") as f:
        lines = [l.rstrip("\n") for l in f if not l.startswith('.\\"')]
    title = roff_words(lines[0][len(".TH "):])
    synopsis, tags, section, tagged, current = [], {}, None, False, []
    for line in lines[1:]:
        if line.startswith(".SH "):
            if current:
                synopsis.append(" ".join(current))
                current = []
            section = " ".join(roff_words(line[4:]))
            tags.setdefault(section, [])
            tagged = False
        elif section == "SYNOPSIS":
            if line == ".br":
                synopsis.append(" ".join(current))
                current = []
            elif roff_line(line) is not None:
                current.append(roff_line(line))
        elif line == ".TP":
            tagged = True
        elif tagged:
            tags[section].append(roff_line(line))
            tagged = False
    return title, synopsis, tags


# ---- --help, from its text -------------------------------------------------------------------------

def read_help(text):
    """The usage lines, and the entries of each section of --help: a section is a line that ends
    with a colon, an entry a line indented by two spaces whose first column names it."""
    lines = text.splitlines()
    usage = []
    for line in lines:
        if line.startswith("Usage: "):
            usage.append(line[len("Usage: "):])
        elif usage and line.startswith(" " * 7 + "quorvelantix"):
            usage.append(line.strip())
        elif usage:
            break
    sections, section = {}, None
    for line in lines:
        heading = re.fullmatch(r"(\w[\w ]*?)(?: \(.*\))?:", line)
        if heading:
            section = heading.group(1)
            sections[section] = []
        elif section and re.match(r"  \S", line):
            sections[section].append(line[2:])
    return usage, sections


def help_options(entries):
    found = []
    for entry in entries:
        m = re.match(r"(-[-\w]+(?: [\w|]+)?)(?: {2,}|$)", entry)
        if m:
            found.append(m.group(1))
    return found


def help_variables(entries):
    found = []
    for entry in entries:
        m = re.match(r"([A-Z][A-Z0-9_]*(?:, [A-Z][A-Z0-9_]*)*)(?: |$)", entry)
        if m:
            found += m.group(1).split(", ")
    return found


def help_codes(entries):
    return [m.group(1) for m in (re.match(r"(\d+) ", e) for e in entries) if m]


def normal(text):
    return re.sub(r"\s+", " ", text).strip().lower()


class HelpAndManual(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        proc = run(["--help"])
        cls.help_text = proc.stdout
        cls.help_run = proc
        cls.usage, cls.sections = read_help(proc.stdout)
        cls.title, cls.synopsis, cls.tags = read_manual(MANUAL)

    def test_help_runs_without_a_display(self):
        self.assertEqual((self.help_run.returncode, self.help_run.stderr), (0, ""))
        self.assertTrue(self.help_text.startswith("Usage: quorvelantix"), self.help_text[:200])
        long = [l for l in self.help_text.splitlines() if len(l) > 80]
        self.assertEqual(long, [], "lines wider than a terminal of 80 columns")

    def test_the_same_synopsis(self):
        self.assertGreaterEqual(len(self.usage), 4, self.usage)
        self.assertEqual([normal(u) for u in self.usage], [normal(s) for s in self.synopsis])

    def test_the_same_options(self):
        told = help_options(self.sections.get("Modes", []) + self.sections.get("Options", []))
        paged = self.tags["OPTIONS"]
        for form in ("--saver", "--root", "--window-id ID", "--steps-per-second N|max", "--help",
                     "--version"):
            self.assertIn(form, told)
        self.assertEqual(sorted(normal(t) for t in told), sorted(normal(p) for p in paged),
                         "--help's options, the manual page's OPTIONS")
        self.assertEqual(len(set(told)), len(told), told)

    def test_the_same_environment(self):
        told = help_variables(self.sections.get("Environment", []))
        paged = [name for tag in self.tags["ENVIRONMENT"] for name in tag.split(", ")]
        self.assertIn("QV_DRIVER", told)
        self.assertEqual(sorted(told), sorted(paged), "--help's variables, the manual page's ENVIRONMENT")

    def test_the_same_exit_codes(self):
        told = help_codes(self.sections.get("Exit status", []))
        self.assertEqual(told[:1], ["0"], told)
        self.assertEqual(sorted(told), sorted(self.tags["EXIT STATUS"]))

    def test_every_variable_the_program_reads_is_told(self):
        """A variable the code reads is in --help, or is one of the few that are not for users,
        which docs/ tells instead."""
        read = set()
        for top, _, files in os.walk(os.path.join(SOURCE, "src")):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(top, name), encoding="utf-8") as f:
                        read |= set(re.findall(r'(?:getenv|EnvironmentFlag)\("([A-Z][A-Z0-9_]*)"\)', f.read()))
        self.assertIn("QV_DRIVER", read, "the source was not read")
        told = set(help_variables(self.sections.get("Environment", [])))
        self.assertEqual(sorted(read - told - set(NOT_FOR_USERS)), [], "read, and neither told nor known")
        self.assertEqual(sorted(set(NOT_FOR_USERS) - read), [], "no longer read: drop them from the list")
        docs = ""
        for name in os.listdir(os.path.join(SOURCE, "docs")):
            if name.endswith(".md"):
                with open(os.path.join(SOURCE, "docs", name), encoding="utf-8") as f:
                    docs += f.read()
        for name, where in NOT_FOR_USERS.items():
            if where == "docs":
                self.assertIn(name, docs, f"{name} is told nowhere")

    def test_the_version(self):
        proc = run(["--version"])
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        self.assertEqual(proc.stdout, f"quorvelantix {VERSION}\n")
        self.assertRegex(VERSION, r"^\d+\.\d+\.\d+$")
        self.assertEqual(self.title[3], proc.stdout.strip(), "the manual page's title line")


class Answers(unittest.TestCase):
    def test_help_first_then_version_then_the_rest(self):
        help_text = run(["--help"]).stdout
        version = run(["--version"]).stdout
        for arguments, wanted in (
                (["-help"], help_text),
                (["-version"], version),
                (["--version", "--help"], help_text),
                (["--saver", "--steps-per-second", "500", "-help"], help_text),
                (["--frobnicate", "--help"], help_text),
                (["--root", "--window-id", "12", "--version"], version),
                (["--steps-per-second", "5", "-version"], version)):
            with self.subTest(arguments=arguments):
                proc = run(arguments)
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, wanted, ""))

    def test_usage_errors_point_to_help(self):
        for arguments, line in (
                (["--frobnicate"], "unknown option --frobnicate"),
                (["--window-id", "abc"], "--window-id: abc is not a window id"),
                (["--steps-per-second", "50"], "--steps-per-second: 50 is not a whole number from 100 to 1000000, or max"),
                (["--saver", "--root"], "give one of --saver, --wallpaper, --window-id and --root, once"),
                (["--keyboard"], "--keyboard: only with --saver --monitor NAME")):
            with self.subTest(arguments=arguments):
                proc = run(arguments)
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr),
                                 (2, "", f"quorvelantix: {line}{POINTER}\n"))

    def test_every_option_of_help_is_taken(self):
        """Each option that --help tells, alone, is not an unknown one (with no display, the modes
        end on that)."""
        _, sections = read_help(run(["--help"]).stdout)
        values = {"ID": "12", "N|max": "max", "NAME": "HDMI-1"}
        for form in help_options(sections["Modes"] + sections["Options"]):
            name, _, value = form.partition(" ")
            with self.subTest(option=name):
                proc = run([name, *([values[value]] if value else [])])
                self.assertNotIn("unknown option", proc.stderr)
                if name in ("--help", "--version"):
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                else:
                    self.assertIn(proc.returncode, (1, 2), proc.stderr)

    def test_an_output_that_takes_nothing(self):
        with open("/dev/full", "w") as full:
            for option in ("--help", "--version"):
                with self.subTest(option=option):
                    proc = run([option], stdout=full)
                    self.assertEqual(proc.returncode, 1)
                    self.assertRegex(proc.stderr, r"^quorvelantix: cannot write to standard output: .+\n$")

    def test_no_display_is_opened(self):
        """With an X display and a Wayland compositor named, each a socket of this test's, --help
        and --version connect to neither, while the toy does connect to them."""
        with tempfile.TemporaryDirectory() as runtime:
            wayland = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            wayland.bind(os.path.join(runtime, "wayland-probe"))
            x11, number = None, 700
            # The abstract socket that Xlib tries first for :N, in a free number.
            while x11 is None:
                candidate = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                        raise OSError("taken")
                    candidate.bind(f"\0/tmp/.X11-unix/X{number}")
                    x11 = candidate
                except OSError:
                    candidate.close()
                    number += 1
            probes = {"wayland": wayland, "x11": x11}
            for probe in probes.values():
                probe.listen(8)
                probe.setblocking(False)
            env = no_display(DISPLAY=f":{number}", WAYLAND_DISPLAY="wayland-probe", XDG_RUNTIME_DIR=runtime)
            try:
                for arguments in (["--help"], ["--version"], ["--saver", "--help"], ["--root", "-version"]):
                    with self.subTest(arguments=arguments):
                        proc = run(arguments, env=env)
                        self.assertEqual(proc.returncode, 0, proc.stderr)
                        ready, _, _ = select.select(list(probes.values()), [], [], 0)
                        self.assertEqual([n for n, p in probes.items() if p in ready], [],
                                         "connected to")

                # The toy tries Wayland, then X11: each probe sees it, which it refuses.
                toy = subprocess.Popen([PROGRAM], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                seen, deadline = set(), time.monotonic() + 30
                while toy.poll() is None and time.monotonic() < deadline:
                    ready, _, _ = select.select(list(probes.values()), [], [], 0.1)
                    for name, probe in probes.items():
                        if probe in ready:
                            probe.accept()[0].close()
                            seen.add(name)
                if toy.poll() is None:
                    toy.kill()
                toy.wait()
                toy.stderr.close()
                self.assertEqual(sorted(seen), ["wayland", "x11"], "the probes saw the toy connect")
            finally:
                for probe in probes.values():
                    probe.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)

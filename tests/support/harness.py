"""What the end-to-end suites share: unittest test cases whose checks go on after a failure.

An end-to-end scenario is slow to set up (a server, a Wine prefix, the program on screen), so each
scenario is one test method that makes many checks on the same running program. `check` records a
failed check as a failed subtest and lets the scenario go on to the next one; every check also
prints one PASS or FAIL line, so that the log reads as a list of what was seen.

    class Screens(harness.TestCase):
        def test_something(self):
            self.check("the window appears", window is not None, "no window after 10 s")

    harness.main()   # unittest.main with verbose output; extra options through harness.options,
                     # or harness.build_options for --build-dir and the programs of the tree
"""

import argparse
import signal
import sys
import unittest


class TestCase(unittest.TestCase):
    def check(self, name, ok, detail=""):
        """Records one check; returns whether it held, so that a scenario can skip what depends on it."""
        ok = bool(ok)
        print(f"{'PASS' if ok else 'FAIL'} {name}" + ("" if ok or not detail else f": {detail}"), flush=True)
        with self.subTest(check=name):
            self.assertTrue(ok, f"{name}: {detail}" if detail else name)
        return ok


class Interrupted(Exception):
    """The suite was stopped by SIGTERM (timeout(1) or make): the running scenario fails, and the
    ones after it fail at once, while the class's clean-up still ends what it started."""


_stopped = False


def stop_on_sigterm():
    """From now on SIGTERM raises Interrupted where the suite is, and stopped() holds."""
    def interrupted(*_):
        global _stopped
        _stopped = True
        raise Interrupted("stopped by SIGTERM")

    signal.signal(signal.SIGTERM, interrupted)


def stopped():
    """Whether SIGTERM came (after stop_on_sigterm): a scenario's setUp then fails at once."""
    return _stopped


def options(parser: argparse.ArgumentParser):
    """Parses the suite's own options and leaves the rest (-k PATTERN, -v, test names) to unittest."""
    opts, rest = parser.parse_known_args()
    return opts, [sys.argv[0], *rest]


def build_options(doc, **programs):
    """The options of a suite that runs programs of a build tree: --build-dir (default build), and
    for each keyword the absolute path of that program in the tree, as an attribute of that name.
    Returns the options and the arguments left to unittest."""
    import os

    parser = argparse.ArgumentParser(description=doc.splitlines()[0], add_help=False)
    parser.add_argument("--build-dir", default="build")
    opts, argv = options(parser)
    for attribute, name in programs.items():
        setattr(opts, attribute, os.path.abspath(os.path.join(opts.build_dir, name)))
    return opts, argv


def main(argv=None):
    """Runs the suite; exit code 1 when any check failed or a scenario broke."""
    program = unittest.main(argv=argv, verbosity=2, exit=False)
    result = program.result
    print(f"{result.testsRun} scenarios, {len(result.failures)} with failed checks, {len(result.errors)} broken, "
          f"{len(result.skipped)} skipped", flush=True)
    sys.exit(0 if result.wasSuccessful() else 1)

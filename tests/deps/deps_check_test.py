#!/usr/bin/env python3
"""The checker of the package table, on small fixtures: what it reads as a command, what it does
not, and how it finds a command's package."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deps_check  # noqa: E402


def scan(name, text):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, name)
        with open(path, "w") as f:
            f.write(text)
        return sorted({command for _, command in deps_check.commands_of(path)})


class PythonScan(unittest.TestCase):
    def test_commands_in_the_places_a_test_starts_them(self):
        text = '''
import shutil, subprocess
subprocess.run(["timeout", "-k", "5", "20", "xwd", "-root"])
proc = subprocess.Popen(["timeout", str(60)] + command)
run(["xdotool", "search", "--classname", "x"], env=env)
shutil.which("openbox")
for tool in ("Xvfb", "xprop"):
    if shutil.which(tool) is None:
        pass
objdump = f"{arch}-w64-mingw32-objdump"
subprocess.run([f"{arch}-w64-mingw32-objcopy", "-O", "binary"])
subprocess.run(["/usr/bin/time", "-v", "prog"])
'''
        self.assertEqual(scan("t.py", text), ["*-w64-mingw32-objcopy", "/usr/bin/time", "Xvfb", "openbox",
                                              "timeout", "xdotool", "xprop", "xwd"])

    def test_data_that_is_no_command_is_passed_over(self):
        text = '''
args = ["--screen", "640x480"]
pairs = [(1, 2)]
for name in ("left", "right"):
    print(name)
'''
        self.assertEqual(scan("t.py", text), [])


class ShellScan(unittest.TestCase):
    def test_commands_in_command_position(self):
        text = '''#!/usr/bin/env bash
set -euo pipefail
shot=${QV_SCREENSHOT:-x}   # a comment names grim
for tool in Xvfb xwd; do
  command -v "$tool" >/dev/null || exit 1
done
timeout 20 xwd -root -silent | timeout 20 convert xwd:- "$shot"
if ! command -v xdpyinfo >/dev/null; then echo "no xdpyinfo"; fi
x=$(mktemp -d) && rm -rf "$x"
'''
        self.assertEqual(scan("run.sh", text), ["Xvfb", "convert", "mktemp", "rm", "xdpyinfo", "xwd"])

    def test_makefile_recipes_only(self):
        text = '''SOURCES := $(shell find src -name '*.cpp')
build: deps
\t@cmake --build --preset release -j $(JOBS)
\tclang-tidy -p build $(SOURCES)
'''
        self.assertEqual(scan("Makefile", text), ["clang-tidy", "cmake"])


class Table(unittest.TestCase):
    def test_a_line_that_is_not_a_pair_is_an_error(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
            f.write("build g++\nrun xvfb xdotool\n")
            f.flush()
            with self.assertRaises(SystemExit) as raised:
                deps_check.read_table(f.name)
        self.assertIn(":2:", str(raised.exception))

    def test_the_guide_table_groups_by_purpose_in_order(self):
        rows = [("build", "g++"), ("run", "xvfb"), ("build", "make"), ("bench", "python3"), ("test", "python3")]
        self.assertEqual(deps_check.package_table(rows)[2:],
                         ["| build | g++, make |", "| run | xvfb |", "| bench | python3 |", "| test | python3 |"])

    def test_the_guide_must_hold_the_table_between_its_markers(self):
        rows = [("build", "g++"), ("run", "xvfb")]
        table = "\n".join(deps_check.package_table(rows))
        stale = table.replace("xvfb", "xserver-xorg")
        guides = {
            "current": f"Intro.\n\n<!-- packages: generated -->\n{table}\n<!-- end of packages -->\n\nMore.\n",
            "stale": f"<!-- packages: generated -->\n{stale}\n<!-- end of packages -->\n",
            "without": f"{table}\n",
        }
        faults = {}
        with tempfile.TemporaryDirectory() as d:
            for name, text in guides.items():
                path = os.path.join(d, name + ".md")
                with open(path, "w") as f:
                    f.write(text)
                faults[name] = deps_check.check_building_guide(rows, path)
        self.assertEqual(faults["current"], [])
        self.assertEqual(len(faults["stale"]), 1)
        self.assertIn("| run | xvfb |", faults["stale"][0])
        self.assertEqual(len(faults["without"]), 1)
        self.assertIn("no package table", faults["without"][0])


class Multiarch(unittest.TestCase):
    # dpkg-query lines (binary name, name, architecture, status, essential, priority, depends,
    # provides) of a machine with the arm64 architecture added.
    LISTING = "\n".join("\t".join(row) for row in [
        ("libc6:amd64", "libc6", "amd64", "ii ", "", "required", ", ", ""),
        ("libc6:arm64", "libc6", "arm64", "ii ", "", "optional", ", ", ""),
        ("libx11-6:amd64", "libx11-6", "amd64", "ii ", "", "optional", "libc6 (>= 2.34), ", ""),
        ("libx11-6:arm64", "libx11-6", "arm64", "ii ", "", "optional", "libc6 (>= 2.34), ", ""),
        ("libx11-dev:arm64", "libx11-dev", "arm64", "ii ", "", "optional", "libx11-6 (= 2:1.8.4-2), ", ""),
        ("qemu-user", "qemu-user", "amd64", "ii ", "", "optional", "libc6, ", ""),
        ("x11-common", "x11-common", "all", "ii ", "", "optional", ", ", ""),
        ("libxext-dev:arm64", "libxext-dev", "arm64", "rc ", "", "optional", ", ", ""),
    ])

    def setUp(self):
        self.installed = deps_check.Installed(self.LISTING, native="amd64")

    def test_a_name_with_an_architecture_is_that_instance_only(self):
        # A bare name is the native instance first and, as for dpkg-query, the only one otherwise.
        for name, instance in [("libx11-dev:arm64", "libx11-dev:arm64"), ("libx11-dev", "libx11-dev:arm64"),
                               ("libx11-dev:amd64", None), ("libx11-6", "libx11-6:amd64"),
                               ("libx11-6:arm64", "libx11-6:arm64"), ("qemu-user", "qemu-user"),
                               ("qemu-user:arm64", None), ("x11-common", "x11-common"),
                               ("libxext-dev:arm64", None), ("python3:any", None)]:
            with self.subTest(name=name):
                self.assertEqual(self.installed.resolve(name), instance)
                self.assertEqual(self.installed.has(name), instance is not None)

    def test_dependencies_stay_in_the_architecture_of_the_package(self):
        self.assertEqual(self.installed.closure(["libx11-dev:arm64"]),
                         {"libx11-dev:arm64", "libx11-6:arm64", "libc6:arm64"})
        self.assertEqual(self.installed.closure(["qemu-user", "libx11-6"]),
                         {"qemu-user", "libx11-6:amd64", "libc6:amd64"})
        self.assertEqual(self.installed.base, {"libc6:amd64"})


class Owners(unittest.TestCase):
    def test_the_usr_merge_both_ways(self):
        self.assertEqual(deps_check.merged("/bin/sh"), "/usr/bin/sh")
        self.assertEqual(deps_check.merged("/usr/sbin/x"), "/sbin/x")
        self.assertEqual(deps_check.merged("/usr/local/bin/x"), "/usr/local/bin/x")

    def test_a_command_behind_an_alternative_belongs_to_its_target(self):
        # /usr/bin/convert (ImageMagick, named in the table) is a link through /etc/alternatives
        # that no package lists.
        path = "/usr/bin/convert"
        self.assertTrue(os.path.islink(path))
        self.assertTrue(deps_check.owner_of(path).startswith("imagemagick-"))
        self.assertIsNone(deps_check.owner_of("/usr/bin/no-such-command-here"))


if __name__ == "__main__":
    unittest.main(verbosity=2)

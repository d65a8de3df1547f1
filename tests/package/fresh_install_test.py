#!/usr/bin/env python3
"""The Debian package on a brand-new Debian 12: installed with apt (with the X11 screen-saver
daemon's link to the program and its settings file), started from its desktop entry, ended with a
click, purged without a trace.

Platform: a Debian host, as root (chroot, mounts), with mmdebstrap, Xvfb, ImageMagick and xdotool.
Relies on QV_DEB (the package), QV_APP_ID (the desktop entry's name) and QV_PACKAGE_WORK, where the
minimal base root is kept as a tarball so that the next run skips mmdebstrap; each run unpacks a
fresh root from it. The host's apt sources are used in the root. The program runs inside the root
on the host's Xvfb (its socket is bound into the root). Does not test the tarball or Windows.
Without root or mmdebstrap it exits 77, which CTest reports as skipped.
"""

import configparser
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from toy import Toy, poll_until  # noqa: E402
from xvfb import Xvfb  # noqa: E402

DEB = os.environ.get("QV_DEB", "")
APP_ID = os.environ.get("QV_APP_ID", "io.github.quorvelantix.Quorvelantix")
WORK = os.environ.get("QV_PACKAGE_WORK", os.path.join(tempfile.gettempdir(), "qv-package-work"))
BASE = os.path.join(WORK, "debian-bookworm-minbase.tar")
FELT = bytes((2, 151, 57))
SCREEN = (1024, 768)
# Folders whose contents change with any apt run and are not the package's to leave or take:
# package lists and caches, logs, dpkg's own records (checked through dpkg-query instead).
VOLATILE = ("proc", "sys", "dev", "run", "tmp", "var/lib/apt", "var/cache", "var/log", "var/lib/dpkg")


def sh(args, seconds=300, **kwargs):
    return subprocess.run(["timeout", "-k", "5", str(seconds), *args], capture_output=True, text=True, **kwargs)


def make_base():
    if os.path.isfile(BASE):
        return
    os.makedirs(WORK, exist_ok=True)
    r = sh(["mmdebstrap", "--quiet", "--variant=minbase", "--format=tar", "bookworm", BASE + ".part"], 1200)
    if r.returncode != 0:
        raise RuntimeError("mmdebstrap failed: " + r.stderr[-500:])
    os.replace(BASE + ".part", BASE)


def files_of(root):
    seen = set()
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        dirs[:] = [d for d in dirs if os.path.normpath(os.path.join(rel, d)) not in VOLATILE]
        seen.update(os.path.normpath(os.path.join(rel, name)) for name in dirs + files)
    return seen


def exec_line(desktop_path):
    entry = configparser.ConfigParser(interpolation=None, strict=False)
    entry.optionxform = str
    entry.read(desktop_path, encoding="utf-8")
    words = shlex.split(entry["Desktop Entry"]["Exec"])
    # Field codes (%f, %U, ...) stand for files and URLs the launcher would pass; it passes none.
    return [w for w in words if not (len(w) == 2 and w[0] == "%")]


class FreshRoot:
    """A root unpacked from the base tarball, with /proc, /dev and the X socket folder mounted."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="root-", dir=WORK)
        self.mounts = []

    def __enter__(self):
        try:
            return self.set_up()
        except BaseException:
            self.__exit__()
            raise

    def set_up(self):
        r = sh(["tar", "-C", self.path, "-xf", BASE], 600)
        if r.returncode != 0:
            raise RuntimeError("unpacking the base root failed: " + r.stderr[-300:])
        shutil.copy("/etc/resolv.conf", os.path.join(self.path, "etc/resolv.conf"))
        sources = "/etc/apt/sources.list.d"
        host = [f for f in os.listdir(sources) if f.endswith(".sources")] if os.path.isdir(sources) else []
        if host:
            for f in host:
                shutil.copy(os.path.join(sources, f), os.path.join(self.path, "etc/apt/sources.list.d", f))
            listed = os.path.join(self.path, "etc/apt/sources.list")
            if os.path.exists(listed):
                os.remove(listed)
        self.mount(["-t", "proc", "proc"], "proc")
        self.mount(["--rbind", "/dev"], "dev")
        os.makedirs(os.path.join(self.path, "tmp/.X11-unix"), exist_ok=True)
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix")
            os.chmod("/tmp/.X11-unix", 0o1777)
        self.mount(["--bind", "/tmp/.X11-unix"], "tmp/.X11-unix")
        return self

    def mount(self, how, where):
        target = os.path.join(self.path, where)
        r = sh(["mount", *how, target], 30)
        if r.returncode != 0:
            raise RuntimeError(f"mount {where} failed: {r.stderr}")
        self.mounts.append(target)

    def run(self, command, seconds=600, env=None):
        base = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root",
                "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}
        base.update(env or {})
        return sh(["chroot", self.path, "/usr/bin/env", "-i", *(f"{k}={v}" for k, v in base.items()),
                   "sh", "-c", command], seconds)

    def packages(self):
        return self.run("dpkg-query -W -f '${Package} ${Version} ${Status}\\n'").stdout.splitlines()

    def __exit__(self, *exc):
        for target in reversed(self.mounts):
            sh(["umount", "-R", "-l", target], 30)
        with open("/proc/mounts") as f:
            still = [line.split()[1] for line in f if line.split()[1].startswith(self.path + "/")]
        # Never delete through a mount that is still there: it would reach into the host's /dev.
        if not still:
            shutil.rmtree(self.path, ignore_errors=True)
        else:
            print(f"left {self.path} in place: still mounted {still}", file=sys.stderr)


def felt_share(display):
    r = subprocess.run(["timeout", "20", "import", "-display", display, "-window", "root", "-depth", "8",
                        "rgb:-"], capture_output=True)
    if r.returncode != 0 or len(r.stdout) != SCREEN[0] * SCREEN[1] * 3:
        return 0.0
    pixels = memoryview(r.stdout)
    felt = sum(1 for i in range(0, len(pixels), 3 * 97) if pixels[i:i + 3] == FELT)
    return felt / len(range(0, len(pixels), 3 * 97))


class FreshInstall(unittest.TestCase):
    def test_install_start_click_purge(self):
        self.assertTrue(os.path.isfile(DEB), f"no package at {DEB!r}")
        make_base()
        with FreshRoot() as root:
            r = root.run("apt-get update -q", 600)
            self.assertEqual(r.returncode, 0, r.stderr[-500:])
            files_before, packages_before = files_of(root.path), root.packages()

            shutil.copy(DEB, os.path.join(root.path, "tmp"))
            r = root.run(f"cd /tmp && apt-get install -y -q ./{shlex.quote(os.path.basename(DEB))}", 900)
            self.assertEqual(r.returncode, 0, r.stdout[-800:] + r.stderr[-800:])

            desktop = os.path.join(root.path, "usr/share/applications", APP_ID + ".desktop")
            self.assertTrue(os.path.isfile(desktop), "the desktop entry is not installed")
            # The screen-saver daemon's files come without the daemon, which the package does not need.
            hack = os.path.join(root.path, "usr/libexec/xscreensaver/quorvelantix")
            self.assertTrue(os.path.islink(hack), "the screen-saver hack's link is not installed")
            self.assertEqual(os.path.normpath(os.path.join(os.path.dirname(hack), os.readlink(hack))),
                             os.path.join(root.path, "usr/bin/quorvelantix"), "the link does not name the program")
            self.assertTrue(os.path.isfile(os.path.join(root.path, "usr/bin/quorvelantix")), "no program")
            self.assertTrue(os.path.isfile(os.path.join(root.path, "usr/share/xscreensaver/config/quorvelantix.xml")),
                            "the screen-saver settings file is not installed")
            command = exec_line(desktop)
            self.assertTrue(command, "the desktop entry has no Exec line")
            with Xvfb(*SCREEN) as xvfb:
                env = {"DISPLAY": xvfb.display}
                chroot_env = ["/usr/bin/env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/root",
                              "LANG=C.UTF-8", f"DISPLAY={xvfb.display}"]
                with Toy(["chroot", root.path, *chroot_env, *command], os.environ, limit=120) as program:
                    # The felt covers the screen, or the program ended (the check below says so).
                    _, share = poll_until(lambda: felt_share(xvfb.display) if program.alive() else 0.0,
                                          lambda share: share > 0.9 or not program.alive(), seconds=30, interval=0.3)
                    self.assertTrue(program.alive(), f"the program ended by itself: {program.describe()}")
                    self.assertGreater(share, 0.9, "the felt does not cover the screen")
                    click = subprocess.run(["timeout", "10", "xdotool", "mousemove", "500", "400", "click", "1"],
                                           env={**os.environ, **env}, capture_output=True)
                    self.assertEqual(click.returncode, 0, click.stderr)
                    self.assertEqual(program.wait_exit(20), 0, program.describe())

            r = root.run("apt-get purge -y -q --autoremove quorvelantix", 600)
            self.assertEqual(r.returncode, 0, r.stdout[-500:] + r.stderr[-500:])
            packages_after = root.packages()
            self.assertEqual(sorted(set(packages_after) - set(packages_before)), [], "installed after the purge")
            self.assertEqual(sorted(set(packages_before) - set(packages_after)), [], "gone after the purge")
            files_after = files_of(root.path)
            self.assertEqual(sorted(files_after - files_before), [], "left behind")
            self.assertEqual(sorted(files_before - files_after), [], "removed though not ours")


if __name__ == "__main__":
    if os.geteuid() != 0 or shutil.which("mmdebstrap") is None:
        print("skipped: needs root and mmdebstrap")
        sys.exit(77)
    unittest.main(verbosity=2)

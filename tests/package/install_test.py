#!/usr/bin/env python3
"""cmake --install under a prefix and below DESTDIR (what make install does) puts exactly the
program's files there, each where the desktop looks for it, and nothing anywhere else; the X11
screen-saver daemon's link to the program and its settings file for it among them.

Relies on QV_BUILD_DIR (a built tree) and QV_APP_ID.
"""

import os
import stat
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD = os.environ.get("QV_BUILD_DIR", "build")
APP_ID = os.environ.get("QV_APP_ID", "io.github.quorvelantix.Quorvelantix")
SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


class StagedInstall(unittest.TestCase):
    def test_prefix_and_destdir(self):
        with tempfile.TemporaryDirectory() as stage:
            r = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/opt/qv"], capture_output=True,
                               text=True, timeout=120, env={**os.environ, "DESTDIR": stage})
            self.assertEqual(r.returncode, 0, r.stderr)
            found = {os.path.relpath(os.path.join(top, f), stage)
                     for top, _, files in os.walk(stage) for f in files}
            wanted = {"opt/qv/bin/quorvelantix",
                      f"opt/qv/share/applications/{APP_ID}.desktop",
                      f"opt/qv/share/metainfo/{APP_ID}.metainfo.xml",
                      "opt/qv/share/man/man6/quorvelantix.6.gz",
                      "opt/qv/share/doc/quorvelantix/copyright",
                      "opt/qv/share/doc/quorvelantix/changelog.gz",
                      "opt/qv/libexec/xscreensaver/quorvelantix",
                      "opt/qv/share/xscreensaver/config/quorvelantix.xml",
                      "opt/qv/lib/systemd/user/quorvelantix-wallpaper.service",
                      "opt/qv/share/quorvelantix/quorvelantix-wallpaper.desktop"}
            wanted |= {f"opt/qv/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in SIZES}
            self.assertEqual(sorted(found), sorted(wanted))
            mode = os.stat(os.path.join(stage, "opt/qv/bin/quorvelantix")).st_mode
            self.assertTrue(mode & stat.S_IXOTH, "the program is not executable by everyone")
            with open(os.path.join(stage, "opt/qv/share/doc/quorvelantix/copyright")) as f:
                self.assertIn("Permission is hereby granted, free of charge", f.read())

            # The daemon's hack folder holds a relative link, which stays right below any DESTDIR.
            hack = os.path.join(stage, "opt/qv/libexec/xscreensaver/quorvelantix")
            self.assertTrue(os.path.islink(hack), "the screen-saver hack is not a link")
            self.assertEqual(os.readlink(hack), "../../bin/quorvelantix")
            self.assertTrue(os.path.samefile(hack, os.path.join(stage, "opt/qv/bin/quorvelantix")))

            # The wallpaper's unit runs the program where it was installed, not below DESTDIR.
            with open(os.path.join(stage, "opt/qv/lib/systemd/user/quorvelantix-wallpaper.service")) as f:
                unit = f.read()
            self.assertIn("\nExecStart=/opt/qv/bin/quorvelantix --wallpaper\n", unit)
            for line in ("PartOf=graphical-session.target", "WantedBy=graphical-session.target",
                         "Restart=on-failure", "RestartPreventExitStatus=2"):
                self.assertIn(f"\n{line}\n", unit)
            entry = os.path.join(stage, "opt/qv/share/quorvelantix/quorvelantix-wallpaper.desktop")
            r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=60)
            self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
            with open(entry) as f:
                self.assertIn("\nExec=quorvelantix --wallpaper\n", f.read())

    def test_screen_saver_settings_file(self):
        """The daemon's settings file for the hack: its name and label, the --root option the
        daemon's window needs, and a description."""
        with tempfile.TemporaryDirectory() as stage:
            r = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], capture_output=True,
                               text=True, timeout=120, env={**os.environ, "DESTDIR": stage})
            self.assertEqual(r.returncode, 0, r.stderr)
            root = ElementTree.parse(os.path.join(stage, "usr/share/xscreensaver/config/quorvelantix.xml")).getroot()
            self.assertEqual((root.tag, root.get("name"), root.get("_label")),
                             ("screensaver", "quorvelantix", "Quorvelantix"))
            self.assertEqual([c.get("arg") for c in root.iter("command")], ["--root"])
            description = root.findtext("_description", "").strip()
            self.assertIn("red balls", description)
            self.assertEqual(os.readlink(os.path.join(stage, "usr/libexec/xscreensaver/quorvelantix")),
                             "../../bin/quorvelantix")


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""lintian on the .deb: no error, no warning, and none of the informational tags that say the
program was built without Debian's hardening or shipped with sections it does not need.

Relies on QV_DEB (the package, made by the package_deb test).
"""

import os
import subprocess
import unittest

DEB = os.environ.get("QV_DEB", "")
# Informational tags that fail the package all the same: what the build's options must prevent.
FORBIDDEN = {
    "hardening-no-bindnow",
    "hardening-no-fortify-functions",
    "hardening-no-relro",
    "hardening-no-pie",
    "binary-has-unneeded-section",
}


def tags(output):
    """(severity letter, tag, rest of the line) for each tag line lintian printed (notes and
    overrides aside)."""
    found = []
    for line in output.splitlines():
        # "I: quorvelantix: hardening-no-bindnow [usr/bin/quorvelantix]"
        parts = line.split(": ", 2)
        if len(parts) == 3 and parts[0] in ("E", "W", "I", "P", "X") and parts[2]:
            tag, _, rest = parts[2].partition(" ")
            found.append((parts[0], tag, rest))
    return found


class Lintian(unittest.TestCase):
    def test_tags(self):
        self.assertTrue(os.path.isfile(DEB), f"no package at {DEB!r}")
        r = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-info", DEB],
                           capture_output=True, text=True, timeout=600, check=False)
        print(r.stdout, end="")
        found = tags(r.stdout)
        self.assertEqual([t for t in found if t[0] in "EW"], [], r.stdout + r.stderr)
        self.assertEqual([t for t in found if t[1] in FORBIDDEN], [], r.stdout)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_tag_lines_are_read(self):
        # The reading above must see the tags in lintian's own line format, or it would pass blind.
        sample = ("E: quorvelantix: some-error x\n"
                  "I: quorvelantix: hardening-no-bindnow [usr/bin/quorvelantix]\n"
                  "I: quorvelantix: binary-has-unneeded-section .comment [usr/bin/quorvelantix]\n"
                  "N: a note: with colons\n")
        self.assertEqual([(s, t) for s, t, _ in tags(sample)],
                         [("E", "some-error"), ("I", "hardening-no-bindnow"),
                          ("I", "binary-has-unneeded-section")])


if __name__ == "__main__":
    unittest.main()

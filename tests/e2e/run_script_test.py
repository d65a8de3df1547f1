#!/usr/bin/env python3
"""`make run` on a machine without a display: scripts/run.sh starts the toy on its own Xvfb, saves
a screenshot, ends the toy with a left click and says where the picture is and how the toy ended.

    run_script_test.py            QV_BUILD_DIR names the build tree (default: build)
"""

import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def png_size(path):
    """Width and height from a PNG's header, or None when the file is no PNG."""
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


class RunWithoutDisplay(harness.TestCase):
    def test_screenshot_and_exit_code(self):
        """The screenshot goes under the build tree, never into the source tree."""
        build = os.environ.get("QV_BUILD_DIR", os.path.join(ROOT, "build"))
        docs_shot = os.path.join(ROOT, "docs", "screenshot-linux.png")
        docs_before = os.stat(docs_shot).st_mtime_ns if os.path.exists(docs_shot) else None
        with tempfile.TemporaryDirectory() as work:
            # A build tree of its own, holding the program, so that the default place is this one's.
            os.symlink(os.path.realpath(os.path.join(build, "quorvelantix")), os.path.join(work, "quorvelantix"))
            shot = os.path.join(work, "run", "screenshot-linux.png")
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QV_SCREENSHOT")}
            env.update(QV_BUILD_DIR=work)
            proc = subprocess.run([os.path.join(ROOT, "scripts", "run.sh")], env=env, capture_output=True,
                                  text=True, timeout=100)
            self.check("run.sh ends with exit code 0", proc.returncode == 0,
                       f"exit {proc.returncode}: {proc.stdout[-500:]} {proc.stderr[-500:]}")
            said = re.search(r"^screenshot: (.*)$", proc.stdout, re.M)
            self.check("it prints where the screenshot is: under the build tree",
                       said and said.group(1) == os.path.realpath(shot), proc.stdout[-500:])
            self.check("it prints the toy's exit code 0", "quorvelantix exit code: 0" in proc.stdout.splitlines(),
                       proc.stdout[-500:])
            size = png_size(shot) if os.path.exists(shot) else None
            self.check("the screenshot is a 1920x1080 PNG", size == (1920, 1080), f"size {size}")
            docs_after = os.stat(docs_shot).st_mtime_ns if os.path.exists(docs_shot) else None
            self.check("the README's screenshot is left alone", docs_after == docs_before,
                       f"{docs_shot} changed")


if __name__ == "__main__":
    harness.main()

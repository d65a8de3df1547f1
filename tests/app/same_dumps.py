"""Two builds of the snapshot tool give the same bytes: the window picture, the state dump and the
sprite dump, for the same screens, seeds and frame counts. The reference is the x87 build; the
other computes its extended reals in software (on this machine, or on another processor under an
emulator).

    same_dumps.py REFERENCE CANDIDATE [EMULATOR ARG...]
"""

import filecmp
import os
import subprocess
import sys
import tempfile

# Five screens from the smallest to a wide one, each with its own seed: odd sizes, a screen too
# flat for a ball, the 4:3 world, and the common wide ones. Enough frames for wall bounces.
RUNS = [
    ("1x1", 11, 30),
    ("53x40", 2, 60),
    ("1366x768", 4, 120),
    ("1920x1080", 5, 90),
    ("2560x1080", 9, 200),
]
DUMPS = ("window.ppm", "state.json", "sprite.json")


def dump(command, folder, screen, seed, frames):
    os.makedirs(folder)
    paths = [os.path.join(folder, name) for name in DUMPS]
    args = [*command, "--screen", screen, "--seed", str(seed), "--frames", str(frames),
            "--window-ppm", paths[0], "--state-json", paths[1], "--sprite-json", paths[2]]
    result = subprocess.run(args, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(args)} ended with {result.returncode}: {result.stderr.strip()}")
    return paths


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    reference = [sys.argv[1]]
    candidate = [*sys.argv[3:], sys.argv[2]]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for screen, seed, frames in RUNS:
            expected = dump(reference, os.path.join(work, f"reference-{screen}"), screen, seed, frames)
            actual = dump(candidate, os.path.join(work, f"candidate-{screen}"), screen, seed, frames)
            for name, a, b in zip(DUMPS, expected, actual):
                same = filecmp.cmp(a, b, shallow=False)
                print(f"{'same' if same else 'DIFFERENT'}: {screen} seed {seed}, {frames} frames: {name}")
                failures += not same
    if failures:
        raise SystemExit(f"{failures} dumps differ")
    print("every dump is the same")


if __name__ == "__main__":
    main()

"""Stress runs of the whole program on the headless backend.

  sizes:    the sanitized tool (AddressSanitizer + UndefinedBehaviorSanitizer) at random screen sizes
            from 1x1 to 16384x16384: every run ends with exit code 0 and no report.
  shutdown: the tool under ThreadSanitizer, a left click at a random moment: no report, no hang,
            exit code 0 every time.

  stress.py sizes|shutdown TOOL COUNT [SEED]
"""

import os
import random
import subprocess
import sys
import tempfile


def run(tool, args, timeout):
    try:
        r = subprocess.run([tool, *args], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "hang", ""
    return r.returncode, r.stderr


def sizes(tool, count, rng):
    # The corners of the range always, then random sizes; large areas are rarer, as their runs
    # cost seconds each.
    cases = [(1, 1), (16384, 1), (1, 16384), (16384, 16), (53, 54), (54, 53)]
    while len(cases) < count:
        if rng.random() < 0.1:
            cases.append((rng.randint(1, 16384), rng.randint(1, 16384)))
        else:
            cases.append((rng.randint(1, 2560), rng.randint(1, 2560)))
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        for w, h in cases[:count]:
            state = os.path.join(d, "state.json")
            code, err = run(tool, ["--screen", f"{w}x{h}", "--seed", str(rng.randint(0, 2**32)),
                                   "--frames", str(rng.randint(1, 5)), "--state-json", state], 600)
            ok = code == 0 and "runtime error" not in err and "Sanitizer" not in err
            failures += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {w}x{h} exit={code}", flush=True)
            if not ok:
                print(err[-3000:])
    return count - failures, failures


def shutdown(tool, count, rng):
    failures = 0
    for i in range(count):
        choice = rng.random()
        if choice < 0.1:
            args = ["--click-at-start"]
        elif choice < 0.3:
            args = ["--frames", str(rng.randint(1, 30))]
        else:
            args = ["--click-after-ms", str(rng.choice([0, 1, 2, 5, 10, 30, 80, 200]))]
        size = rng.choice(["640x480", "1366x768", "24x24", "1920x300", "768x1024"])
        code, err = run(tool, ["--screen", size, "--seed", str(i), *args], 120)
        ok = code == 0 and "ThreadSanitizer" not in err and "LeakSanitizer" not in err
        failures += not ok
        if not ok:
            print(f"FAIL {size} {' '.join(args)} exit={code}\n{err[-3000:]}", flush=True)
    print(f"{count} shutdown runs", flush=True)
    return count - failures, failures


def main():
    mode, tool, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 20261214)
    passed, failed = {"sizes": sizes, "shutdown": shutdown}[mode](tool, count, rng)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""An authentication module for the X11 screen locker xsecurelock, for the xsecurelock suite: the
password of the test's user, checked without PAM.

The locker starts its authentication module on the first key while locked and writes the keys
typed from then on to its standard input; the module's exit code 0 unlocks the screen, any other
leaves it locked. This one reads what is typed up to Return and succeeds when it is the password in
QV_TEST_PASSWORD. The locker only runs a module whose file name starts with auth_: the suite
installs a copy under such a name.
"""

import os
import sys


def main():
    password = os.environ.get("QV_TEST_PASSWORD", "").encode()
    typed = b""
    while True:
        key = os.read(0, 1)
        if not key or key in b"\r\n":
            break
        typed += key
    sys.exit(0 if password and typed == password else 1)


if __name__ == "__main__":
    main()

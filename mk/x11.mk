# The Linux desktop program, end to end.
#   make test-x11   build/quorvelantix on Xvfb at 1024x768, 1366x768 and 1920x1080 (and at 16
#                   bits, and without shared memory), under openbox, and its start and end cases;
#                   driven with xdotool, checked on screenshots against the headless program

EXTRA_TESTS += test-x11

.PHONY: test-x11

test-x11: build
	timeout -k 10 300 python3 tests/e2e/x11_e2e.py --build-dir build

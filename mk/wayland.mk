# The Linux program on a headless Wayland compositor, end to end.
#   make test-wayland   build/quorvelantix on sway at scales 1 and 2 (and under its XWayland),
#                       driven with swaymsg and wtype, checked on grim screenshots against the
#                       headless program. `make test` runs the same suite through CTest (label
#                       wayland).
#   make screenshot-wayland   the same, keeping docs/screenshot-wayland.png (1920x1080 at scale 2)

.PHONY: test-wayland screenshot-wayland

test-wayland: test-%: deps
	@$(MAKE) --no-print-directory preset-release
	ctest --preset release -j $(JOBS) -L '^$*$$'

screenshot-wayland: deps
	@$(MAKE) --no-print-directory preset-release
	QV_WAYLAND_SCREENSHOT=$(CURDIR)/docs/screenshot-wayland.png ctest --preset release -L '^wayland$$'

# The Linux program on a headless Wayland compositor, end to end.
#   make test-wayland   build/quorvelantix on sway at scales 1 and 2 (and under its XWayland),
#                       driven with swaymsg and wtype, checked on grim screenshots against the
#                       headless program. `make test` runs the same suite through CTest (label
#                       wayland).

# The fragments are read before the main Makefile's first target: keep `all` the default.
ifeq ($(.DEFAULT_GOAL),)
.DEFAULT_GOAL := all
endif

EXTRA_DEPS += wayland

.PHONY: test-wayland

test-wayland: build
	ctest --test-dir build --output-on-failure -L wayland

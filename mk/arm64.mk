# The Linux program for 64-bit ARM: cross-built with Debian's aarch64 compiler against the :arm64
# multiarch packages (preset arm64, build-arm64/), its tests run under qemu-aarch64. `make test`
# runs them (ctest --preset arm64: units, whole program, byte identity with the host build, the
# arm64 .deb through lintian); the X11 suite starts the arm64 program once on Xvfb.
#   make arm64        build-arm64/quorvelantix, quorvelantix-headless, qv-render-icon, the unit tests
#   make test-arm64   the arm64 tree's tests alone

.PHONY: arm64 test-arm64

arm64:
	@$(DEPS) tools build arm64
	@$(MAKE) --no-print-directory preset-arm64

test-arm64: deps
	@$(MAKE) --no-print-directory preset-arm64
	ctest --preset arm64 -j $(JOBS)

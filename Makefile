# quorvelantix: `make run` runs the toy, `make test` runs every test.
# Each target first installs, as root on Debian, the packages of scripts/packages.txt that it needs
# and that are missing; then it drives the CMake presets of CMakePresets.json.

SHELL := /bin/bash
JOBS ?= 2
DEPS := scripts/install-deps.sh

all: build

-include mk/*.mk

.PHONY: all deps build run screenshots test test-unit test-x11 test-windows sweep soak bench tidy format-check clean
# Everything `make test` and `make package` need.
deps:
	@$(DEPS) --except bench lint

# Configures and builds one preset: make preset-asan.
preset-%:
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

build:
	@$(DEPS) tools build
	@$(MAKE) --no-print-directory preset-release

# On a desktop the toy runs until a left click; without one, a few seconds on Xvfb, and its
# screenshot goes under the build tree (the command says where).
run:
	@$(DEPS) tools build run
	@$(MAKE) --no-print-directory preset-release
	@scripts/run.sh

# The README's screenshots in docs/, made again only when asked: X11 on Xvfb, Wayland on a
# headless sway, Windows under Wine, the web page in headless Chromium.
screenshots: deps
	@$(MAKE) --no-print-directory preset-release
	env -u DISPLAY -u WAYLAND_DISPLAY QV_SCREENSHOT=docs/screenshot-linux.png scripts/run.sh
	@$(MAKE) --no-print-directory screenshot-wayland screenshot-windows screenshot-web

# Every suite through CTest: the release tree (units, whole program, X11, Windows, the package
# table), AddressSanitizer + UndefinedBehaviorSanitizer (units, whole program, stress),
# ThreadSanitizer (whole program, stress) and the extended reals in software (units; the release
# tree compares its dumps). Every preset runs even when one fails.
# The arm64 tree (mk/arm64.mk) runs its own tests under qemu.
TEST_PRESETS := release asan tsan soft arm64
test: deps
	@$(MAKE) --no-print-directory $(addprefix preset-,$(TEST_PRESETS) mingw32 mingw64 web)
	@status=0; for p in $(TEST_PRESETS); do \
	  echo "== ctest --preset $$p"; ctest --preset $$p -j $(JOBS) || status=1; \
	done; \
	if [ $$status = 0 ]; then echo "all test suites passed"; else echo "some test suites failed" >&2; fi; \
	exit $$status

# One suite alone, e.g. `make test-x11`: ctest --preset release -L x11.
test-unit test-x11 test-windows: test-%: deps
	@$(MAKE) --no-print-directory preset-release $(if $(filter windows,$*),preset-mingw32 preset-mingw64) \
	  $(if $(filter x11,$*),preset-arm64)
	ctest --preset release -j $(JOBS) -L '^$*$$'

# The end-to-end suites many times in a row with two busy loops loading the machine:
# make sweep RUNS=20 LABELS='x11 wayland windows web'.
RUNS ?= 20
LABELS ?= x11 wayland windows web
sweep: deps
	@$(MAKE) --no-print-directory preset-release preset-arm64 preset-mingw32 preset-mingw64 preset-web
	@scripts/sweep.sh $(RUNS) $(LABELS)

# The long forms: 10^9 simulation steps, hundreds of sizes, a thousand shutdowns, 3*10^8 of each
# extended real operation against the x87.
soak: deps
	@$(MAKE) --no-print-directory preset-release preset-asan preset-tsan
	QV_SOAK_STEPS=1000000000 ./build/tests/qv_unit_tests --gtest_filter='Step.LongRun*'
	python3 tests/stress/stress.py sizes build-asan/quorvelantix-headless 300 $$RANDOM
	python3 tests/stress/stress.py shutdown build-tsan/quorvelantix-headless 1000 $$RANDOM
	./build/tests/qv-extended-sweep 300000000 $$RANDOM

bench:
	@$(DEPS) tools build run bench web windows wine
	@$(MAKE) --no-print-directory preset-release preset-web preset-mingw64
	cmake --build --preset web -j $(JOBS) --target web_bench
	cmake --preset soft -B build-soft-bench -DQV_BUILD_BENCH=ON >/dev/null
	cmake --build build-soft-bench -j $(JOBS) --target quorvelantix quorvelantix-bench
	tests/web/install_driver.sh tests/web build/tests/web-node
	python3 bench/bench.py --markdown docs/bench-results.md

# Static checks of every source and header of the project (not part of make test). clang-tidy
# reads the compile commands of the release tree, which hold every file the host builds; the
# Windows-only files are read with the 64-bit MinGW tree's.
SOURCES := $(shell find src tools tests bench -name '*.cpp' -o -name '*.h' | sort)
WINDOWS_SOURCES := $(filter src/platform/windows/% tests/windows/%,$(SOURCES))
# clang finds MinGW's C++ and C headers only when told where the cross compiler keeps them; GCC's
# own intrinsics headers stay out, as clang brings its own.
MINGW_INCLUDES = $(shell echo | x86_64-w64-mingw32-g++ -E -x c++ - -v 2>&1 | \
  sed -n '/search starts here:/,/End of search list/p' | grep '^ ' | grep -Ev '/gcc/.*/include(-fixed)?$$')
tidy:
	@$(DEPS) tools build windows lint
	@$(MAKE) --no-print-directory preset-release
	cmake --preset mingw64 >/dev/null
	clang-tidy -p build --quiet $(filter-out $(WINDOWS_SOURCES),$(filter %.cpp,$(SOURCES)))
	clang-tidy -p build-mingw64 --quiet --extra-arg=--target=x86_64-w64-mingw32 \
	  $(addprefix --extra-arg=-isystem,$(MINGW_INCLUDES)) $(filter %.cpp,$(WINDOWS_SOURCES))

format-check:
	@$(DEPS) lint
	clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf build build-asan build-tsan build-soft build-mingw32 build-mingw64 build-arm64 build-web build-soft-bench

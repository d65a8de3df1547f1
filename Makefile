# quorvelantix: `make run` runs the toy, `make test` runs every test.
# Each target installs what is missing on a Debian machine (as root) before it builds.

SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja

# Test suites that other makefile fragments add (the X11 and Windows end-to-end tests).
EXTRA_TESTS :=
EXTRA_DEPS :=

all: build

-include mk/*.mk


.PHONY: tidy format-check
.PHONY: all deps build build-asan build-tsan test test-unit test-asan test-tsan test-stress soak run bench clean

deps:
	@scripts/install-deps.sh build bench x11 $(EXTRA_DEPS)

build: deps
	cmake -S . -B build $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQV_SANITIZE=address,undefined -DQV_BUILD_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS
	cmake --build build-asan -j $(JOBS)

build-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQV_SANITIZE=thread -DQV_BUILD_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target quorvelantix-headless

test-unit: build
	ctest --test-dir build --output-on-failure -j $(JOBS) -LE package

test-asan: build-asan
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L 'unit|program'

test-tsan: build-tsan build
	QV_HEADLESS=$(CURDIR)/build-tsan/quorvelantix-headless QV_SANITIZE=thread \
	  python3 -m unittest -v tests/app/whole_program_test.py 2>&1 | tail -n 30; \
	  exit $${PIPESTATUS[0]}

# Random screen sizes under AddressSanitizer and UndefinedBehaviorSanitizer (leaks included), and
# left clicks at random moments under ThreadSanitizer and AddressSanitizer.
test-stress: build-asan build-tsan
	python3 tests/stress/stress.py sizes build-asan/quorvelantix-headless 24
	python3 tests/stress/stress.py shutdown build-tsan/quorvelantix-headless 150
	python3 tests/stress/stress.py shutdown build-asan/quorvelantix-headless 50

# The long forms: 10^9 simulation steps, hundreds of sizes, a thousand shutdowns.
soak: build build-asan build-tsan
	QV_SOAK_STEPS=1000000000 ./build/tests/qv_unit_tests --gtest_filter='Step.LongRun*'
	python3 tests/stress/stress.py sizes build-asan/quorvelantix-headless 300 $$RANDOM
	python3 tests/stress/stress.py shutdown build-tsan/quorvelantix-headless 1000 $$RANDOM

test: test-unit test-asan test-tsan test-stress $(EXTRA_TESTS)
	@echo "all test suites passed"

run: build
	@scripts/run.sh

bench: build
	python3 scripts/bench.py --markdown docs/bench-results.md

# Static checks of the project's own sources (not part of make test).
PROGRAM_SOURCES := $(wildcard src/*/*.cpp src/platform/headless/*.cpp src/platform/posix/*.cpp tools/*.cpp)
tidy: build
	clang-tidy -p build --quiet $(PROGRAM_SOURCES)

format-check:
	clang-format --dry-run --Werror $(PROGRAM_SOURCES) $(wildcard src/*/*.h)

clean:
	rm -rf build build-asan build-tsan build-mingw32 build-mingw64

# The Windows program: cross-built with MinGW-w64 and checked under Wine on Xvfb (the zip is
# made by make package, mk/package.mk).
#   make windows             build-mingw32/quorvelantix.exe and build-mingw64/quorvelantix.exe
#   make test-windows        PE checks of both, the precision check and the program under Wine
#   make screenshot-windows  the same run, keeping docs/screenshot-windows.png

# The fragments are read before the main Makefile's first target: keep `all` the default.
ifeq ($(.DEFAULT_GOAL),)
.DEFAULT_GOAL := all
endif

EXTRA_TESTS += test-windows
EXTRA_DEPS += windows

WINDOWS_TEST = timeout -k 10 240 python3 tests/e2e/windows_wine_test.py

.PHONY: windows test-windows screenshot-windows

windows: deps
	cmake -S . -B build-mingw32 $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
	cmake --build build-mingw32 -j $(JOBS)
	cmake -S . -B build-mingw64 $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
	cmake --build build-mingw64 -j $(JOBS)

test-windows: windows
	$(WINDOWS_TEST)

screenshot-windows: windows
	$(WINDOWS_TEST) --screenshot docs/screenshot-windows.png

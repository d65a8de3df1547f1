# The Windows program: cross-built with MinGW-w64; its end-to-end suite (label windows) runs
# under Wine in `make test` (the zip is made by make package, mk/package.mk).
#   make windows             build-mingw32/quorvelantix.exe and build-mingw64/quorvelantix.exe
#   make screenshot-windows  the Windows suite, keeping docs/screenshot-windows.png

.PHONY: windows screenshot-windows

windows:
	@$(DEPS) tools build windows
	@$(MAKE) --no-print-directory preset-mingw32 preset-mingw64

screenshot-windows: deps
	@$(MAKE) --no-print-directory preset-mingw32 preset-mingw64
	timeout -k 10 240 python3 tests/e2e/windows_wine_test.py --screenshot docs/screenshot-windows.png

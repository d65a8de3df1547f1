# Installing and packing.
#   make install        the Linux program with its desktop entry, icons, metadata and manual page
#                       under PREFIX (default /usr/local), below DESTDIR when that is set
#   make package        dist/: the .deb and the tarball of the Linux program, the zip of both
#                       Windows executables; builds all three programs first, then packs with CPack
#   make test-package   the package tests (CTest label package): validators, lintian, the .deb in a
#                       fresh Debian 12, the Windows executables' icon, header and separator

ifeq ($(.DEFAULT_GOAL),)
.DEFAULT_GOAL := all
endif

EXTRA_TESTS += test-package
EXTRA_DEPS += package

PREFIX ?= /usr/local
# The zip holds both Windows builds: CPack installs each into the same folder.
WINDOWS_PROJECTS := $(CURDIR)/build-mingw32;quorvelantix;ALL;/;$(CURDIR)/build-mingw64;quorvelantix;ALL;/

.PHONY: install package test-package

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

package: build windows
	cd build && cpack -G 'DEB;TGZ'
	cd build-mingw64 && cpack -G ZIP -D 'CPACK_INSTALL_CMAKE_PROJECTS=$(WINDOWS_PROJECTS)'
	mkdir -p dist
	cp build/dist/*.deb build/dist/*.tar.gz build-mingw64/dist/*.zip dist/
	@ls -l dist/

test-package: build windows
	ctest --test-dir build --output-on-failure -L package

# Installing and packing.
#   make install        the Linux program with its desktop entry, icons, metadata and manual page
#                       under PREFIX (default /usr/local), below DESTDIR when that is set
#   make package        dist/: the .deb (amd64 and arm64) and the tarball of the Linux program, the
#                       zip of both Windows executables; builds every program first, then packs
#                       with CPack
#   make test-package   the package tests alone (CTest label package; `make test` runs them too)

PREFIX ?= /usr/local
# The zip holds both Windows builds: CPack installs each into the same folder.
WINDOWS_PROJECTS := $(CURDIR)/build-mingw32;quorvelantix;ALL;/;$(CURDIR)/build-mingw64;quorvelantix;ALL;/

.PHONY: install package test-package

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

package:
	@$(DEPS) tools build windows arm64 package
	@$(MAKE) --no-print-directory preset-release preset-mingw32 preset-mingw64 preset-arm64
	cd build && cpack -G 'DEB;TGZ'
	cd build-arm64 && cpack -G DEB
	cd build-mingw64 && cpack -G ZIP -D 'CPACK_INSTALL_CMAKE_PROJECTS=$(WINDOWS_PROJECTS)'
	mkdir -p dist
	cp build/dist/*.deb build/dist/*.tar.gz build-arm64/dist/*.deb build-mingw64/dist/*.zip dist/
	@ls -l dist/

test-package: test-%: deps
	@$(MAKE) --no-print-directory preset-release preset-mingw32 preset-mingw64 preset-arm64
	ctest --preset release -j $(JOBS) -L '^$*$$'
	ctest --preset arm64 -j $(JOBS) -L '^$*$$'

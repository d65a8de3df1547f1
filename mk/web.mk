# The toy in a web browser: WebAssembly built with Debian's emscripten, served as plain files.
#   make web        build-web/: index.html, page.js, quorvelantix.js, quorvelantix.wasm, favicon.png
#   make run-web    serves build-web/ on http://127.0.0.1:$(WEB_PORT)/ (no special headers needed)
#   make test-web   the browser suite alone (CTest label web)
#   make package    adds dist/quorvelantix-VERSION-web.zip: the site, ready to upload anywhere

ifeq ($(.DEFAULT_GOAL),)
.DEFAULT_GOAL := all
endif

WEB := build-web
WEB_PORT ?= 8765
# Emscripten's tools run on node and need Debian's node modules (acorn) also under another node.
EMXX := NODE_PATH=/usr/share/nodejs em++
WEB_SOURCES := \
  src/common/world.cpp src/sprite/rounding.cpp src/sprite/build_sprite.cpp \
  src/sprite/pixel_lists.cpp src/sprite/colour_tables.cpp src/sim/step.cpp \
  src/platform/graphics.cpp src/render/frame_buffers.cpp src/render/renderer.cpp \
  src/render/present.cpp src/sim/reset.cpp src/sim/thread.cpp src/app/window.cpp \
  src/app/startup.cpp src/platform/rtl.cpp src/platform/locale.cpp \
  src/platform/posix/platform.cpp src/platform/posix/windows.cpp src/platform/posix/messages.cpp \
  src/platform/posix/window_dc.cpp src/platform/posix/picture.cpp \
  src/platform/posix/memory_gdi.cpp src/platform/posix/window_classes.cpp \
  src/platform/web/kernel.cpp src/platform/web/driver.cpp src/platform/web/main.cpp
WEB_OBJECTS := $(patsubst %.cpp,$(WEB)/obj/%.o,$(WEB_SOURCES))
# Bulk memory (every browser since 2021): memcpy and memset of whole runs become one instruction
# instead of a loop of words.
WEB_CXXFLAGS := -std=c++20 -O2 -mbulk-memory -Isrc -ffp-contract=off -fno-fast-math \
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror
# Only the owner thread's wait for a message unwinds (Asyncify); the functions on its way are
# named, so the simulation's code stays as it is.
WEB_ASYNC := -sASYNCIFY -sASYNCIFY_IMPORTS='["qv_wait_for_input"]' -sASYNCIFY_IGNORE_INDIRECT=1 \
  -sASYNCIFY_ADD='["main","ProgramMain()","GetMessageA*","*WaitForInput*"]'
WEB_LDFLAGS := -O2 -mbulk-memory $(WEB_ASYNC) -sENVIRONMENT=worker -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB \
  -sEXIT_RUNTIME=0 -sEXPORTED_RUNTIME_METHODS='["callMain","UTF8ToString"]' \
  --pre-js src/platform/web/canvas.js --pre-js src/platform/web/worker.js --js-library src/platform/web/library.js
WEB_PAGE := $(WEB)/index.html $(WEB)/page.js $(WEB)/canvas.js $(WEB)/favicon.png
# The extended real's unit tests in WebAssembly, run under node (CTest label web).
WEB_UNIT_TESTS := $(if $(wildcard tests/platform/extended_test.cpp),$(WEB)/tests/extended_test.js)
WEB_GTEST := /usr/src/googletest/googletest

.PHONY: web run-web test-web package-web screenshot-web

web:
	@$(DEPS) tools build web
	@$(MAKE) --no-print-directory web-files

.PHONY: web-files
web-files: $(WEB)/quorvelantix.js $(WEB_PAGE) $(WEB_UNIT_TESTS)

# The compiler's flags as last used: objects built with others are built again.
$(WEB)/obj/flags: FORCE
	@mkdir -p $(@D)
	@echo '$(WEB_CXXFLAGS)' | cmp -s - $@ || echo '$(WEB_CXXFLAGS)' > $@

.PHONY: FORCE
FORCE:

$(WEB)/obj/%.o: %.cpp $(WEB)/obj/flags
	@mkdir -p $(@D)
	$(EMXX) $(WEB_CXXFLAGS) -MMD -MP -c $< -o $@

$(WEB)/quorvelantix.js: $(WEB_OBJECTS) src/platform/web/canvas.js src/platform/web/worker.js src/platform/web/library.js
	$(EMXX) $(WEB_OBJECTS) $(WEB_LDFLAGS) -o $@

$(WEB)/index.html $(WEB)/page.js $(WEB)/canvas.js: $(WEB)/%: src/platform/web/%
	@mkdir -p $(@D)
	cp $< $@

# The icon, drawn by the host build's qv-render-icon with the program's own sprite.
$(WEB)/favicon.png: tools/render_icon.cpp
	cmake --preset release >/dev/null
	cmake --build build --target qv-render-icon
	@mkdir -p $(@D)
	build/qv-render-icon png 64 $@

$(WEB)/gtest/%.o: $(WEB_GTEST)/src/%.cc
	@mkdir -p $(@D)
	$(EMXX) -std=c++20 -O2 -mbulk-memory -DGTEST_HAS_PTHREAD=0 -I$(WEB_GTEST)/include -I$(WEB_GTEST) -c $< -o $@

$(WEB)/tests/extended_test.o: tests/platform/extended_test.cpp $(WEB)/obj/flags
	@mkdir -p $(@D)
	$(EMXX) $(WEB_CXXFLAGS) -include src/platform/web/bit_cast.h -Itests -DGTEST_HAS_PTHREAD=0 -isystem $(WEB_GTEST)/include -MMD -MP -c $< -o $@

$(WEB)/tests/extended_test.js: $(WEB)/tests/extended_test.o $(WEB)/gtest/gtest-all.o $(WEB)/gtest/gtest_main.o
	$(EMXX) $^ -O2 -mbulk-memory -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -o $@

# The step and the frame composition timed under node (make bench).
WEB_BENCH_OBJECTS := $(filter-out $(WEB)/obj/src/platform/web/main.o,$(WEB_OBJECTS)) \
  $(WEB)/obj/bench/web_bench.o
$(WEB)/bench/web_bench.js: $(WEB_BENCH_OBJECTS) src/platform/web/library.js
	@mkdir -p $(@D)
	$(EMXX) $(WEB_BENCH_OBJECTS) -O2 -mbulk-memory -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 \
	  --js-library src/platform/web/library.js -o $@

-include $(WEB_OBJECTS:.o=.d) $(WEB)/tests/extended_test.d $(WEB)/obj/bench/web_bench.d

run-web: web
	@echo "quorvelantix on http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C ends the server)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB)

test-web: deps
	@$(MAKE) --no-print-directory preset-release web-files
	ctest --preset release -j $(JOBS) -L '^web$$'

# The version is project()'s in CMakeLists.txt.
WEB_VERSION = $(shell awk '$$2 == "VERSION" && /^project/ { print $$3; exit }' CMakeLists.txt)
WEB_SITE := index.html page.js canvas.js quorvelantix.js quorvelantix.wasm favicon.png
package: package-web
package-web: web
	mkdir -p dist
	rm -f dist/quorvelantix-$(WEB_VERSION)-web.zip
	cd $(WEB) && python3 -m zipfile -c ../dist/quorvelantix-$(WEB_VERSION)-web.zip $(WEB_SITE)

# docs/screenshot-web.png: the page at device pixel ratio 2 in headless Chromium.
WEB_NODE := build/tests/web-node
screenshot-web: web
	tests/web/install_driver.sh tests/web $(WEB_NODE)
	node tests/web/screenshot.mjs $(WEB) $(WEB_NODE)/node_modules docs/screenshot-web.png

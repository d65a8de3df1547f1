# The toy in a web browser: WebAssembly built with Debian's emscripten by the CMake preset `web`
# (build-web/; what it builds is declared beside the sources, src/platform/web/CMakeLists.txt),
# served as plain files.
#   make web             the site, build-web/site/: index.html, page.js, canvas.js, quorvelantix.js,
#                        quorvelantix.wasm, favicon.png, the manifest and its three icons, the
#                        service worker sw.js (and the extended real's tests for node)
#   make run-web         serves build-web/site/ on http://127.0.0.1:$(WEB_PORT)/ (no special
#                        headers needed)
#   make test-web        the browser suite alone (CTest label web of the release tree)
#   make screenshot-web  docs/screenshot-web.png: the page at device pixel ratio 2 in headless
#                        Chromium
#   make package         adds dist/quorvelantix-VERSION-web.zip: the site, ready to upload anywhere

WEB_SITE := build-web/site
WEB_PORT ?= 8765

.PHONY: web run-web test-web package-web screenshot-web

web:
	@$(DEPS) tools build web
	@$(MAKE) --no-print-directory preset-web

run-web: web
	@echo "quorvelantix on http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C ends the server)"
	@echo "The browser's menu offers to install it as an app (Chromium: Install quorvelantix)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_SITE)

# The suite compares the browser's pictures with the release tree's snapshot tool.
test-web: deps
	@$(MAKE) --no-print-directory preset-release preset-web
	ctest --preset release -j $(JOBS) -L '^web$$'

# The zip is the web tree's target web_zip, named after project()'s version in CMakeLists.txt.
package: package-web
package-web: web
	cmake --build --preset web -j $(JOBS) --target web_zip
	mkdir -p dist
	cp build-web/dist/*-web.zip dist/

WEB_NODE := build/tests/web-node
screenshot-web: web
	tests/web/install_driver.sh tests/web $(WEB_NODE)
	node tests/web/screenshot.mjs $(WEB_SITE) $(WEB_NODE)/node_modules docs/screenshot-web.png

# make play: build the game alone and play in this directory.  make test: build and run every test.
# make install [PREFIX=/usr/local]: the game into PREFIX/games; make uninstall removes it.  make deb: a Debian package in build-deb.
# make web: the game for the browser, a static site in build-web/site.  make serve: that site on 127.0.0.1.
# make together [DIR=...] [LISTEN=0.0.0.0] [PLAYERS=40] [PER_ADDRESS=8] [CERT=... KEY=...] [CLASSES=...]: the
# browser's game on a server for a class, playing in DIR beside the terminals there, and the teacher's page.
# JOBS=n: how many build and test jobs run at once (every core unless told).
JOBS  ?= $(shell nproc)
ARGS  ?=
PREFIX ?= /usr/local

.PHONY: play test game build deps test-deps package-deps unit-tests sanitized-tests fuzz-tests install uninstall deb clean web serve web-tests together server-game

# Where a goal needs root that the user has not (Debian packages to install
# and no sudo, or a folder that only root may write), the one line to run as
# root is all that is printed, before anything runs: make then stops in its
# question mode, which runs nothing and ends with status 1 and no words of
# its own (a recipe that failed would be followed by make's "Error 1" line).
# Each goal's set-up is the one its rules run.
root_check_play = sh scripts/install-deps.sh --check
root_check_deps = $(root_check_play)
root_check_test = sh scripts/install-deps.sh --tests --check
root_check_test-deps = $(root_check_test)
root_check_web-tests = $(root_check_test)
root_check_package-deps = sh scripts/install-deps.sh --package --check
root_check_deb = $(root_check_package-deps)
root_check_web = sh scripts/install-deps.sh --web --check
root_check_serve = $(root_check_web)
root_check_server-game = sh scripts/install-deps.sh --together --check
root_check_together = $(root_check_server-game) && $(root_check_web)
install_writable = sh scripts/check-writable.sh "$(DESTDIR)$(PREFIX)" \
  "make install PREFIX=$(PREFIX)$(if $(DESTDIR), DESTDIR=$(DESTDIR))"
root_check_install = $(install_writable) && $(root_check_play)
# A DESTDIR given to make uninstall is used in place of the install's.
uninstall_destdir = $(if $(filter-out undefined,$(origin DESTDIR)),"$(abspath $(DESTDIR))")
root_check_uninstall = sh scripts/uninstall.sh --check build $(uninstall_destdir)
ifneq ($(shell id -u),0)
root_refusals := $(foreach goal,$(or $(MAKECMDGOALS),play),$(if $(root_check_$(goal)),$(shell $(root_check_$(goal)) >&2 || echo $(goal))))
ifneq ($(strip $(root_refusals)),)
MAKEFLAGS += -q
endif
endif

play: deps game
	./build/klackk $(ARGS)

test: test-deps unit-tests sanitized-tests fuzz-tests web-tests

deps:
	@sh scripts/install-deps.sh

test-deps:
	@sh scripts/install-deps.sh --tests

package-deps:
	@sh scripts/install-deps.sh --package

game:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS) --target klackk

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLACKK_TESTS=ON -DKLACKK_BENCH=ON
	cmake --build build -j $(JOBS)

unit-tests: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

sanitized-tests:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKLACKK_SANITIZE=ON -DKLACKK_TESTS=ON -DKLACKK_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j $(JOBS)

fuzz-tests:
	@if [ -f fuzz/CMakeLists.txt ]; then \
	  CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DKLACKK_FUZZ=ON -DKLACKK_TESTS=OFF -DKLACKK_BENCH=OFF && \
	  cmake --build build-fuzz -j $(JOBS) --target import_fuzzer ranking_fuzzer && sh fuzz/run.sh build-fuzz 15 $(JOBS); \
	fi

# Where the install may not write, the user is told what to run as root
# before anything is built.
install:
	@$(install_writable)
	@sh scripts/install-deps.sh
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS) --target klackk
	KLACKK_INSTALL_RECORD="$(CURDIR)/build/install_record.txt" DESTDIR="$(abspath $(DESTDIR))" \
	  cmake --install build --prefix $(PREFIX) --strip

# Removes the files the last install recorded in its manifest, below the
# DESTDIR it was given (or the one given here), and the folders it created,
# once they are empty.
uninstall:
	@sh scripts/uninstall.sh build $(uninstall_destdir)

deb: package-deps
	cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLACKK_TESTS=OFF -DKLACKK_BENCH=OFF
	cmake --build build-deb -j $(JOBS) --target klackk
	cd build-deb && cpack -G DEB
	@ls build-deb/*.deb

# The browser build: Debian's emscripten; its JavaScript optimizer finds acorn in Debian's node modules.
WEB_PORT ?= 8080
WEB_ENV = NODE_PATH=/usr/share/nodejs

web:
	@sh scripts/install-deps.sh --web
	$(WEB_ENV) emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release
	$(WEB_ENV) cmake --build build-web -j $(JOBS) --target klackk klackk_site_gzipped

# The sim's test suites built with emscripten under node, then the site in a headless Chromium
# (Debian's python3-selenium, hence Debian's python), and a few cases in Firefox and WebKitGTK:
# every tests/web/*_test.py, two files at a time.
# Playing together takes the native build's programs too (the server's and the terminal's).
WEB_PYTHON ?= /usr/bin/python3
web-tests: test-deps build web
	$(WEB_ENV) cmake --build build-web -j $(JOBS)
	ctest --test-dir build-web --output-on-failure -j $(JOBS)
	$(WEB_PYTHON) tests/web/run_tests.py build-web/site 2

serve: web
	@echo "KLACKK is at http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops the server)"
	cd build-web/site && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

# Playing together: a program of the game for every page, on the server, in DIR
# (where make was started unless told), beside the terminal players there; or
# a class for every folder of CLASSES. What it is told is checked before
# anything is built.
DIR ?= $(or $(PWD),$(CURDIR))
CLASSES ?=
LISTEN ?= 127.0.0.1
PLAYERS ?= 40
PER_ADDRESS ?= 8
NAMES ?=
CERT ?=
KEY ?=

server-game:
	@sh scripts/install-deps.sh --together
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLACKK_CLASS_SERVER=ON
	cmake --build build -j $(JOBS) --target klackk-server klackk-class

together:
	@sh scripts/together.sh --check "$(DIR)" "$(PLAYERS)" "$(PER_ADDRESS)" "$(CLASSES)" "$(CERT)" "$(KEY)"
	@$(MAKE) --no-print-directory server-game web
	@sh scripts/together.sh "$(abspath $(DIR))" "$(PLAYERS)" "$(PER_ADDRESS)" "$(CLASSES)" "$(CERT)" "$(KEY)" \
	  "$(LISTEN)" "$(WEB_PORT)" "$(NAMES)" build-web/site build/klackk-server build/klackk-class

clean:
	rm -rf build build-asan build-fuzz build-deb build-bench build-web b

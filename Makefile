# SPDX-License-Identifier: MIT
# picktune: the two set-up commands and the developer's targets.
#   make run      set up, build the programs, and start the menu on the demo songs
#   make test     set up, check the formatting, build everything, and run every
#                 test, then the unit tests again under AddressSanitizer and
#                 UndefinedBehaviorSanitizer, and under ThreadSanitizer
#   make install  install the programs under PREFIX (default /usr/local), into DESTDIR
#   make deb      build the Debian package into build/
#   make bench    build and run the benchmarks
#   make corpus   play every MIDI file of the corpus of Debian packages against
#                 the fluidsynth program (make test plays a handful of them)
#   make fuzz     fuzz the readers of outside input for a bounded time (FUZZ_SECONDS each)
#   make format-check   fail on a source file clang-format would change
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SONGS ?= $(CURDIR)/songs
PREFIX ?= /usr/local
DESTDIR ?=
# More -D options for the build folder's first configure.
CMAKE_FLAGS ?=

# One build folder: it starts with the three programs alone (no tests, no
# benchmarks, so no googletest and a short first build); make test and
# make bench switch their parts on in the same cache, and make build then
# still builds only the programs.
PROGRAMS = picktune picktune_command picktune_play
# Switches option $(1) on in the build folder's cache unless it is on already.
switch_on = grep -qx '$(1):BOOL=ON' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -D$(1)=ON >/dev/null
# Configures the build folder again when CI has been set or unset since its
# last configure, so that warnings are errors exactly when CI (or the
# folder's PICKTUNE_WERROR) says so.
werror_follows_ci = if [ -n "$${CI:-}" ] || grep -qx 'PICKTUNE_WERROR:BOOL=ON' $(BUILD)/CMakeCache.txt; \
  then want=ON; else want=OFF; fi; \
  grep -qx "PICKTUNE_WARNINGS_ARE_ERRORS:INTERNAL=$$want" $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) >/dev/null

# The sanitizer build: gcc, ASan and UBSan, every report fatal. Its tests are
# the unit-test programs, the replays of the fuzz cases, and the end-to-end
# tests, which run the three programs themselves under the sanitizers.
ASAN_BUILD ?= build-asan
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=all
SANITIZE_TESTS = system_tests dos_tests console_tests menu_tests platform_tests interpreter_tests player_tests \
  player_jack_tests fuzz_targets e2e_tests
# The ThreadSanitizer build: the unit tests of the menu's side, whose key
# reader, key watch and child console run threads beside the program.
TSAN_BUILD ?= build-tsan
TSAN_FLAGS = -fsanitize=thread -O1 -g1
TSAN_TESTS = system_tests dos_tests console_tests menu_tests platform_tests interpreter_tests

# The sources clang-format checks: every C and C++ file. Tables whose layout
# carries meaning sit between clang-format off and on.
FORMAT_SOURCES = $(shell find src tests fuzz tools bench -name '*.cpp' -o -name '*.h' -o -name '*.c')

# Every sanitized process (the tests and the programs they start on
# pseudo-terminals, whose output no test reads) writes its reports here.
SANITIZE_REPORTS = $(CURDIR)/$(ASAN_BUILD)/sanitizer-reports

.PHONY: all build run install deb test test-sanitize test-tsan format-check deps deps-test deps-deb \
  configure bench corpus fuzz clean

all: build

deps:
	@bash scripts/deps.sh run

deps-test:
	@bash scripts/deps.sh test

deps-deb:
	@bash scripts/deps.sh deb

# Ninja where it is installed (it keeps both processors of a small machine
# busy); debug information as line tables (-g1), which compiles as fast as
# none, one precompiled header of the standard library, and the units compiled
# in batches (CMakeLists.txt): a first build on two processors takes about
# 16 seconds.
DEBUG_INFO_FLAGS = -O2 -g1 -DNDEBUG
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $$(command -v ninja >/dev/null && echo -G Ninja) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(DEBUG_INFO_FLAGS)" \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(DEBUG_INFO_FLAGS)" -DBUILD_TESTING=OFF \
	  -DPICKTUNE_BENCHMARKS=OFF $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt
	@$(werror_follows_ci)

build: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

run: build
	"$(abspath $(BUILD))/picktune" "$(SONGS)"

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The package is built from a copy of the tree in $(BUILD)/deb/; the .deb,
# its debugging symbols' package and the .changes land in $(BUILD)/. It needs
# the Build-Depends only.
deb: deps-deb
	bash scripts/deb.sh $(BUILD)

test: deps-test format-check configure
	@$(call switch_on,BUILD_TESTING)
	@$(call switch_on,PICKTUNE_BENCHMARKS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300
	@$(MAKE) --no-print-directory test-sanitize
	@$(MAKE) --no-print-directory test-tsan

# Fails on a failing test and on any sanitizer report, also one from a child.
# (The _NOT_BUILT entries stand for the test programs this build leaves out.)
test-sanitize: deps-test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
	  -DPICKTUNE_PRECOMPILED_HEADERS=OFF -DPICKTUNE_UNITY_BUILD=OFF \
	  -DCMAKE_C_FLAGS="$(SANITIZE) -fno-omit-frame-pointer" \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE) -fno-omit-frame-pointer" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(SANITIZE_TESTS)
	rm -rf $(SANITIZE_REPORTS) && mkdir -p $(SANITIZE_REPORTS)
	cd $(ASAN_BUILD) && \
	  ASAN_OPTIONS=log_path=$(SANITIZE_REPORTS)/asan:detect_leaks=1:strict_string_checks=1 \
	  UBSAN_OPTIONS=log_path=$(SANITIZE_REPORTS)/ubsan:print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300 -E '_NOT_BUILT$$'
	@if [ -n "$$(ls -A $(SANITIZE_REPORTS))" ]; then \
	  cat $(SANITIZE_REPORTS)/*; echo "sanitizer reports in $(SANITIZE_REPORTS)" >&2; exit 1; fi

# Fails on the first thread sanitizer report.
test-tsan: deps-test
	cmake -S . -B $(TSAN_BUILD) $$(command -v ninja >/dev/null && echo -G Ninja) -DCMAKE_BUILD_TYPE= \
	  -DBUILD_TESTING=ON -DPICKTUNE_BENCHMARKS=OFF -DCMAKE_C_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300 -E '_NOT_BUILT$$|^FuzzRegressions\.'

format-check: deps-test
	@clang-format --dry-run --Werror $(FORMAT_SOURCES)

bench: deps-test configure
	@$(call switch_on,PICKTUNE_BENCHMARKS)
	bash bench/run.sh $(BUILD)

corpus: deps-test configure
	@$(call switch_on,BUILD_TESTING)
	cmake --build $(BUILD) -j $(JOBS) --target picktune_play player_corpus_tests
	bash tests/player/fetch_corpus.sh $(abspath $(BUILD))/corpus all
	PICKTUNE_BUILD_DIR=$(abspath $(BUILD)) $(BUILD)/tests/player/player_corpus_tests \
	  --gtest_filter='CorpusAll.*'

fuzz: deps-test
	bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz

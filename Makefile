# picktune: the two set-up commands and the developer's targets.
#   make run    set up, build, and start the menu on the demo songs
#   make test   set up, build, and run every test
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SONGS ?= $(CURDIR)/songs

.PHONY: all build run test deps deps-test configure bench fuzz clean

all: build

deps:
	@bash scripts/deps.sh run

deps-test:
	@bash scripts/deps.sh test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/CMakeCache.txt

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd "$(SONGS)" && "$(CURDIR)/$(BUILD)/picktune"

test: deps-test configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	bash bench/run.sh

fuzz: deps-test
	bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD)

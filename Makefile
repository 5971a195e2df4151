# make run    install what is missing, build, and start Parlance; without a desktop session
#             (no DISPLAY or WAYLAND_DISPLAY) show one dictation on a virtual desktop instead
# make test   install what is missing, build, and run every test on a virtual desktop
# make bench  install what is missing, build, and run the benchmarks
# make install PREFIX=/usr/local   build and install into PREFIX (bin/, lib/, share/)
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test unit bench install clean

all: build

deps:
	@scripts/install-deps $(DEPS_FLAGS)

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then exec $(BUILD)/parlance; \
	else exec scripts/with-test-desktop scripts/demo $(BUILD)/parlance; fi

# The tests build the engines with Debian's Rust toolchain too, even where rustup's is used.
test: DEPS_FLAGS = --tests
test: build
	scripts/with-test-desktop ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The fast inner loop: logic tests only, no desktop services.
unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

bench: build
	scripts/with-test-desktop cmake --build $(BUILD) --target bench

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)

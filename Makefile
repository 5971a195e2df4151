# make run    install what is missing, build, and start Parlance; without a desktop session
#             (no DISPLAY or WAYLAND_DISPLAY) show one dictation on a virtual desktop instead
# make test   install what is missing, build, and run every test on a virtual desktop
# make bench  install what is missing, build, and run the benchmarks
# make install PREFIX=/usr/local   build and install into PREFIX (bin/, lib/, share/)
# make fuzz FUZZ_SECONDS=60   build the fuzz harnesses (clang) and run each for FUZZ_SECONDS
# make deb    build the Debian package parlance_<version>_<arch>.deb here
# make package-test   build the package, check it with lintian, install, run and remove it in
#             a clean Debian 12 system (also part of `make test`)
BUILD ?= build
DEB_BUILD ?= $(BUILD)/deb
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
FUZZ_CMAKE_FLAGS ?= $(CMAKE_FLAGS)
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test unit bench install deb package-test fuzz fuzz-build clean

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

# The fuzz harnesses and the few libraries they test, with clang and the sanitizers.
$(FUZZ_BUILD)/build.ninja: | deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DPARLANCE_FUZZ=ON -DCMAKE_C_COMPILER=clang-15 \
	  -DCMAKE_CXX_COMPILER=clang++-15 $(FUZZ_CMAKE_FLAGS)

fuzz-build: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: DEPS_FLAGS = --fuzz
fuzz: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The tests build the engines with Debian's Rust toolchain too, even where rustup's is used.
# Every fuzz harness runs once over its seed corpus, so that they keep building and passing.
test: DEPS_FLAGS = --tests
test: build fuzz-build
	scripts/with-test-desktop ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 1800
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) -L fuzz

# The fast inner loop: logic tests only, no desktop services.
unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

bench: build
	scripts/with-test-desktop cmake --build $(BUILD) --target bench

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A build of its own for the /usr prefix inside the main one, whose compiled engines it reuses;
# the packaging test builds there too, so after `make deb` it compiles nothing again.
deb: deps
	packaging/build-deb $(DEB_BUILD) . $(abspath $(BUILD))/cargo

package-test: DEPS_FLAGS = --tests
package-test: build
	ctest --test-dir $(BUILD) --output-on-failure -L package

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)

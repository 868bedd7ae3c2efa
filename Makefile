# The two commands of the README, plus the developer's extras. Each target does its own set-up
# (missing Debian packages are installed by scripts/install-deps.sh).
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)

.PHONY: run test test-linux test-asan test-windows test-windows-build test-tsa test-format deps-native \
        deps-windows deps-tsa deps-format bench fuzz format clean

run: deps-native
	cmake --preset linux -DSELK_WERROR=$(WERROR) >/dev/null
	cmake --build --preset linux -j $(JOBS)
	scripts/run.sh

test: test-format test-asan test-windows-build test-tsa
	scripts/ctest-summary.sh asan windows

test-linux: deps-native
	cmake --preset linux -DSELK_WERROR=$(WERROR) >/dev/null
	cmake --build --preset linux -j $(JOBS)
	scripts/ctest-summary.sh linux

test-asan: deps-native
	cmake --preset asan -DSELK_WERROR=$(WERROR) >/dev/null
	cmake --build --preset asan -j $(JOBS)

test-windows-build: deps-windows
	cmake --preset windows -DSELK_WERROR=$(WERROR) >/dev/null
	cmake --build --preset windows -j $(JOBS)

# The lock rules (base/thread_annotations.h) checked by clang: a compile of the libraries, programs
# and tests, warnings as errors; nothing in it runs.
test-tsa: deps-tsa
	cmake --preset tsa >/dev/null
	cmake --build --preset tsa -j $(JOBS)

# Every C++ file as clang-format 14 makes it (.clang-format); `make format` rewrites those that are not.
test-format: deps-format
	scripts/check-format.sh

test-windows: test-windows-build
	scripts/ctest-summary.sh windows

deps-native:
	scripts/install-deps.sh native test wasm web desktop onnx

# After deps-native, never beside it: under `make -j` two apt-get runs would collide on dpkg's lock.
deps-windows: deps-native
	scripts/install-deps.sh windows wine

# After deps-windows for the same reason.
deps-tsa: deps-windows
	scripts/install-deps.sh tsa

deps-format: deps-tsa
	scripts/install-deps.sh format

bench:
	scripts/install-deps.sh native bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	scripts/bench.sh

fuzz:
	scripts/install-deps.sh native fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/fuzz.sh $(FUZZ_SECONDS)

format:
	scripts/check-format.sh --fix

clean:
	rm -rf build

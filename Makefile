# The two commands of the README, plus the developer's extras. Each target does its own set-up
# (missing Debian packages are installed by scripts/install-deps.sh).
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)

.PHONY: run test test-linux test-asan test-windows test-windows-build deps-native deps-windows bench fuzz \
        format clean

run: deps-native
	cmake --preset linux -DSELK_WERROR=$(WERROR) >/dev/null
	cmake --build --preset linux -j $(JOBS)
	scripts/run.sh

test: test-asan test-windows-build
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

test-windows: test-windows-build
	scripts/ctest-summary.sh windows

deps-native:
	scripts/install-deps.sh native test wasm web desktop

# After deps-native, never beside it: under `make -j` two apt-get runs would collide on dpkg's lock.
deps-windows: deps-native
	scripts/install-deps.sh windows wine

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
	git ls-files '*.h' '*.cc' | xargs clang-format -i

clean:
	rm -rf build

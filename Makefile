# Every target installs what is missing first, so a fresh Debian 12 machine needs nothing by hand.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
PREFIX     ?= $(HOME)/.local

.PHONY: deps build run test bench sanitize sanitize-build clean install uninstall

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quillbox

# The whole suite, then the C++ tests again under the sanitizers; one totals line for both.
test: build sanitize-build
	@scripts/run-tests $(BUILD) --sanitized build-asan

# The program, its desktop entry and icons under PREFIX; no root needed for the default.
install: build
	@scripts/install $(BUILD) "$(PREFIX)"

# Removes exactly what install wrote.
uninstall:
	@scripts/uninstall "$(PREFIX)"

bench: build
	@scripts/run-benchmarks $(BUILD)

# The C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: sanitize-build
	@scripts/run-tests --sanitized build-asan

# Only the test executables and their helpers: no program, no page, no benchmarks.
sanitize-build: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS) --target qb_tests

clean:
	rm -rf $(BUILD) build-asan

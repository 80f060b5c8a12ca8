# Two commands do everything on a fresh Debian machine:
#   make demo   builds the station and runs it on its embedded demo (no sound card needed)
#   make test   builds and runs every test, then again under ASan + UBSan
#   make soak   replays a simulated day through the station and prints its figures
JOBS ?= 2
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: deps build demo test test-plain test-asan fuzz soak clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=None > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	scripts/demo $(BUILD)

test: test-plain test-asan

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=None -DORVEX_SANITIZE=ON > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -LE no-sanitizer

fuzz:
	scripts/install-deps --fuzz
	fuzz/build-and-run $${FUZZ_SECONDS:-60}

# A simulated day (SOAK_SECONDS of synthesized audio, default 86400) through the station
# on the signal clock: samples kept, rotations, midnight and peak memory.
soak: build
	scripts/soak $(BUILD) $${SOAK_SECONDS:-86400}

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

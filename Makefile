# Front door for newcomers: `make demo` and `make test` (see README.md).
# The real build is CMake + Ninja under build/.

JOBS ?= 2
RELEASE := build/release
DEBUG   := build/debug

.PHONY: all deps release test demo bench clean fuzz

all: release

deps:
	@scripts/install-deps

release: deps
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@ninja -C $(RELEASE) -j $(JOBS)

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer; every
# test through CTest.
test: deps
	@cmake -S . -B $(DEBUG) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVRA_SANITIZE=ON >/dev/null
	@ninja -C $(DEBUG) -j $(JOBS)
	@cd $(DEBUG) && ctest --output-on-failure -j $(JOBS) --timeout 600

demo: release
	@scripts/demo

bench: release
	@scripts/bench

# The packet import under libFuzzer for FUZZ_SECONDS (default 600), corpus kept
# in build/fuzz/corpus.
FUZZ_SECONDS ?= 600
fuzz: deps
	@fuzz/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build

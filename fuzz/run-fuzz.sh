#!/bin/sh
# Builds the packet import fuzzer with clang in its own build directory and runs
# it for a bounded time.  Usage: run-fuzz.sh BUILD_DIR SECONDS [libFuzzer options]
# Exits 77 (a skipped test) when clang or its fuzzer runtime is not installed.
set -eu
src=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=$2
shift 2
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: the packet import fuzzer is skipped (install clang and libclang-rt-14-dev)"
  exit 77
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "clang's libFuzzer runtime is missing: the packet import fuzzer is skipped (install libclang-rt-14-dev)"
  exit 77
fi
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C "$build" -j2 >/dev/null
mkdir -p "$build/corpus"
cd "$build"
exec ./fuzz_import -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "$@" corpus

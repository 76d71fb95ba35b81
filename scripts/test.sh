#!/usr/bin/env bash
# Sets up and runs the whole test suite three ways: a normal build with -Werror, an ASan+UBSan
# build, and the libFuzzer targets for a few seconds each.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${PALISADE_FUZZ_SECONDS:-5}

configure_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900)
}

echo "== normal build (-Werror)"
configure_and_test build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALISADE_WERROR=ON

echo "== ASan + UBSan build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  configure_and_test build/asan -DCMAKE_BUILD_TYPE=Debug -DPALISADE_WERROR=ON -DPALISADE_SANITIZE=ON \
  -DPALISADE_BENCH=OFF

echo "== fuzz targets (${fuzz_seconds} s each)"
CC=clang CXX=clang++ configure_and_test build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALISADE_FUZZERS=ON \
  -DPALISADE_FUZZ_SECONDS="$fuzz_seconds"

#!/usr/bin/env bash
# Sets up and runs the whole test suite three ways: a normal build with -Werror, an ASan+UBSan
# build, and the libFuzzer targets for a few seconds each. Ends with one summary line.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${PALISADE_FUZZ_SECONDS:-5}
logs=build/test-logs
mkdir -p "$logs"
passed=0
failed=0

configure_and_test() {
  local name=$1 dir=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  local status=0
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900) 2>&1 | tee "$logs/$name.log" || status=$?
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$name.log" | tail -1 || true)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  if [ -n "$line" ]; then
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  return "$status"
}

overall=0
echo "== normal build (-Werror)"
configure_and_test release build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALISADE_WERROR=ON || overall=1

echo "== ASan + UBSan build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure_and_test asan build/asan -DCMAKE_BUILD_TYPE=Debug -DPALISADE_WERROR=ON -DPALISADE_SANITIZE=ON \
  -DPALISADE_BENCH=OFF || overall=1

echo "== fuzz targets (${fuzz_seconds} s each)"
CC=clang CXX=clang++ configure_and_test fuzz build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALISADE_FUZZERS=ON \
  -DPALISADE_FUZZ_SECONDS="$fuzz_seconds" || overall=1

echo "$passed passed, $failed failed"
exit "$overall"

#!/usr/bin/env bash
# Sets up and runs the whole test suite four ways: a normal build with -Werror, the Windows build
# (MinGW-w64) with its tests and the CLI under Wine, an ASan+UBSan build, and the libFuzzer targets
# for a few seconds each. Ends with one summary line,
# "N passed, M failed, K skipped", with the reason of each skipped test listed above it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

jobs=${PALISADE_JOBS:-$(nproc)}  # fewer on a machine shared with other builds
fuzz_seconds=${PALISADE_FUZZ_SECONDS:-5}
logs="$PWD/build/test-logs"
mkdir -p "$logs"
passed=0
failed=0
skipped=0
skip_reasons=()
build_failures=()

configure_and_test() {
  local name=$1 dir=$2; shift 2
  # set -e does not reach into a function called from "|| overall=1", so a failed build must stop
  # here itself: otherwise ctest would run the previous binaries and could report green.
  if ! cmake -S . -B "$dir" -G Ninja "$@" >/dev/null || ! cmake --build "$dir" -j "$jobs"; then
    echo "$name: the build failed; its tests were not run"
    build_failures+=("$name")
    return 1
  fi
  local status=0
  rm -f "$logs/$name.xml"
  local exclude=()
  if [ -n "${CTEST_EXCLUDE:-}" ]; then exclude=(-E "$CTEST_EXCLUDE"); fi
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout "${CTEST_TIMEOUT:-900}" "${exclude[@]}" \
    --output-junit "$logs/$name.xml") 2>&1 |
    tee "$logs/$name.log" || status=$?
  local line total bad skips=()
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$name.log" | tail -1 || true)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  # ctest counts a skipped test as passed: the JUnit file tells them apart, and GoogleTest's
  # output there holds the reason, on the line after "...: Skipped".
  if [ -f "$logs/$name.xml" ]; then
    mapfile -t skips < <(awk -v build="$name" '
      function text(t) { gsub(/&quot;/, "\"", t); gsub(/&apos;/, "\047", t); gsub(/&lt;/, "<", t); gsub(/&gt;/, ">", t)
                         gsub(/&amp;/, "\\&", t); return t }
      /<testcase / { test = $0; sub(/.*<testcase name="/, "", test); sub(/".*/, "", test)
                     skipping = 0; reason = ""; next_is_reason = 0; next }
      /<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/ { skipping = 1; next }
      skipping && next_is_reason { reason = $0; next_is_reason = 0 }
      skipping && /: Skipped$/ { next_is_reason = 1 }
      skipping && /<\/testcase>/ { if (reason == "") reason = "no reason given"
                                   print build ": " text(test) ": " text(reason); skipping = 0 }
    ' "$logs/$name.xml")
  fi
  if [ -n "$line" ]; then
    passed=$((passed + total - bad - ${#skips[@]}))
    failed=$((failed + bad))
    skipped=$((skipped + ${#skips[@]}))
    skip_reasons+=("${skips[@]}")
  fi
  return "$status"
}

overall=0
echo "== normal build (-Werror)"
configure_and_test release build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALISADE_WERROR=ON || overall=1

echo "== Windows build (MinGW-w64): palisade-cli.exe and the tests, run under Wine"
# Tests that do not pass under Wine yet, each with its reason; they are listed as skipped below.
wine_known=(
  "HelpCliTest\\.|ProbeCliTest\\.:runs the CLI through a POSIX shell command line"
  "FsDetectionTest\\.RealBootSectorsFromMkfs|FastFatExternalTest\\.EditedImagesEnd|ReportNames\\.EveryHostileName|ImageVolumesTest\\.OnlyAVolumeNamedByImageAndNumberIsKept:makes its fixture with Linux tools at run time"
)
windows_stage() {
  local wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
  if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ ! -x "$wine" ]; then
    echo "windows: MinGW-w64 or Wine is missing (scripts/packages.txt); the Windows stage was not run"
    build_failures+=("windows")
    return 1
  fi
  # A Wine prefix of this build's own, started before ctest: a first start inside a test would
  # make its own, and ctest would wait on its wineserver.
  export WINEPREFIX="$PWD/build/windows/wine-prefix" WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p >/dev/null 2>&1
  "$wine" wineboot -i >"$logs/wineboot.log" 2>&1 </dev/null
  # The fixtures made by Linux tools (mkfs, mtools, ntfs-3g) in the normal build are read by path.
  local status=0 pattern="" reasons=() entry
  for entry in "${wine_known[@]}"; do
    pattern+="${pattern:+|}${entry%%:*}"
    reasons+=("windows: ${entry%%:*}: ${entry#*:}")
  done
  PALISADE_FIXTURES_DIR="$PWD/build/release/fixtures" CTEST_TIMEOUT=120 CTEST_EXCLUDE="$pattern" \
    configure_and_test windows build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1
  skip_reasons+=("${reasons[@]}")
  # The CLI end to end: the same scans, listings, types, recovered files and images as on Linux.
  local line=""
  if [[ " ${build_failures[*]} " == *" windows "* ]]; then
    echo "windows: the CLI check was not run (the build failed)"
  elif ! line=$(bash scripts/wine_cli_check.sh build/release/app/palisade-cli/palisade-cli \
      build/windows/app/palisade-cli/palisade-cli.exe build/windows/cli-check 2>&1 | tee "$logs/wine-cli.log" | tail -1); then
    status=1
    grep FAILED "$logs/wine-cli.log" || true
  fi
  echo "$line"
  if [[ "$line" =~ :\ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
  elif [ -n "$line" ]; then
    failed=$((failed + 1))  # the check ended before its summary
  fi
  "$wineserver" -k >/dev/null 2>&1 || true
  unset WINEPREFIX WINEDEBUG
  return "$status"
}
windows_started=$SECONDS
windows_stage || overall=1
echo "windows stage: $((SECONDS - windows_started)) s"

echo "== ASan + UBSan build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure_and_test asan build/asan -DCMAKE_BUILD_TYPE=Debug -DPALISADE_WERROR=ON -DPALISADE_SANITIZE=ON \
  -DPALISADE_BENCH=OFF || overall=1

echo "== fuzz targets (${fuzz_seconds} s each)"
CC=clang CXX=clang++ configure_and_test fuzz build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALISADE_FUZZERS=ON \
  -DPALISADE_FUZZ_SECONDS="$fuzz_seconds" || overall=1

for reason in "${skip_reasons[@]}"; do echo "skipped: $reason"; done
for name in "${build_failures[@]}"; do echo "build failed: $name"; done
echo "$passed passed, $failed failed, $skipped skipped"
exit "$overall"

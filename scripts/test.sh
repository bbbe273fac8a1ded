#!/usr/bin/env bash
# The test command: native tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threading tests under ThreadSanitizer, the
# Windows DLLs cross-built and tested under Wine, and a short fuzzing run.
# Fails when any of them fails, and on a skipped test that
# scripts/expected-skips does not allow (run it as root: the full-disk tests
# mount a tmpfs).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=${QEL_JOBS:-$(nproc)}
# Threading, scene detection, the reader's and the codec's concurrency tests.
tsan_tests=${QEL_TSAN_TESTS:-'win32|utility|scene|thread|concurren|dvengine|dvavi_cli'}

step() { printf '\n==== %s ====\n' "$*"; }

# Each GoogleTest program writes its results to build/PRESET/test-results,
# where check-skips.sh fails the run on a skip scripts/expected-skips does not
# allow (CTest counts a skip as a pass). Under Wine the folder is given in
# its Windows form: a Windows program reads /x as a path on its own drive.
run_preset() {
  local preset=$1; shift
  step "$preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  step "$preset: tests"
  local results="$PWD/build/$preset/test-results" where
  rm -rf "$results"
  mkdir -p "$results"
  where="$results/"
  if [ "$preset" = windows-i686 ]; then where="$(WINEPREFIX="$QEL_WINEPREFIX" winepath -w "$results")\\"; fi
  GTEST_OUTPUT="xml:$where" $test_prefix ctest --preset "$preset" -j "$jobs" "$@"
  scripts/check-skips.sh "$preset" "$results" "$@"
}
test_prefix=

# ThreadSanitizer maps shadow memory for every library a test loads at run
# time; where address randomisation puts one outside the range it can map,
# the test dies at dlopen ("failed to allocate"). A fixed layout avoids that.
tsan_prefix=
if setarch "$(uname -m)" -R true 2>/dev/null; then tsan_prefix="setarch $(uname -m) -R"; fi

export QEL_WINEPREFIX="$PWD/build/windows-i686/.wine"
if command -v wineserver >/dev/null; then
  mkdir -p "$QEL_WINEPREFIX"
  WINEPREFIX="$QEL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
  # One server for the whole run keeps each test program's start short.
  WINEPREFIX="$QEL_WINEPREFIX" wineserver -p 2>/dev/null || true
fi

run_preset debug
run_preset asan
test_prefix=$tsan_prefix run_preset tsan -R "$tsan_tests"
run_preset windows-i686

if [ -x scripts/fuzz-smoke.sh ]; then
  step "fuzz: short run of every harness"
  scripts/fuzz-smoke.sh
fi

if command -v wineserver >/dev/null; then
  WINEPREFIX="$QEL_WINEPREFIX" wineserver -k 2>/dev/null || true
fi
step "all tests passed"

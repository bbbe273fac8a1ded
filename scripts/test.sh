#!/usr/bin/env bash
# The test command: native tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threading tests under ThreadSanitizer, the
# Windows DLLs cross-built and tested under Wine, and a short fuzzing run.
# Fails when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=${QEL_JOBS:-$(nproc)}
# Threading, scene detection, the reader's and the codec's concurrency tests.
tsan_tests=${QEL_TSAN_TESTS:-'win32|utility|scene|thread|concurren|dvengine|dvavi_cli'}

step() { printf '\n==== %s ====\n' "$*"; }

run_preset() {
  local preset=$1; shift
  step "$preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  step "$preset: tests"
  $test_prefix ctest --preset "$preset" -j "$jobs" "$@"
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

#!/usr/bin/env bash
# Builds the libFuzzer harnesses (preset fuzz: clang, ASan + UBSan) and runs
# each one for a short fixed time over its seed corpus fuzz/corpus/<name>/
# (when it has one) and the seeds its make_<name>_seeds program writes (when
# there is one), with its dictionary fuzz/<name>.dict (when there is one).
# New inputs go to a scratch corpus under build/fuzz, so the committed seeds
# stay as they are. Fails when a harness finds a crash, a leak, a trap or a
# timeout; the input is kept beside its log.
#
#   QEL_FUZZ_SECONDS  seconds per harness (default 30)
#   QEL_JOBS          build jobs (default: all processors)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${QEL_FUZZ_SECONDS:-30}
jobs=${QEL_JOBS:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers

out=build/fuzz/smoke
rm -rf "$out"
mkdir -p "$out"
status=0
shopt -s nullglob
harnesses=(build/fuzz/bin/*_fuzz)
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "fuzz: no harness built" >&2
  exit 1
fi
for harness in "${harnesses[@]}"; do
  name=$(basename "$harness" _fuzz)
  work="$out/$name"
  mkdir -p "$work/corpus"
  corpora=("$work/corpus")
  [ -d "fuzz/corpus/$name" ] && corpora+=("fuzz/corpus/$name")
  if [ -x "build/fuzz/bin/make_${name}_seeds" ]; then
    mkdir -p "$work/seeds"
    "build/fuzz/bin/make_${name}_seeds" "$work/seeds"
    corpora+=("$work/seeds")
  fi
  options=()
  [ -f "fuzz/$name.dict" ] && options+=("-dict=fuzz/$name.dict")
  echo "fuzz: $name for ${seconds}s over ${corpora[*]}"
  if "$harness" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$work/" "${options[@]}" "${corpora[@]}" >"$work/log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/log" | sed "s/^/fuzz: $name /" || true
  else
    echo "fuzz: $name FAILED (log and input in $work)"
    tail -n 60 "$work/log"
    status=1
  fi
done
exit $status

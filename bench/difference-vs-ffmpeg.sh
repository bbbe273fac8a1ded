#!/bin/sh
# GetFrameDifference beside the peers on one raw 525/60 DV file: ffmpeg's
# scene score (it decodes every picture) and reading the file once.
# Usage: bench/difference-vs-ffmpeg.sh BUILD-DIR [FILE.dv]
set -eu
# The figures are printed with printf, whose numbers take the locale's
# decimal point; bc writes a dot.
export LC_ALL=C
build=$1
file=${2:-$(dirname "$0")/../tests/data/ntsc-scenes.dv}
bench=$build/bin/dvengine_difference_bench
# A longer file than the fixture, so process start-up does not dominate.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for i in 1 2 3 4 5 6 7 8 9 10; do cat "$file"; done > "$tmp/long.dv"
frames=$(( $(wc -c < "$tmp/long.dv") / 120000 ))

# The one benchmark of that name (the filter is a pattern: BM_Difference525ScenesPlain
# would match it too, and its figure followed ours into the printf).
ours=$(QEL_BENCH_DV="$tmp/long.dv" "$bench" '--benchmark_filter=^BM_Difference525Scenes/' --benchmark_format=csv 2>/dev/null |
  awk -F, '$1 == "\"BM_Difference525Scenes/real_time\"" { print 1e9 / $3 }')
[ -n "$ours" ] || { echo "no figure from $bench" >&2; exit 1; }
start=$(date +%s.%N)
ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -f dv -i "$tmp/long.dv" -an \
  -vf "select='gt(scene,0.3)'" -f null - 2>/dev/null
end=$(date +%s.%N)
peer=$(echo "$frames / ($end - $start)" | bc -l)
start=$(date +%s.%N)
cat "$tmp/long.dv" > /dev/null
end=$(date +%s.%N)
read=$(echo "$frames / ($end - $start)" | bc -l)
printf 'frame pairs per second, %s frames of %s\n' "$frames" "$(basename "$file")"
printf '  QelDvEngine GetFrameDifference  %10.0f\n' "$ours"
printf '  ffmpeg scene score (1 thread)   %10.0f   ratio %.1fx\n' "$peer" "$(echo "$ours / $peer" | bc -l)"
printf '  reading the file (page cache)   %10.0f   ratio %.2fx\n' "$read" "$(echo "$ours / $read" | bc -l)"

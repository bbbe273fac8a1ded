#!/bin/sh
# dvavi merge of three transfers of one tape beside plainly reading the same
# three files, in one run: cat of the three (the files in the page cache:
# the rate of reading them at all), dvavi frames --csv of each (every stored
# frame read through the library, with its facts), and those reads with the
# writing of one tape's worth of raw DV (dvavi rewrap of one transfer), the
# input and output a merge cannot do without; then the merge, writing raw DV
# to OUT-DIR (default /dev/shm) as the rewrap does. Median of five runs
# each; the merge's peak memory (maximum resident set) and the cores it kept
# busy (its processor time over its wall time: each transfer is read on a
# thread of its own and the merged frames are written on another) beside it,
# and the cores the runs may use (run it under taskset -c to pin them).
# Usage: bench/merge-vs-read.sh BUILD-DIR [OUT-DIR]
# ffmpeg makes 60 s of 625/50 DV with 48 kHz stereo, played five times over
# (7500 frames, 1.1 GB a transfer); the transfers are raw DV with a dropout
# (600 bytes of zeros) every 40th frame from the fourth, dvavi's type-1 AVI of it with
# dropouts elsewhere, and ffmpeg's type-2 AVI, which begins 100 frames late.
set -eu
build=$1
dvavi=$build/bin/dvavi
tmp=$(mktemp -d "${TMPDIR:-/var/tmp}/qel-merge-bench.XXXXXX")
out=$(mktemp -d "${2:-/dev/shm}/qel-merge-bench-out.XXXXXX")
trap 'rm -rf "$tmp" "$out"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

ff -f lavfi -i "testsrc2=size=720x576:rate=25" \
  -f lavfi -i "aevalsrc=0.5*sin(1000*2*PI*t)|0.25*sin(440*2*PI*t):s=48000:c=stereo" \
  -t 60 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 \
  -timecode 01:00:00:00 -metadata creation_time=2024-05-17T10:20:30 -f dv "$tmp/short.dv"
for i in 1 2 3 4 5; do cat "$tmp/short.dv"; done > "$tmp/tape.dv"
rm "$tmp/short.dv"
frames=$(( $(wc -c < "$tmp/tape.dv") / 144000 ))
# Dropouts: 600 zero bytes inside frame k, at a place that moves.
dropouts() {  # file first step
  k=$2
  while [ "$k" -lt "$frames" ]; do
    dd if=/dev/zero of="$1" bs=600 count=1 seek=$(( (k * 144000 + (k * 7919) % 140000) / 600 )) conv=notrunc 2>/dev/null
    k=$(( k + $3 ))
  done
}
cp "$tmp/tape.dv" "$tmp/a.dv"
dropouts "$tmp/a.dv" 3 40
cp "$tmp/tape.dv" "$tmp/b1.dv"
dropouts "$tmp/b1.dv" 17 40
"$dvavi" rewrap "$tmp/b1.dv" -o "$tmp/b.avi" --format avi1 --no-progress 2>/dev/null
rm "$tmp/b1.dv"
ff -ss 4 -i "$tmp/tape.dv" -c copy -f avi "$tmp/c.avi"
rm "$tmp/tape.dv"
inputs="$tmp/a.dv $tmp/b.avi $tmp/c.avi"
bytes=$(cat $inputs | wc -c)
cat $inputs > /dev/null

seconds() {
  for run in 1 2 3 4 5; do
    rm -rf "$out"/*
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
  done | sort -n | sed -n 3p
}
read_all() { for f in $inputs; do "$dvavi" frames "$f" --csv; done; }
read_write() { read_all; "$dvavi" rewrap "$tmp/a.dv" -o "$out/copy.dv" --format dv --no-progress; }
cat_s=$(seconds sh -c "cat $inputs")
read_s=$(seconds read_all)
rw_s=$(seconds read_write)
merge_s=$(seconds "$dvavi" merge $inputs -o "$out/merged.dv" --no-progress)
rm -rf "$out"/*
usage=$( (/usr/bin/time -f "%M %P" "$dvavi" merge $inputs -o "$out/merged.dv" --no-progress --json > "$out/summary.json") 2>&1 | tail -1)
peak=${usage% *}
busy=${usage#* }
echo "inputs: 3 transfers, $bytes bytes; load average $(cut -d' ' -f1-3 /proc/loadavg); cores usable: $(nproc)"
awk -v c="$cat_s" -v r="$read_s" -v w="$rw_s" -v m="$merge_s" -v b="$bytes" -v p="$peak" -v u="${busy%\%}" 'BEGIN {
  printf "%-48s %7.3f s  %7.0f MB/s\n", "cat of the three files", c, b / c / 1e6
  printf "%-48s %7.3f s  %7.0f MB/s\n", "dvavi frames --csv of each (library reads)", r, b / r / 1e6
  printf "%-48s %7.3f s  %7.0f MB/s\n", "library reads and one tape written (rewrap)", w, b / w / 1e6
  printf "%-48s %7.3f s  %7.0f MB/s\n", "dvavi merge", m, b / m / 1e6
  printf "merge rate: %3.0f%% of cat, %3.0f%% of library reads, %3.0f%% of reads and writing\n", 100 * c / m, 100 * r / m, 100 * w / m
  printf "merge peak memory: %d MB; cores kept busy: %.1f\n", p / 1024, u / 100
}'
grep -E '"(framesOut|blocksReplaced|blocksStillDamaged)"' "$out/summary.json"

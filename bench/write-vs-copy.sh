#!/bin/sh
# dvavi rewrap and split of a long file beside plain copying of the same
# bytes, in one run: dd reading and writing 1 MiB blocks and flushing the
# copy to the disk at the end (conv=fsync), as dvavi does before it renames
# a file, and cp with a sync. Median of five runs each, the input in the
# page cache, nothing waiting to be written when a run starts. The written
# files go to OUT-DIR (default: /dev/shm, memory, so that a shared or
# virtual disk's write-back does not drown the figures; give a folder on a
# disk to see a disk's figures).
# Usage: bench/write-vs-copy.sh BUILD-DIR [RAW.dv [OUT-DIR]]
# Without RAW.dv, ffmpeg makes 30 s of 625/50 DV with 48 kHz stereo, played
# ten times over: 7500 frames (1.1 GB). The type-2 input is ffmpeg's AVI of
# it, the type-1 input dvavi's rewrap of that.
# With QEL_BENCH_LARGE=1 it also packages a tape beyond 4 GiB into both
# containers and verifies them, and writes a file beyond 4 GiB (OpenDML,
# AVIX chunks) with writer_large_file_bench and has ffprobe count its frames.
set -eu
build=$1
dvavi=$build/bin/dvavi
tmp=$(mktemp -d "${TMPDIR:-/var/tmp}/qel-write-bench.XXXXXX")
out=$(mktemp -d "${3:-/dev/shm}/qel-write-bench-out.XXXXXX")
trap 'rm -rf "$tmp" "$out"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

if [ $# -ge 2 ] && [ -n "$2" ]; then
  cp "$2" "$tmp/long.dv"
else
  ff -f lavfi -i "testsrc2=size=720x576:rate=25" \
    -f lavfi -i "aevalsrc=0.5*sin(1000*2*PI*t)|0.25*sin(440*2*PI*t):s=48000:c=stereo" \
    -t 30 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 -f dv "$tmp/short.dv"
  for i in 1 2 3 4 5 6 7 8 9 10; do cat "$tmp/short.dv"; done > "$tmp/long.dv"
  rm "$tmp/short.dv"
fi
ff -i "$tmp/long.dv" -c copy -f avi "$tmp/type2.avi"
"$dvavi" rewrap "$tmp/type2.avi" -o "$tmp/type1.avi" --format avi1 --no-progress 2>/dev/null
rm "$tmp/long.dv"
cat "$tmp/type1.avi" "$tmp/type2.avi" > /dev/null

# Seconds of a command: the median of five runs; the output is removed
# after each.
seconds() {
  for run in 1 2 3 4 5; do
    rm -rf "$out"/*
    sync
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
  done | sort -n | sed -n 3p
}
size1=$(wc -c < "$tmp/type1.avi")
size2=$(wc -c < "$tmp/type2.avi")
dd1=$(seconds dd if="$tmp/type1.avi" of="$out/out.avi" bs=1M conv=fsync)
dd2=$(seconds dd if="$tmp/type2.avi" of="$out/out.avi" bs=1M conv=fsync)
cp1=$(seconds sh -c "cp '$tmp/type1.avi' '$out/out.avi' && sync '$out/out.avi'")

report() {  # name seconds bytes-of-input copy-seconds
  awk -v n="$1" -v s="$2" -v b="$3" -v c="$4" \
    'BEGIN { printf "%-40s %7.3f s  %7.0f MB/s  %5.0f%% of dd copy\n", n, s, b / s / 1e6, 100 * c / s }'
}
echo "input: type 1 $size1 bytes, type 2 $size2 bytes"
report "copy type 1 (dd bs=1M conv=fsync)" "$dd1" "$size1" "$dd1"
report "copy type 1 (cp, sync)" "$cp1" "$size1" "$dd1"
report "rewrap type 1 -> avi1" "$(seconds "$dvavi" rewrap "$tmp/type1.avi" -o "$out/out.avi" --format avi1)" "$size1" "$dd1"
report "rewrap type 1 -> dv" "$(seconds "$dvavi" rewrap "$tmp/type1.avi" -o "$out/out.dv" --format dv)" "$size1" "$dd1"
report "copy type 2 (dd bs=1M conv=fsync)" "$dd2" "$size2" "$dd2"
report "rewrap type 1 -> avi2 (audio decoded)" "$(seconds "$dvavi" rewrap "$tmp/type1.avi" -o "$out/out.avi" --format avi2)" "$size1" "$dd1"
report "rewrap type 2 -> avi2" "$(seconds "$dvavi" rewrap "$tmp/type2.avi" -o "$out/out.avi" --format avi2)" "$size2" "$dd2"
report "split type 1 --every 60 -> avi1" "$(seconds "$dvavi" split "$tmp/type1.avi" -o "$out/parts" --every 60 --format avi1)" "$size1" "$dd1"
report "split type 2 --every 60 -> avi2" "$(seconds "$dvavi" split "$tmp/type2.avi" -o "$out/parts" --every 60 --format avi2)" "$size2" "$dd2"
# Packages: the frames, the sound delivered by the library, the tape story
# read first for the chapters (on several threads), and the MD5 of every
# packet for the fixity lists, against the plain copy of the same input.
report "package type 1 -> mov" "$(seconds "$dvavi" package "$tmp/type1.avi" -o "$out/out.mov" --no-progress)" "$size1" "$dd1"
report "package type 1 -> mkv" "$(seconds "$dvavi" package "$tmp/type1.avi" -o "$out/out.mkv" --no-progress)" "$size1" "$dd1"
report "package type 2 -> mov" "$(seconds "$dvavi" package "$tmp/type2.avi" -o "$out/out.mov" --no-progress)" "$size2" "$dd2"
report "package type 2 -> mkv" "$(seconds "$dvavi" package "$tmp/type2.avi" -o "$out/out.mkv" --no-progress)" "$size2" "$dd2"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "${QEL_BENCH_LARGE:-0}" = 1 ]; then
  # A tape past 4 GiB (the type-1 file five times over, as raw DV) into both
  # packages: QuickTime's 64-bit chunk offsets, Matroska's cues past 4 GiB;
  # each read back whole by dvavi verify and counted by ffprobe.
  "$dvavi" rewrap "$tmp/type1.avi" -o "$tmp/one.dv" --format dv --no-progress 2>/dev/null
  rm -f "$tmp/type1.avi" "$tmp/type2.avi"
  for i in 1 2 3 4 5; do cat "$tmp/one.dv"; done > "$tmp/long.dv"
  rm "$tmp/one.dv"
  for kind in mov mkv; do
    rm -f "$tmp"/large.*
    "$dvavi" package "$tmp/long.dv" -o "$tmp/large.$kind" --no-progress
    echo "large.$kind: $(wc -c < "$tmp/large.$kind") bytes, ffprobe frames: $(ffprobe -v error -count_packets \
      -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$tmp/large.$kind")"
    if [ "$kind" = mov ]; then
      echo "large.mov: 64-bit chunk offsets (co64): $(tail -c 67108864 "$tmp/large.mov" | grep -c co64)"
    fi
    "$dvavi" verify "$tmp/large.$kind"
  done
  rm -f "$tmp"/large.* "$tmp/long.dv"
  "$build/bin/writer_large_file_bench" "$tmp/large.avi"
  echo "ffprobe frames: $(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    -of csv=p=0 "$tmp/large.avi")"
fi

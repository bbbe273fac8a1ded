#!/bin/sh
# Picture decoding of QelDvEngine beside ffmpeg on the same files, in the
# same run: frames per second and their ratio.
#
# Usage: bench/codec-vs-ffmpeg.sh [build folder (default build/release)] [seconds of video (default 10)]
# Needs the release build's bench/dvengine_video_bench, ffmpeg and python3.
#
# For each of 625/50 4:2:0, 525/60 4:1:1 and 625/50 DVCPRO25 4:1:1 (made
# from ffmpeg's testsrc2): our DecodeVideo to planar, to 24-bit BGR and to
# the DC picture, and GetFrameDifference, each beside ffmpeg -threads 1
# decoding the file to its own planar format (and, for BGR, converting to
# bgr24); then several of our decoding threads beside ffmpeg with its
# default threads. ffmpeg's figure is (frames - 1) / (time for the file -
# time for its first frame), which leaves out its start-up.
set -eu
build=${1:-build/release}
seconds=${2:-10}
bench="$build/bin/dvengine_video_bench"
[ -x "$bench" ] || { echo "no $bench: cmake --preset release && cmake --build build/release --target dvengine_video_bench" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -hide_banner -loglevel error -nostdin "$@"; }

# Best wall time of three runs of a command, in seconds.
best_time() {
  python3 - "$@" <<'EOF'
import subprocess, sys, time
best = None
for _ in range(3):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], check=True)
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print(best)
EOF
}

# ffmpeg decoding fps: FILE FRAMES "INPUT OPTIONS" "OUTPUT OPTIONS"
ffmpeg_fps() {
  file=$1 frames=$2 in=$3 out=$4
  # shellcheck disable=SC2086 # the options are words
  all=$(best_time ffmpeg -hide_banner -loglevel error -nostdin $in -i "$file" $out -f null -)
  # shellcheck disable=SC2086
  one=$(best_time ffmpeg -hide_banner -loglevel error -nostdin $in -i "$file" $out -frames:v 1 -f null -)
  python3 -c "print('%.1f' % (($frames - 1) / max($all - $one, 1e-9)))"
}

printf '%-10s %-34s %10s %10s %7s\n' stream measure ours ffmpeg ratio
for kind in pal-420 ntsc-411 pal-dvcpro25; do
  case $kind in
    pal-420) src="testsrc2=size=720x576:rate=25" pix=yuv420p size=144000 ;;
    ntsc-411) src="testsrc2=size=720x480:rate=30000/1001" pix=yuv411p size=120000 ;;
    pal-dvcpro25) src="testsrc2=size=720x576:rate=25" pix=yuv411p size=144000 ;;
  esac
  dv="$tmp/$kind.dv"
  ff -f lavfi -i "$src" -t "$seconds" -pix_fmt $pix -c:v dvvideo -f dv "$dv"
  frames=$(( $(wc -c < "$dv") / size ))

  QEL_BENCH_DV="$dv" "$bench" --benchmark_min_time=1 --benchmark_format=json > "$tmp/ours.json" 2>/dev/null
  ours() {
    python3 - "$tmp/ours.json" "$1" <<'EOF'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"] == sys.argv[2]:
        print("%.1f" % b["fps"])
EOF
  }
  f1=$(ffmpeg_fps "$dv" $frames "-threads 1" "")
  fbgr=$(ffmpeg_fps "$dv" $frames "-filter_threads 1 -threads 1" "-pix_fmt bgr24")
  fmt=$(ffmpeg_fps "$dv" $frames "" "")
  row() { python3 -c "print('%-10s %-34s %10s %10s %6.2fx' % ('$kind', '$1', '$2', '$3', float('$2') / float('$3')))"; }
  row "planar vs ffmpeg -threads 1" "$(ours BM_DecodePlanar/real_time)" "$f1"
  row "BGR24 vs ffmpeg -threads 1 bgr24" "$(ours BM_DecodeBgr24/real_time)" "$fbgr"
  row "BGR24 vs ffmpeg -threads 1" "$(ours BM_DecodeBgr24/real_time)" "$f1"
  row "DC picture vs ffmpeg -threads 1" "$(ours BM_DecodeDcPicture/real_time)" "$f1"
  row "frame difference vs ffmpeg -thr 1" "$(ours BM_FrameDifference/real_time)" "$f1"
  row "planar, 8 threads vs ffmpeg default" "$(ours BM_DecodePlanarThreads/real_time/threads:8)" "$fmt"
done

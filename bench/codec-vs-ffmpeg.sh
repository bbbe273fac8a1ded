#!/bin/sh
# Picture decoding of QelDvEngine beside ffmpeg on the same files, in the
# same run: frames per second and their ratio.
#
# Usage: bench/codec-vs-ffmpeg.sh [build folder (default build/release)] [seconds of video (default 10)]
# Needs the release build's bench/dvengine_video_bench, ffmpeg, python3 and
# taskset. QEL_BENCH_CPU (default 1) is the core both sides' single-threaded
# runs are pinned to; QEL_BENCH_RUNS (default 5) how often each is measured.
#
# For each of 625/50 4:2:0, 525/60 4:1:1 and 625/50 DVCPRO25 4:1:1 (made
# from ffmpeg's testsrc2): our DecodeVideo to planar, to 24-bit BGR and to
# the DC picture, and GetFrameDifference, each beside ffmpeg -threads 1
# decoding the file to its own planar format (and, for BGR, converting to
# bgr24); then 8 of our decoding threads (on different frames), and one
# frame at a time on several threads (DVVIDEO_FLAG_THREADS), beside ffmpeg
# with its default threads. Single-threaded rates come from CPU time, so
# that a busy machine disturbs both sides alike; the threaded ones from wall
# time. ffmpeg's time is from its -benchmark report, less the time of a run
# that decodes only the first frame (its start-up). A shared or virtual
# machine's speed swings from one second to the next, so each side's figure
# is the best of its runs.
set -eu
build=${1:-build/release}
seconds=${2:-10}
cpu=${QEL_BENCH_CPU:-1}
runs=${QEL_BENCH_RUNS:-5}
bench="$build/bin/dvengine_video_bench"
[ -x "$bench" ] || { echo "no $bench: cmake --preset release && cmake --build build/release --target dvengine_video_bench" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/ffmpeg_fps.py" <<'PY'
# ffmpeg_fps.py FILE FRAMES CLOCK RUNS "PREFIX" "INPUT OPTIONS" "OUTPUT OPTIONS"
# CLOCK: utime (user CPU seconds) or rtime (wall seconds); PREFIX: a command
# ffmpeg runs under (taskset), or "".
import re, subprocess, sys
path, frames, clock, runs = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
prefix, inopts, outopts = sys.argv[5].split(), sys.argv[6].split(), sys.argv[7].split()
def best(extra):
    times = []
    for _ in range(runs):
        cmd = prefix + ["ffmpeg", "-hide_banner", "-nostdin", "-benchmark"] + inopts + ["-i", path] + outopts + extra + ["-f", "null", "-"]
        err = subprocess.run(cmd, capture_output=True, text=True, check=True).stderr
        times.append(float(re.search(clock + r"=([0-9.]+)s", err).group(1)))
    return min(times)
print("%.1f" % ((frames - 1) / max(best([]) - best(["-frames:v", "1"]), 1e-9)))
PY

cat > "$tmp/ours.py" <<'PY'
# ours.py RESULTS.json NAME cpu|wall: frames per second of one benchmark,
# the best of its repetitions.
import json, sys
rates = []
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type", "iteration") == "iteration" and b.get("run_name", b["name"]) == sys.argv[2]:
        scale = {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}[b["time_unit"]]
        if sys.argv[3] == "cpu":
            rates.append(scale / b["cpu_time"])
        else:  # frames of all threads over the wall time
            rates.append(b["fps"])
print("%.1f" % max(rates))
PY

printf '%-12s %-36s %10s %10s %7s\n' stream measure ours ffmpeg ratio
for kind in pal-420 ntsc-411 pal-dvcpro25; do
  case $kind in
    pal-420) src="testsrc2=size=720x576:rate=25" pix=yuv420p size=144000 ;;
    ntsc-411) src="testsrc2=size=720x480:rate=30000/1001" pix=yuv411p size=120000 ;;
    pal-dvcpro25) src="testsrc2=size=720x576:rate=25" pix=yuv411p size=144000 ;;
  esac
  dv="$tmp/$kind.dv"
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "$src" -t "$seconds" -pix_fmt $pix -c:v dvvideo -f dv "$dv"
  frames=$(( $(wc -c < "$dv") / size ))

  # Single-threaded runs on one core, the threaded ones free.
  single='BM_Decode(Planar|Bgr24|DcPicture)/real_time$|BM_FrameDifference/real_time$'
  common="--benchmark_min_time=0.5 --benchmark_repetitions=$runs --benchmark_format=json"
  QEL_BENCH_DV="$dv" taskset -c "$cpu" "$bench" --benchmark_filter="$single" $common > "$tmp/ours1.json" 2>/dev/null
  QEL_BENCH_DV="$dv" "$bench" --benchmark_filter='BM_DecodePlanarThreads/real_time/threads:8$|FrameThreads/real_time$' $common > "$tmp/oursN.json" 2>/dev/null
  ours() { python3 "$tmp/ours.py" "$tmp/ours$3.json" "$1" "$2"; }
  f1=$(python3 "$tmp/ffmpeg_fps.py" "$dv" $frames utime $runs "taskset -c $cpu" "-threads 1" "")
  fbgr=$(python3 "$tmp/ffmpeg_fps.py" "$dv" $frames utime $runs "taskset -c $cpu" "-filter_threads 1 -threads 1" "-pix_fmt bgr24")
  fmt=$(python3 "$tmp/ffmpeg_fps.py" "$dv" $frames rtime $runs "" "" "")
  row() { python3 -c "print('%-12s %-36s %10s %10s %6.2fx' % ('$kind', '$1', '$2', '$3', float('$2') / float('$3')))"; }
  row "planar vs ffmpeg -threads 1" "$(ours BM_DecodePlanar/real_time cpu 1)" "$f1"
  row "BGR24 vs ffmpeg -threads 1 bgr24" "$(ours BM_DecodeBgr24/real_time cpu 1)" "$fbgr"
  row "BGR24 vs ffmpeg -threads 1" "$(ours BM_DecodeBgr24/real_time cpu 1)" "$f1"
  row "DC picture vs ffmpeg -threads 1" "$(ours BM_DecodeDcPicture/real_time cpu 1)" "$f1"
  row "frame difference vs ffmpeg -threads 1" "$(ours BM_FrameDifference/real_time cpu 1)" "$f1"
  row "planar 8 threads vs ffmpeg default" "$(ours BM_DecodePlanarThreads/real_time/threads:8 wall N)" "$fmt"
  row "planar, frame threads vs ffmpeg default" "$(ours BM_DecodePlanarFrameThreads/real_time wall N)" "$fmt"
  row "BGR24, frame threads vs ffmpeg default" "$(ours BM_DecodeBgr24FrameThreads/real_time wall N)" "$fmt"
done

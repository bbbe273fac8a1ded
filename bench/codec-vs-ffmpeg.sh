#!/bin/sh
# Picture decoding of QelDvEngine beside ffmpeg on the same files, in the
# same run: frames per second and their ratio.
#
# Usage: bench/codec-vs-ffmpeg.sh [build folder (default build/release)] [seconds of video (default 10)]
# Needs the release build's bench/dvengine_video_bench, ffmpeg, python3 and
# taskset. QEL_BENCH_CPU (default 1) is the core both sides' single-threaded
# runs are pinned to; QEL_BENCH_RUNS (default 5) how many rounds are run.
# QEL_BENCH_WINDOWS (a windows-i686 build folder) adds a table of the 32-bit
# Windows build under Wine beside the native one (see the end);
# QEL_BENCH_WINDOWS_ONLY=1 leaves out the table beside ffmpeg.
#
# For each of 625/50 4:2:0, 525/60 4:1:1 and 625/50 DVCPRO25 4:1:1 (made
# from ffmpeg's testsrc2): our DecodeVideo to planar, to 24-bit BGR and to
# the DC picture, and GetFrameDifference, each beside ffmpeg -threads 1
# decoding the file to its own planar format (and, for BGR, converting to
# bgr24); then 8 of our decoding threads (on different frames), and one
# frame at a time on several threads (DVVIDEO_FLAG_THREADS), beside ffmpeg
# with its default threads; one frame at a time on several threads also
# under two and four cores (taskset: the first of the cores this script may
# use), beside one thread of ours and ffmpeg's default threads on the same
# cores (planar; in a "vs one thread" row the second column is our one
# thread on the same cores). Single-threaded rates come from CPU time, the
# threaded ones from wall time. ffmpeg's time is from its -benchmark report,
# less the time of a run that decodes only the first frame (its start-up).
#
# A shared or virtual machine's speed swings by a quarter from one minute
# to the next, in spells of some seconds. So the two sides are measured in
# turns, a run of ours then one of ffmpeg's, each round going over all three
# streams, and each figure is the best of its rounds: both sides, and every
# stream, get the same chances at the machine's fast moments. Our runs last
# about as long as ffmpeg's (0.2 s), so that neither is measured over a
# longer and so slower-averaged window. The threaded rounds come after all
# single-threaded ones (see rounds.py).
set -eu
build=${1:-build/release}
seconds=${2:-10}
bench="$build/bin/dvengine_video_bench"
[ -x "$bench" ] || { echo "no $bench: cmake --preset release && cmake --build build/release --target dvengine_video_bench" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/rounds.py" <<'PY'
# rounds.py BENCH KIND=FILE=FRAMES...: the table rows of each stream.
import json, os, re, subprocess, sys
bench = sys.argv[1]
streams = [(k, f, int(n)) for k, f, n in (a.split("=") for a in sys.argv[2:])]
cpu, runs = os.environ.get("QEL_BENCH_CPU", "1"), int(os.environ.get("QEL_BENCH_RUNS", "5"))
pin = ["taskset", "-c", cpu]
best = {}

def keep(kind, name, fps):
    best[kind, name] = max(best.get((kind, name), 0.0), fps)

def ours(kind, path, prefix, pattern, clock, tag=""):
    """One repetition of the benchmarks matching pattern: frames per second."""
    cmd = prefix + [bench, "--benchmark_filter=" + pattern, "--benchmark_min_time=0.2", "--benchmark_format=json"]
    out = subprocess.run(cmd, capture_output=True, text=True, check=True, env=dict(os.environ, QEL_BENCH_DV=path)).stdout
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}[b["time_unit"]]
        keep(kind, b["name"] + tag, scale / b["cpu_time"] if clock == "cpu" else b["fps"])  # fps: all threads' frames

def on(cores):
    """taskset prefix and name tag for the first `cores` of the cores we may use."""
    allowed = sorted(os.sched_getaffinity(0))
    return ["taskset", "-c", ",".join(map(str, allowed[:cores]))], "@%d" % cores

def ffmpeg(kind, path, frames, name, prefix, clock, inopts, outopts):
    """Frames per second of one whole run less one of the first frame only."""
    def seconds(extra):
        cmd = prefix + ["ffmpeg", "-hide_banner", "-nostdin", "-benchmark"] + inopts + ["-i", path] + outopts + extra + ["-f", "null", "-"]
        err = subprocess.run(cmd, capture_output=True, text=True, check=True).stderr
        return float(re.search(clock + r"=([0-9.]+)s", err).group(1))
    keep(kind, name, (frames - 1) / max(seconds([]) - seconds(["-frames:v", "1"]), 1e-9))

# Each round takes every stream in turn, so that a slow spell of the
# machine (they last seconds) falls on a different stream in each round.
# The single-threaded rounds come first, then the threaded ones: right
# after a run on all cores, a single-threaded run was seen to be slower
# (down to 0.75x; the boost spent, presumably), and ours came right after
# ffmpeg's.
for _ in range(runs):
    for kind, path, frames in streams:
        ours(kind, path, pin, r"BM_Decode(Planar|Bgr24|DcPicture)/real_time$|BM_FrameDifference/real_time$", "cpu")
        ffmpeg(kind, path, frames, "f1", pin, "utime", ["-threads", "1"], [])
        ffmpeg(kind, path, frames, "fbgr", pin, "utime", ["-filter_threads", "1", "-threads", "1"], ["-pix_fmt", "bgr24"])
for _ in range(runs):
    for kind, path, frames in streams:
        ours(kind, path, [], r"BM_DecodePlanarThreads/real_time/threads:8$|FrameThreads/real_time$", "wall")
        ffmpeg(kind, path, frames, "fmt", [], "rtime", [], [])
        ours(kind, path, [], r"BM_DecodePlanar/real_time$", "wall", "@all")
        for cores in (2, 4):
            prefix, tag = on(cores)
            ours(kind, path, prefix, r"BM_DecodePlanar(FrameThreads)?/real_time$", "wall", tag)
            ffmpeg(kind, path, frames, "fmt" + tag, prefix, "rtime", [], [])

rows = [
    ("planar vs ffmpeg -threads 1", "BM_DecodePlanar/real_time", "f1"),
    ("BGR24 vs ffmpeg -threads 1 bgr24", "BM_DecodeBgr24/real_time", "fbgr"),
    ("BGR24 vs ffmpeg -threads 1", "BM_DecodeBgr24/real_time", "f1"),
    ("DC picture vs ffmpeg -threads 1", "BM_DecodeDcPicture/real_time", "f1"),
    ("frame difference vs ffmpeg -threads 1", "BM_FrameDifference/real_time", "f1"),
    ("planar 8 threads vs ffmpeg default", "BM_DecodePlanarThreads/real_time/threads:8", "fmt"),
    ("planar, frame threads vs ffmpeg default", "BM_DecodePlanarFrameThreads/real_time", "fmt"),
    ("BGR24, frame threads vs ffmpeg default", "BM_DecodeBgr24FrameThreads/real_time", "fmt"),
] + [row for cores in ("2", "4") for row in (
    ("frame threads, %s cores vs one thread" % cores, "BM_DecodePlanarFrameThreads/real_time@" + cores,
     "BM_DecodePlanar/real_time@" + cores),
    ("frame threads, %s cores vs ffmpeg default" % cores, "BM_DecodePlanarFrameThreads/real_time@" + cores,
     "fmt@" + cores))] + [
    ("frame threads, all cores vs one thread", "BM_DecodePlanarFrameThreads/real_time",
     "BM_DecodePlanar/real_time@all"),
]
for kind, _, _ in streams:
    for label, mine, theirs in rows:
        m, t = best[kind, mine], best[kind, theirs]
        print("%-12s %-40s %10.1f %10.1f %6.2fx" % (kind, label, m, t, m / t))
PY

streams=""
for kind in pal-420 ntsc-411 pal-dvcpro25; do
  case $kind in
    pal-420) src="testsrc2=size=720x576:rate=25" pix=yuv420p size=144000 ;;
    ntsc-411) src="testsrc2=size=720x480:rate=30000/1001" pix=yuv411p size=120000 ;;
    pal-dvcpro25) src="testsrc2=size=720x576:rate=25" pix=yuv411p size=144000 ;;
  esac
  dv="$tmp/$kind.dv"
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "$src" -t "$seconds" -pix_fmt $pix -c:v dvvideo -f dv "$dv"
  streams="$streams $kind=$dv=$(( $(wc -c < "$dv") / size ))"
done
if [ -z "${QEL_BENCH_WINDOWS_ONLY:-}" ]; then
  printf '%-12s %-40s %10s %10s %7s\n' stream measure ours ffmpeg ratio
  # shellcheck disable=SC2086 # one word per stream
  python3 "$tmp/rounds.py" "$bench" $streams
fi

# The 32-bit Windows build beside the native one: bin/dvengine_speed of both
# builds (the same source, the codec through its exported interface), the
# Windows one under Wine, in turns on the same core, the best of
# QEL_BENCH_RUNS rounds each: pictures, the DC picture, the frame
# difference (the scene scan's work per frame) and DecodeAudio, on the same
# pictures with 48 kHz audio added, each rate in the thread's processor
# time (a run's wall time counted the turns of other work on its core). The
# level columns name the kernels each build took.
windows_table() {
  windows="$QEL_BENCH_WINDOWS/bin/dvengine_speed.exe"
  [ -f "$windows" ] && [ -x "$build/bin/dvengine_speed" ] ||
    { echo "no $windows or $build/bin/dvengine_speed: build the windows-i686 preset and dvengine_speed" >&2; exit 1; }
  export WINEPREFIX="${WINEPREFIX:-$(cd "$QEL_BENCH_WINDOWS" && pwd)/.wine}" WINEDEBUG=-all

  cat > "$tmp/windows.py" <<'PY'
# windows.py NATIVE WINDOWS KIND=FILE...: native and Windows figures of each stream.
import os, subprocess, sys
native, windows = sys.argv[1], sys.argv[2]
streams = [a.split("=", 1) for a in sys.argv[3:]]
cpu, runs = os.environ.get("QEL_BENCH_CPU", "1"), int(os.environ.get("QEL_BENCH_RUNS", "5"))
measures = ["planar", "bgr24", "dc", "difference", "audio"]
best, level = {}, {}
start = os.getloadavg()
for _ in range(runs):
    for kind, path in streams:
        for m in measures:
            for side, cmd in (("native", [native, path]), ("windows", ["wine", windows, "Z:" + os.path.abspath(path)])):
                out = subprocess.run(["taskset", "-c", cpu] + cmd + [m, "0.3"], capture_output=True, text=True, check=True)
                _, fps, lv = out.stdout.split()
                best[kind, m, side] = max(best.get((kind, m, side), 0.0), float(fps))
                level[side] = lv
print()
print("load average (1, 5, 15 minutes): %.2f %.2f %.2f at the start, %.2f %.2f %.2f at the end" % (start + os.getloadavg()))
print("%-12s %-12s %10s %10s %7s   (kernels: native %s, windows %s)" % ("stream", "measure", "native", "windows", "ratio", level["native"], level["windows"]))
for kind, _ in streams:
    for m in measures:
        n, w = best[kind, m, "native"], best[kind, m, "windows"]
        print("%-12s %-12s %10.1f %10.1f %6.2fx" % (kind, m, n, w, w / n))
PY

  audio=""
  for kind in pal-420 ntsc-411 pal-dvcpro25; do
    ffmpeg -hide_banner -loglevel error -nostdin -i "$tmp/$kind.dv" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
      -map 0:v -map 1:a -c:v copy -ac 2 -shortest -f dv "$tmp/$kind-audio.dv"
    audio="$audio $kind=$tmp/$kind-audio.dv"
  done
  # shellcheck disable=SC2086 # one word per stream
  python3 "$tmp/windows.py" "$build/bin/dvengine_speed" "$windows" $audio
}
[ -z "${QEL_BENCH_WINDOWS:-}" ] || windows_table

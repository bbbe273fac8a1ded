#!/bin/sh
# The GStreamer element qeldvavidemux beside GStreamer's own DV path
# (avidemux ! dvdemux ! dvdec, or dvdemux ! dvdec for raw DV, dvdec being
# libdv) and ffmpeg on the same file, one thread each, all to packed YUY2:
# frames per second, the ratios, and the load average while measured.
#
# Usage: bench/gst-vs-dvdec.sh [build folder (default build/release)] [seconds of video (default 60)]
# Needs the build's lib/gstreamer-1.0/libgstqeldvavi.so and bin/dvavi,
# gst-launch-1.0 with gstreamer1.0-plugins-good (avidemux, dvdemux, dvdec),
# ffmpeg, python3 and taskset. QEL_BENCH_CPU (default 1) is the core every
# run is pinned to; QEL_BENCH_RUNS (default 3) the rounds.
#
# The file: ffmpeg's testsrc2 at 625/50 4:2:0 with 48 kHz stereo, as raw DV,
# as a type-1 AVI (dvavi rewrap: one "iavs" stream) and as a type-2 AVI
# (ffmpeg -c copy). Each GStreamer pipeline decodes the video only into a
# fakesink (qeldvavidemux still delivers the sound to its unlinked pads);
# ffmpeg decodes with -threads 1 and converts to yuyv422 (its DV decoder
# writes 4:2:0). The sides run in turns, one round over all of them, and
# each figure is the best of its rounds (a shared machine's speed swings).
set -eu
build=${1:-build/release}
seconds=${2:-60}
plugin="$build/lib/gstreamer-1.0"
[ -f "$plugin/libgstqeldvavi.so" ] || { echo "no $plugin/libgstqeldvavi.so: cmake --preset release && cmake --build build/release" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=size=720x576:rate=25" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000" -t "$seconds" -c:v dvvideo -pix_fmt yuv420p \
  -c:a pcm_s16le -ac 2 -ar 48000 -f dv "$tmp/tape.dv"
"$build/bin/dvavi" rewrap "$tmp/tape.dv" -o "$tmp/type1.avi" --format avi1 --no-progress > /dev/null 2>&1
ffmpeg -hide_banner -loglevel error -nostdin -y -i "$tmp/tape.dv" -c copy -f avi "$tmp/type2.avi"

export GST_PLUGIN_PATH="$plugin" GST_REGISTRY="$tmp/registry.bin"
gst-inspect-1.0 qeldvavidemux > /dev/null  # the registry, before any run is timed

python3 - "$tmp" "$seconds" <<'PY'
import os, re, subprocess, sys, time
tmp, seconds = sys.argv[1], int(sys.argv[2])
cpu, runs = os.environ.get("QEL_BENCH_CPU", "1"), int(os.environ.get("QEL_BENCH_RUNS", "3"))
pin = ["taskset", "-c", cpu]
yuy2 = "video/x-raw,format=YUY2 ! fakesink"
files = {"raw DV": "tape.dv", "type-1 AVI": "type1.avi", "type-2 AVI": "type2.avi"}
theirs = {"raw DV": "dvdemux ! dvdec", "type-1 AVI": "avidemux ! dvdemux ! dvdec", "type-2 AVI": "avidemux ! dvdec"}
frames = 25 * seconds

def timed(cmd):
    start = time.monotonic()
    r = subprocess.run(pin + cmd, capture_output=True, text=True)
    took = time.monotonic() - start
    if r.returncode != 0:
        return None, r.stderr.strip().splitlines()[-1:] or ["exit %d" % r.returncode]
    return took, r.stderr

best = {}
def keep(key, took):
    if took: best[key] = max(best.get(key, 0.0), frames / took)

def ffmpeg_seconds(path):
    cmd = ["ffmpeg", "-hide_banner", "-nostdin", "-benchmark", "-threads", "1", "-i", path, "-map", "0:v",
           "-f", "rawvideo", "-pix_fmt", "yuyv422", "-y", "/dev/null"]
    took, err = timed(cmd)
    if took is None: return None
    m = re.search(r"rtime=([0-9.]+)s", err)
    return float(m.group(1)) if m else took

notes = {}
load = []
for _ in range(runs):
    for kind, name in files.items():
        path = os.path.join(tmp, name)
        took, err = timed(["gst-launch-1.0", "-q", "filesrc", "location=" + path, "!", "qeldvavidemux", "name=d",
                           "d.video_0", "!"] + yuy2.split())
        keep((kind, "qeldvavidemux"), took)
        took, err = timed(["gst-launch-1.0", "-q", "filesrc", "location=" + path, "!"] + theirs[kind].split() +
                          ["!"] + yuy2.split())
        if took is None: notes[kind] = "GStreamer's path failed: " + " ".join(err)
        keep((kind, "dvdec"), took)
        keep((kind, "ffmpeg"), ffmpeg_seconds(path))
        load.append(open("/proc/loadavg").read().split()[0])

print("%d frames of 625/50 4:2:0 (%d s), to YUY2, one thread pinned to core %s, best of %d rounds; frames/s"
      % (frames, seconds, cpu, runs))
print("%-11s %14s %26s %8s %11s %11s" % ("file", "qeldvavidemux", "GStreamer (libdv dvdec)", "ffmpeg", "vs dvdec", "vs ffmpeg"))
for kind in files:
    q, d, f = best.get((kind, "qeldvavidemux")), best.get((kind, "dvdec")), best.get((kind, "ffmpeg"))
    ratio = lambda a, b: "%.2fx" % (a / b) if a and b else "-"
    print("%-11s %14s %26s %8s %11s %11s" % (kind, "%.0f" % q if q else "failed", "%.0f" % d if d else "failed",
                                              "%.0f" % f if f else "failed", ratio(q, d), ratio(q, f)))
for kind, note in notes.items(): print("note: %s: %s" % (kind, note))
print("load average (1 min) during the rounds: " + " ".join(load))
PY

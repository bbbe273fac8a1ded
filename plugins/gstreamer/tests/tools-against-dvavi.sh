#!/usr/bin/env bash
# The plugin through GStreamer's own command-line tools, held to dvavi's
# outputs byte for byte: every stored frame on video_0 (decode=false) is
# `dvavi raw`'s, every decoded picture `dvavi frame --format planar`'s, and
# each audio pad's samples the data of `dvavi audio --stream K`'s WAV; for
# type-1 and type-2 AVI files and raw DV, in pull mode (filesrc) and push
# mode (fdsrc, which cannot seek). gst-inspect-1.0 describes the element
# cleanly, and gst-play-1.0 (playbin) plays each file through it once its
# rank is raised. Usage: tools-against-dvavi.sh DVAVI PLUGIN_DIR DATA_DIR
set -euo pipefail
DVAVI=$1
export GST_PLUGIN_PATH=$2
DATA=$3
WORK=$(mktemp -d /tmp/qel-gst-tools.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export GST_REGISTRY="$WORK/registry.bin"  # this build's plugin, a registry of its own
# A sanitizer build's plugin needs its runtimes first in GStreamer's programs.
if [ -n "${QEL_GST_PRELOAD:-}" ]; then
  gst-launch-1.0() { LD_PRELOAD=$QEL_GST_PRELOAD ASAN_OPTIONS=detect_leaks=0 command gst-launch-1.0 "$@"; }
  gst-inspect-1.0() { LD_PRELOAD=$QEL_GST_PRELOAD ASAN_OPTIONS=detect_leaks=0 command gst-inspect-1.0 "$@"; }
  gst-play-1.0() { LD_PRELOAD=$QEL_GST_PRELOAD ASAN_OPTIONS=detect_leaks=0 command gst-play-1.0 "$@"; }
  export GST_REGISTRY_FORK=no  # the plugin scanner would load it without them
fi
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# gst-inspect: the element is found and described without a warning.
if ! gst-inspect-1.0 qeldvavidemux > "$WORK/inspect.out" 2> "$WORK/inspect.err"; then
  fail "gst-inspect-1.0 qeldvavidemux: $(cat "$WORK/inspect.err")"
fi
if grep -Eq "WARN|CRITICAL|ERROR" "$WORK/inspect.err"; then fail "gst-inspect-1.0 warned: $(cat "$WORK/inspect.err")"; fi
grep -q "secondary (128)" "$WORK/inspect.out" || fail "qeldvavidemux is not of rank secondary"
grep -q "video/x-msvideo" "$WORK/inspect.out" || fail "the sink caps lack video/x-msvideo"

# Inputs: raw DV as recorded (including real camcorder footage and a frame
# of a clogged head), a type-1 AVI and type-2 AVIs.
cp "$DATA/pal-420-48k.dv" "$DATA/ntsc-411-48k.dv" "$DATA/pal-type2.avi" "$WORK/"
cp "$DATA/footage/sony_good_quality.dv" "$DATA/footage/sony_head_clog.dv" "$WORK/"
"$DVAVI" rewrap "$DATA/ntsc-scenes.dv" -o "$WORK/scenes-type1.avi" --format avi1 --no-progress > /dev/null 2>&1
"$DVAVI" rewrap "$DATA/pal-420-48k.dv" -o "$WORK/pal-type2-rewrapped.avi" --format avi2 --no-progress > /dev/null 2>&1
# A capture whose third frame is a dropout written as zeros: no DV, so the
# library shows the picture before it in its place.
{ head -c 288000 "$DATA/pal-420-48k.dv"; head -c 144000 /dev/zero; tail -c +432001 "$DATA/pal-420-48k.dv"; } \
  > "$WORK/pal-zeroed-frame.dv"

# demux SOURCE-ELEMENTS INPUT PROPERTIES AUDIO-STREAMS OUTPUT-PREFIX: each
# pad to a file PREFIX.video, PREFIX.audioK.
demux() {
  local source=$1 input=$2 properties=$3 streams=$4 out=$5
  local branches="d.video_0 ! queue ! filesink location=$out.video"
  for ((k = 0; k < streams; k++)); do branches+=" d.audio_$k ! queue ! filesink location=$out.audio$k"; done
  if [ "$source" = fdsrc ]; then
    # shellcheck disable=SC2086
    gst-launch-1.0 -q fdsrc fd=0 ! qeldvavidemux name=d $properties $branches < "$input"
  else
    # shellcheck disable=SC2086
    gst-launch-1.0 -q filesrc location="$input" ! qeldvavidemux name=d $properties $branches
  fi
}

check() {  # check INPUT SOURCE
  local input=$1 source=$2 name
  name=$(basename "$input")-$source
  local frames streams
  frames=$("$DVAVI" info "$input" --json | jq '.video.frameCount')
  streams=$("$DVAVI" info "$input" --json | jq '.audio | length')
  : > "$WORK/expected.stored"
  : > "$WORK/expected.planar"
  for ((f = 0; f < frames; f++)); do
    "$DVAVI" raw "$input" "$f" -o "$WORK/f.dif" > /dev/null 2>&1
    cat "$WORK/f.dif" >> "$WORK/expected.stored"
    "$DVAVI" frame "$input" "$f" --format planar -o "$WORK/f.yuv" > /dev/null 2>&1
    cat "$WORK/f.yuv" >> "$WORK/expected.planar"
  done
  demux "$source" "$input" "decode=false" "$streams" "$WORK/stored" || fail "$name: gst-launch (decode=false) failed"
  cmp -s "$WORK/stored.video" "$WORK/expected.stored" || fail "$name: stored frames differ from dvavi raw"
  demux "$source" "$input" "" "$streams" "$WORK/decoded" || fail "$name: gst-launch failed"
  cmp -s "$WORK/decoded.video" "$WORK/expected.planar" || fail "$name: pictures differ from dvavi frame --format planar"
  for ((k = 0; k < streams; k++)); do
    "$DVAVI" audio "$input" --stream "$k" -o "$WORK/a.wav" > /dev/null 2>&1
    [ "$(dd if="$WORK/a.wav" bs=1 skip=36 count=4 2> /dev/null)" = data ] || fail "$name: dvavi's WAV has no data chunk at 36"
    tail -c +45 "$WORK/a.wav" > "$WORK/expected.pcm"
    cmp -s "$WORK/decoded.audio$k" "$WORK/expected.pcm" || fail "$name: audio_$k differs from dvavi audio --stream $k"
    cmp -s "$WORK/stored.audio$k" "$WORK/expected.pcm" || fail "$name: audio_$k (decode=false) differs from dvavi audio"
  done
  echo "checked: $name: $frames frames, $streams audio streams"
}

for input in pal-420-48k.dv ntsc-411-48k.dv sony_good_quality.dv sony_head_clog.dv pal-zeroed-frame.dv \
             scenes-type1.avi pal-type2.avi pal-type2-rewrapped.avi; do
  check "$WORK/$input" filesrc
done
for input in ntsc-411-48k.dv scenes-type1.avi pal-type2.avi; do
  check "$WORK/$input" fdsrc
done

# gst-play-1.0 (playbin) with the rank raised plays each kind through
# qeldvavidemux, headless: both sinks are fakesinks. The rank is given as a
# number (257, primary + 1): GStreamer 1.22 reads no "primary+1" there.
for input in scenes-type1.avi pal-type2.avi ntsc-411-48k.dv; do
  if ! GST_PLUGIN_FEATURE_RANK=qeldvavidemux:257 GST_DEBUG=qeldvavidemux:5 GST_DEBUG_NO_COLOR=1 \
    gst-play-1.0 --no-interactive --videosink=fakesink --audiosink=fakesink "$WORK/$input" \
    > "$WORK/play.out" 2> "$WORK/play.err"; then
    fail "gst-play-1.0 $input failed"
  fi
  grep -q "qeldvavidemux.*pausing: eos" "$WORK/play.err" || fail "gst-play-1.0 $input: not played to its end by qeldvavidemux"
  grep -q "ERROR" "$WORK/play.out" && fail "gst-play-1.0 $input: $(grep ERROR "$WORK/play.out")"
  echo "played: gst-play-1.0 $input"
done

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "all outputs match"

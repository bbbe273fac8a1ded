#!/bin/sh
# Makes samples/sample.avi, the short DV AVI that dvavi's demo and tests use:
# 2.4 s of 625/50 DV (720x576, 25 frames/s, 60 frames) in a type-2 AVI with a
# separate 48 kHz stereo 16-bit PCM stream. Four scenes of 15 frames from
# ffmpeg's test sources, joined with hard cuts at frames 15, 30 and 45; each
# scene has a sine tone of its own (440, 660, 880, 550 Hz).
#
# Usage: samples/make-sample.sh [OUTPUT]   (needs ffmpeg on PATH)
# Made with ffmpeg 5.1 (Debian 12); other versions give other bytes, not
# other scenes.
set -eu
out=${1:-$(dirname "$0")/sample.avi}
seg=0.6
size=720x576
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc=size=$size:rate=25:duration=$seg" \
  -f lavfi -i "smptebars=size=$size:rate=25:duration=$seg" \
  -f lavfi -i "mandelbrot=size=$size:rate=25" \
  -f lavfi -i "gradients=size=$size:rate=25:n=3:c0=0x1a3a8f:c1=0xf0a020:c2=0x20a060:x0=0:y0=0:x1=719:y1=575:seed=7:speed=0.04:duration=$seg" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seg" \
  -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$seg" \
  -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=$seg" \
  -f lavfi -i "sine=frequency=550:sample_rate=48000:duration=$seg" \
  -filter_complex "\
[0:v]format=yuv420p[v0];\
[1:v]format=yuv420p[v1];\
[2:v]trim=duration=$seg,setpts=PTS-STARTPTS,format=yuv420p[v2];\
[3:v]format=yuv420p[v3];\
[v0][4:a][v1][5:a][v2][6:a][v3][7:a]concat=n=4:v=1:a=1[v][a];\
[a]aformat=channel_layouts=stereo[as]" \
  -map "[v]" -map "[as]" -c:v dvvideo -c:a pcm_s16le -ar 48000 \
  -fflags +bitexact -flags +bitexact -f avi "$out"

#!/bin/sh
# Rebuilds the DV fixtures of this folder from ffmpeg's lavfi test sources.
# Made with ffmpeg 5.1.9 (Debian 12, 5.1.9-0+deb12u1); another version may
# write other bytes, so the committed files, not this script, are what the
# tests compare against. Usage: sh make-fixtures.sh [output folder]
set -eu
out=${1:-$(dirname "$0")}
cd "$out"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# Two distinct channels, so a swap of left and right shows.
stereo() { echo "aevalsrc=0.5*sin(1000*2*PI*t)|0.25*sin(440*2*PI*t):s=$1:c=stereo"; }

PAL="size=720x576:rate=25"
NTSC="size=720x480:rate=30000/1001"
WHEN="creation_time=2024-05-17T10:20:30Z"

# dv FILE VIDEO-SOURCE PIX-FMT FRAMES RATE [extra options...]
# The dv muxer drops the last frames when their audio has not arrived yet,
# so a longer stream is written and its first FRAMES frames are kept.
dv() {
  file=$1 src=$2 pix=$3 frames=$4 rate=$5
  shift 5
  case $src in *576*) size=144000 ;; *) size=120000 ;; esac
  ff -f lavfi -i "$src" -f lavfi -i "$(stereo "$rate")" -t 3 \
    -c:v dvvideo -pix_fmt "$pix" -c:a pcm_s16le -ac 2 -ar "$rate" -metadata "$WHEN" "$@" -f dv "$file.tmp" || true
  head -c $((frames * size)) "$file.tmp" > "$file"
  rm "$file.tmp"
  test "$(wc -c < "$file")" -eq $((frames * size))
}

dv pal-420-48k.dv "testsrc2=$PAL" yuv420p 6 48000
dv ntsc-411-48k.dv "testsrc2=$NTSC" yuv411p 10 48000
dv pal-411-169-44k1.dv "smptebars=$PAL" yuv411p 3 44100 -aspect 16:9
dv pal-420-32k.dv "mandelbrot=$PAL" yuv420p 3 32000
ff -f lavfi -i "testsrc2=$NTSC" -frames:v 2 -c:v dvvideo -pix_fmt yuv411p -metadata "$WHEN" -f dv ntsc-noaudio.dv

# Scene cuts: five 4-frame segments, NTSC. The last segment repeats the
# picture of the one before but was "recorded" an hour later.
dv seg1.dv "testsrc2=$NTSC" yuv411p 4 48000
dv seg2.dv "smptebars=$NTSC" yuv411p 4 48000
dv seg3.dv "mandelbrot=$NTSC" yuv411p 4 48000
dv seg4.dv "color=c=0x2060a0:$NTSC" yuv411p 4 48000
WHEN="creation_time=2024-05-17T11:20:30Z"
dv seg5.dv "color=c=0x2060a0:$NTSC" yuv411p 4 48000
cat seg1.dv seg2.dv seg3.dv seg4.dv seg5.dv > ntsc-scenes.dv
rm seg1.dv seg2.dv seg3.dv seg4.dv seg5.dv

# Type-2 AVI: a dvsd video stream and a separate PCM stream.
WHEN="creation_time=2024-05-17T10:20:30Z"
ff -f lavfi -i "testsrc2=$PAL" -f lavfi -i "$(stereo 48000)" -frames:v 4 -c:v dvvideo -pix_fmt yuv420p \
  -c:a pcm_s16le -ac 2 -ar 48000 -shortest -metadata "$WHEN" -f avi pal-type2.avi

# ffmpeg's own extraction of the embedded audio: the expected PCM of the
# audio tests (16-bit little-endian, stereo interleaved).
for f in pal-420-48k pal-411-169-44k1 pal-420-32k ntsc-411-48k ntsc-scenes; do
  ff -i "$f.dv" -map 0:a:0 -f s16le "$f.s16le"
done

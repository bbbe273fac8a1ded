#!/bin/sh
# Audio delivery and video frames of the decoder beside the peers, in one
# run on the same files: ffmpeg extracting the same audio (one thread, to
# /dev/null), and the codec decoding the same pictures from memory.
# Usage: bench/delivery-vs-ffmpeg.sh BUILD-DIR [RAW.dv]
# Without RAW.dv, ffmpeg makes 30 s of 625/50 DV with 48 kHz stereo, played
# ten times over: 7500 frames (1.1 GB), so that ffmpeg's start-up is a small
# part of its time. The type-1 file wraps the raw stream as "iavs"; a second
# type-1 file has the same frames with their sound rewritten as an unlocked
# recording (1921 samples a frame, every period spread over its total),
# whose delivery is shown beside the locked one's; the type-2 file is
# ffmpeg's AVI of it (a "dvsd" stream and a PCM stream).
set -eu
build=$1
bench=$build/bin/decoder_delivery_bench
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A signal (an interrupt, or a closed pipe when the output is cut short by
# head) ends the script through its EXIT trap, so its 3 GB of files go too;
# without this they stayed behind.
trap 'exit 1' HUP INT TERM PIPE
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

if [ $# -ge 2 ]; then
  cp "$2" "$tmp/long.dv"
else
  ff -f lavfi -i "testsrc2=size=720x576:rate=25" \
    -f lavfi -i "aevalsrc=0.5*sin(1000*2*PI*t)|0.25*sin(440*2*PI*t):s=48000:c=stereo" \
    -t 30 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 -f dv "$tmp/short.dv"
  for i in 1 2 3 4 5 6 7 8 9 10; do cat "$tmp/short.dv"; done > "$tmp/long.dv"
  rm "$tmp/short.dv"
fi
"$bench" wrap-type1 "$tmp/long.dv" "$tmp/type1.avi" 2>/dev/null
"$bench" wrap-type1-unlocked "$tmp/long.dv" "$tmp/type1-unlocked.avi" 2>/dev/null
ff -i "$tmp/long.dv" -c copy -f avi "$tmp/type2.avi"
frames=$(( $(wc -c < "$tmp/long.dv") / 144000 ))
# One frame of each kind: ffmpeg's start-up, subtracted in the second ratio.
head -c 144000 "$tmp/long.dv" > "$tmp/one.dv"
"$bench" wrap-type1 "$tmp/one.dv" "$tmp/type1-one.avi" 2>/dev/null
ff -i "$tmp/one.dv" -c copy -f avi "$tmp/type2-one.avi"
rm "$tmp/long.dv"
cat "$tmp/type1.avi" "$tmp/type1-unlocked.avi" "$tmp/type2.avi" > /dev/null  # all in the page cache

# One run per counter set: the CSV reporter wants the same counters in
# every row.
run() {
  QEL_BENCH_TYPE1="$tmp/type1.avi" QEL_BENCH_TYPE1_UNLOCKED="$tmp/type1-unlocked.avi" QEL_BENCH_TYPE2="$tmp/type2.avi" \
    "$bench" --benchmark_format=csv \
    --benchmark_filter="$1" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null
}
csv="$(run 'BM_AudioType1Exact|BM_AudioType1SingleFrame|BM_AudioType2')
$(run BM_AudioType1Random)
$(run 'BM_GetVideoFrame|BM_Codec')"
# Median of a counter of a benchmark: the CSV's counter columns follow the
# header's names (each run has its header).
median() {
  echo "$csv" | awk -F, -v name="\"$1/real_time_median\"" -v col="$2" '
    /^name,/ { c = 0; for (i = 1; i <= NF; i++) if ($i == "\"" col "\"") c = i; next }
    $1 == name { print $c }'
}
# Seconds ffmpeg takes to extract the audio of a file as 16-bit PCM to
# standard output (thrown away): the median of five runs.
ffmpeg_seconds() {
  for run in 1 2 3 4 5; do
    start=$(date +%s.%N)
    ff -threads 1 -i "$1" -map 0:a:0 -f s16le - > /dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
  done | sort -n | sed -n 3p
}

printf 'whole audio of %s frames, frame-sized GetAudio requests (ffmpeg: median of 5, one thread;\n' "$frames"
printf 'the second ratio leaves out ffmpeg'"'"'s start-up, its median for a one-frame file)\n'
for kind in 1 2; do
  ff_s=$(ffmpeg_seconds "$tmp/type$kind.avi")
  ff_start=$(ffmpeg_seconds "$tmp/type$kind-one.avi")
  for bm in $( [ $kind = 1 ] && echo BM_AudioType1Exact BM_AudioType1SingleFrame || echo BM_AudioType2 ); do
    files=$(median "$bm" files_per_s)
    printf '  %-26s %8.2f ms a file   ffmpeg %8.2f ms   ratio %5.1fx   without start-up %5.1fx\n' "$bm" \
      "$(echo "1000 / $files" | bc -l)" "$(echo "$ff_s * 1000" | bc -l)" "$(echo "$ff_s * $files" | bc -l)" \
      "$(echo "($ff_s - $ff_start) * $files" | bc -l)"
  done
done
locked=$(median BM_AudioType1Exact files_per_s)
unlocked=$(median BM_AudioType1ExactUnlocked files_per_s)
printf 'unlocked sound (every period spread over its total), frame-sized requests front to back:\n'
printf '  %-26s %8.2f ms a file   %5.2fx the locked time\n' BM_AudioType1ExactUnlocked \
  "$(echo "1000 / $unlocked" | bc -l)" "$(echo "$locked / $unlocked" | bc -l)"
printf 'requests of a frame'"'"'s count at random places:\n'
for bm in BM_AudioType1Random BM_AudioType1RandomUnlocked; do
  printf '  %-26s %8.0f requests/s\n' "$bm" "$(median "$bm" requests_per_s)"
done
printf 'pictures: GetVideoFrame beside the codec alone (frames in memory)\n'
for fmt in Bgr24 Planar; do
  ours=$(median "BM_GetVideoFrame$fmt" fps)
  codec=$(median "BM_CodecDecode$fmt" fps)
  printf '  %-8s GetVideoFrame %7.0f fps   codec %7.0f fps   decoder overhead %5.1f%%\n' "$fmt" "$ours" "$codec" \
    "$(echo "($codec / $ours - 1) * 100" | bc -l)"
done
printf '  stored frames (format 7)  %7.0f fps\n' "$(median BM_GetVideoFrameStored fps)"

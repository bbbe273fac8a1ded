#!/usr/bin/env bash
# Shows the whole job on the bundled sample (samples/sample.avi: 2.4 s of
# PAL DV with three hard cuts and a tone): installs what the build needs when
# run as root, builds dvavi in release mode, and runs info, scenes, frame,
# audio and sheet on the sample, writing into out/demo/ (or the folder given
# as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-out/demo}
sample=samples/sample.avi
build=build/demo

packages=(cmake ninja-build pkgconf g++ libstb-dev libcli11-dev nlohmann-json3-dev
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev)  # packages, square pixels
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "demo: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "==> installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "==> building dvavi (release) in $build"
cmake --preset release -B "$build" -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target dvavi -j "$(nproc)" >/dev/null
dvavi=$build/bin/dvavi

mkdir -p "$out"
run() {
  echo
  echo "\$ dvavi $*"
  "$dvavi" "$@"
}

run info "$sample"
"$dvavi" info --json "$sample" >"$out/info.json"
run scenes "$sample"
"$dvavi" scenes --json "$sample" >"$out/scenes.json"
run frame "$sample" 20 -o "$out/frame-20.png"
run frame "$sample" 20 --raw -o "$out/frame-20.dif"
run audio "$sample" -o "$out/sound.wav"
run audio "$sample" --from 0.6 --to 1.2 --channels 1 -o "$out/scene-2-mono.wav"
run sheet "$sample" -o "$out/sheet.png"

echo
echo "==> written to $out/:"
ls -l "$out"

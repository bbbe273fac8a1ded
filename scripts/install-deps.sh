#!/usr/bin/env bash
# Installs what the build and the tests need on Debian (run as root).
set -euo pipefail
packages=(
  cmake ninja-build pkgconf g++ clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libstb-dev libcli11-dev nlohmann-json3-dev
  ffmpeg
  libavformat-dev libavcodec-dev libavutil-dev  # writes dvavi's QuickTime and Matroska packages
  libswscale-dev  # scales dvavi's square-pixel pictures
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev  # the GStreamer element
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good  # its tests and the readers of packages
  gstreamer1.0-plugins-base-apps  # gst-play-1.0, which plays the test files through the element
  mediainfo  # a third reader of the packages in their tests
  libxml2-utils  # xmllint validates dvavi's analysis XML against its schema
  chromium  # renders the HTML report of dvavi in its browser test
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs the Debian packages sensorkit needs to build, test and run. Safe to run again:
# it installs only what is missing. Uses sudo only when not already root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libglm-dev libcli11-dev
  libsqlite3-dev libzip-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libtinygltf-dev
  libv4l-dev  # device cameras through Video4Linux (libv4l2)
  libpng-dev libjpeg62-turbo-dev  # pictures from outside (PNG and JPEG only) and cameras' motion-JPEG
  libsdl2-dev libimgui-dev libstb-dev libepoxy-dev libgl-dev libgl1-mesa-dri
  fonts-dejavu-core xvfb xauth
  imagemagick  # the window tests capture what the X server shows (import) and compare it
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopencv-features2d-dev libopencv-calib3d-dev libopencv-video-dev libopencv-flann-dev  # card tracker module
  libcairo2-dev  # printable task cards (PDF)
  poppler-utils  # the task cards' tests read the PDF back (pdftotext, pdfinfo, pdftoppm)
  # fuzz targets (scripts/fuzz.sh): clang's libFuzzer
  clang-14 libclang-rt-14-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev  # video, in a dlopen'd module
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

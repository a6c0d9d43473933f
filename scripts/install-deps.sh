#!/usr/bin/env bash
# Installs what Vantorelle needs to build, test and run on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  libsndfile1-dev libsamplerate0-dev libcli11-dev libpng-dev \
  libgtest-dev libgmock-dev libbenchmark-dev valgrind \
  qt6-base-dev qt6-multimedia-dev qt6-serialport-dev \
  pulseaudio pulseaudio-utils sox flac \
  clang-14 libclang-rt-14-dev \
  xvfb openbox xdotool \
  libhamlib-dev libhamlib-utils \
  minimodem
# The ADIF log's test reads it with an npm package: Debian's node and npm, unless a node is already there.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends nodejs npm
fi

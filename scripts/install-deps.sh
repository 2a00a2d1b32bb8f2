#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages the suite needs, only those missing.
#   install-deps.sh          build and run
#   install-deps.sh --test   also what the tests, the fuzzer and the benchmarks use
set -euo pipefail

build_pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools
  libjpeg62-turbo-dev libsodium-dev libglib2.0-dev libx11-dev libxss-dev libxrandr-dev libgl-dev
  libxkbcommon-dev libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols
  gsettings-desktop-schemas dpkg-dev qt6-wayland libpng-dev libwebp-dev libheif-dev)
test_pkgs=(xvfb xauth x11-utils xdotool trayer dbus-x11 dbus-daemon dbus-bin clang libclang-rt-14-dev
  libjpeg-turbo-progs imagemagick time libglib2.0-bin desktop-file-utils appstream
  dbus dconf-service xfconf pcmanfm-qt sway swaybg mate-desktop-common cinnamon-desktop-data
  x11-xserver-utils x11-xkb-utils locales-all wtype grim openbox wmctrl
  pcmanfm plasma-workspace plasma-desktop qdbus-qt5 netpbm webp)

pkgs=("${build_pkgs[@]}")
if [ "${1:-}" = "--test" ]; then
  pkgs+=("${test_pkgs[@]}")
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"

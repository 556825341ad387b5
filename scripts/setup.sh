#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Tessam.
# Idempotent and silent when everything is already there.
set -euo pipefail
pkgs=(cmake ninja-build g++ ccache qt6-base-dev qt6-serialport-dev libqt6serialport6 qt6-charts-dev libqt6charts6 libqt6opengl6-dev libgl-dev
      xvfb xauth fonts-dejavu-core python3 libmosquitto-dev mosquitto mosquitto-clients pkg-config
      libfontconfig-dev  # start-up loads the font configuration early (shell/prefetch.cpp)
      dpkg-dev file)  # the package test: cpack's dpkg-shlibdeps and file
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

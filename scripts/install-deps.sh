#!/usr/bin/env bash
# Installs the Debian packages Morvalen needs to build, run and test.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  ccache zlib1g-dev libdeflate-dev libbz2-dev liblzma-dev libzstd-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang
  qt6-base-dev qt6-charts-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core
  zip unzip python3 7zip libarchive-tools desktop-file-utils time
  xvfb xauth xdotool imagemagick qt6-translations-l10n openbox locales
  lintian file
)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The end-to-end tests run the window in English and in German.
wanted=(en_US.UTF-8 de_DE.UTF-8)
absent=()
for l in "${wanted[@]}"; do
  locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || absent+=("$l")
done
if [ ${#absent[@]} -gt 0 ]; then
  for l in "${absent[@]}"; do
    grep -qx "$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
fi

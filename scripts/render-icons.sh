#!/bin/bash
# Renders the PNG sizes of the icon from data/icons/morvalen.svg into
# data/icons/hicolor/SIZExSIZE/apps/morvalen.png (committed; run again after
# changing the drawing). Uses rsvg-convert when present, else ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=data/icons/morvalen.svg
for size in 16 22 24 32 48 64 128 256; do
  out=data/icons/hicolor/${size}x${size}/apps/morvalen.png
  mkdir -p "$(dirname "$out")"
  if command -v rsvg-convert >/dev/null; then
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$out"
  else
    convert-im6.q16 -background none -density 384 "$svg" -resize "${size}x${size}" "PNG32:$out"
  fi
done

#!/usr/bin/env bash
# Renders packaging/icons/korvane.svg into the PNG sizes the package and the window use, and
# packs them into the Windows icon. Run it after changing the SVG and commit the PNGs and the
# icon: the build then needs no SVG renderer, and the bytes in the program and in the package
# are the ones that were looked at.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup librsvg2-bin
out=packaging/icons/png
mkdir -p "$out"
for size in 16 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" packaging/icons/korvane.svg \
        --output "$out/korvane-$size.png"
done
# The Windows icon (korvane.exe and its installer) from the same PNGs.
python3 tools/make_ico.py packaging/icons/korvane.ico "$out"/korvane-{16,32,48,64,128,256}.png
ls -l "$out" packaging/icons/korvane.ico

#!/usr/bin/env bash
# Renders the window icon's drawing (resources/k42.svg) into the PNG sizes the programs load
# (resources/icons/k42-N.png). The PNG files are committed, so building needs no SVG renderer; run this after
# changing the drawing. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" k42.svg --output "icons/k42-$size.png"
done
echo "wrote resources/icons/k42-{16,24,32,48,64,128,256}.png"

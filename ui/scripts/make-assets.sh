#!/usr/bin/env bash
# Draws the splash animation (animated WebP, 512x512, 40 frames of 33 ms, looping) and the header
# logo (PNG) in the primary colour. Needs ImageMagick and img2webp (Debian: imagemagick, webp).
set -euo pipefail
cd "$(dirname "$0")/.."
out=src/assets
primary='#B11995'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Loading mark: a faint ring with a bright quarter arc that turns once per loop. Drawn without
# anti-aliasing so that each frame is a few flat colours and the lossless frames stay small; the
# page shows it at 50 px, and the downscaling smooths the edges.
frames=()
for i in $(seq 0 39); do
  start=$(( i * 9 ))
  end=$(( start + 90 ))
  f="$work/frame-$(printf '%02d' "$i").png"
  convert -size 512x512 xc:none +antialias \
    -fill none -stroke "rgba(177,25,149,0.3)" -strokewidth 40 -draw "circle 256,256 256,76" \
    -stroke "$primary" -strokewidth 40 -draw "arc 76,76 436,436 $start,$end" \
    -define png:color-type=6 "$f"
  frames+=("$f")
done
img2webp -loop 0 -lossless -m 6 -q 100 -d 33 "${frames[@]}" -o "$out/loading.webp" >/dev/null

# Logo: a hexagon outline around a node dot, drawn large and scaled down for smooth edges.
convert -size 512x512 xc:none \
  -fill none -stroke "$primary" -strokewidth 40 \
  -draw "stroke-linejoin round polygon 256,40 443,148 443,364 256,472 69,364 69,148" \
  -fill "$primary" -stroke none -draw "circle 256,256 256,176" \
  -resize 128x128 -strip -define png:compression-level=9 "$out/logo.png"

ls -l "$out/loading.webp" "$out/logo.png"

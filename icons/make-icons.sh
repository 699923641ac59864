#!/usr/bin/env bash
# Draws the application icon (a white node mark on the primary colour) and writes every size the
# program and its packaging use. Needs ImageMagick 6. Run from anywhere; writes beside itself.
set -euo pipefail
cd "$(dirname "$0")"
CONVERT=${CONVERT:-/usr/bin/convert}
PRIMARY='#B11995'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Master at 1024 px: rounded square, a hexagon ring and a centre dot joined to three corners.
"$CONVERT" -size 1024x1024 xc:none \
  -fill "$PRIMARY" -draw 'roundrectangle 32,32 991,991 200,200' \
  -fill none -stroke white -strokewidth 64 \
  -draw 'polygon 512,192 789,352 789,672 512,832 235,672 235,352' \
  -strokewidth 48 -draw 'line 512,512 512,192' -draw 'line 512,512 789,672' -draw 'line 512,512 235,672' \
  -stroke none -fill white -draw 'circle 512,512 512,602' \
  -draw 'circle 512,192 512,256' -draw 'circle 789,672 789,736' -draw 'circle 235,672 235,736' \
  "PNG32:$work/master.png"

size() { "$CONVERT" "$work/master.png" -filter Lanczos -resize "$1x$1" -strip "PNG32:$2"; }

size 32 32x32.png
size 128 128x128.png
size 256 128x128@2x.png
for s in 16 24 32 48 64 128 256 512 1024; do size "$s" "$work/$s.png"; done

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
be32() { printf "\\x$(printf %02x $((($1 >> 24) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $(($1 & 255)))"; }

# icon.ico: six PNG-coded images, 32 first (the default window icon), then 16, 24, 48, 64, 256.
order=(32 16 24 48 64 256)
{
  le16 0; le16 1; le16 ${#order[@]}
  offset=$((6 + 16 * ${#order[@]}))
  for s in "${order[@]}"; do
    bytes=$(stat -c %s "$work/$s.png")
    dim=$((s == 256 ? 0 : s))
    printf "\\x$(printf %02x $dim)\\x$(printf %02x $dim)\\x00\\x00"
    le16 1; le16 32; le32 "$bytes"; le32 "$offset"
    offset=$((offset + bytes))
  done
  for s in "${order[@]}"; do cat "$work/$s.png"; done
} > icon.ico

# icon.icns: PNG entries by their type codes.
entries=(icp4:16 icp5:32 icp6:64 ic07:128 ic08:256 ic09:512 ic10:1024)
total=8
for e in "${entries[@]}"; do total=$((total + 8 + $(stat -c %s "$work/${e#*:}.png"))); done
{
  printf 'icns'; be32 "$total"
  for e in "${entries[@]}"; do
    f="$work/${e#*:}.png"
    printf '%s' "${e%%:*}"; be32 $((8 + $(stat -c %s "$f"))); cat "$f"
  done
} > icon.icns
echo "icons written to $(pwd)"

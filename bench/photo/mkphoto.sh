#!/usr/bin/env bash
# Makes the real photograph the speed comparisons run on: a 1920 x 1080 picture of nine photos
# that Debian's python3-skimage ships as sample data (two motorcycles, a cup of coffee, a rocket,
# an astronaut, a cat, grass, gravel and a brick wall), each scaled by 0.86 to 1.42 into a
# 640 x 360 tile, so the picture keeps a camera's noise and detail rather than a drawn pattern's
# flat areas and repeats.
#   bench/photo/mkphoto.sh [OUT.ppm]     (default build/bench-photo/photo-1080p.ppm)
# The package is only downloaded and unpacked into a temporary folder, not installed. The
# benchmarks read the picture named by ORVANTA_BENCH_PHOTO (a binary PPM).
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-build/bench-photo/photo-1080p.ppm}
mkdir -p "$(dirname "$out")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && apt-get download -qq python3-skimage >/dev/null 2>&1) || {
  echo "mkphoto.sh: apt-get download python3-skimage failed (run apt-get update?)" >&2
  exit 1
}
dpkg -x "$tmp"/python3-skimage_*.deb "$tmp/x"
data=$(dirname "$(find "$tmp/x" -name coffee.png | head -1)")
tiles=()
for f in motorcycle_left.png coffee.png rocket.jpg astronaut.png chelsea.png motorcycle_right.png grass.png \
  gravel.png brick.png; do
  convert "$data/$f" -colorspace sRGB -type TrueColor -resize '640x360^' -gravity center -extent 640x360 "$tmp/tile-$f.ppm"
  tiles+=("$tmp/tile-$f.ppm")
done
convert \( "${tiles[0]}" "${tiles[1]}" "${tiles[2]}" +append \) \( "${tiles[3]}" "${tiles[4]}" "${tiles[5]}" +append \) \
  \( "${tiles[6]}" "${tiles[7]}" "${tiles[8]}" +append \) -append -depth 8 "ppm:$out"
echo "$out"

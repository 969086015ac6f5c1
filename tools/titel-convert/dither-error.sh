#!/usr/bin/env bash
# How close each dither of titel-convert comes to a picture, beside
# ImageMagick's ordered dither and error diffusion to the same 16 colours:
# the picture and each result are taken to linear light, blurred (a
# Gaussian of sigma 1.5 pixels, about what the eye sees of a pattern from a
# little way off) and compared; the number is the root mean square error,
# 0 (the same) to 1.  Lower is better.
#
#   tools/titel-convert/dither-error.sh TITEL_CONVERT [PICTURE...]
#
# Without pictures it makes two of 320x200: a smooth photo-like picture (a
# plasma fractal) and a grey ramp.  Needs ImageMagick (convert, compare).
set -euo pipefail
convert_tool=${1:?usage: dither-error.sh TITEL_CONVERT [PICTURE...]}
shift
command -v convert >/dev/null && command -v compare >/dev/null ||
  { echo "dither-error.sh needs ImageMagick (convert and compare)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/dither-error.XXXXXX")
trap 'rm -rf "$work"' EXIT

pictures=("$@")
if [ ${#pictures[@]} -eq 0 ]; then
  convert -seed 11 -size 320x200 plasma:blue-orange -blur 0x2 "$work/plasma.png"
  convert -size 200x320 gradient:black-white -rotate 90 -colorspace sRGB "$work/ramp.png"
  pictures=("$work/plasma.png" "$work/ramp.png")
fi

# The title colours (index 6 is light red, as 12).
palette=(000000 0000AA 00AA00 00AAAA AA0000 AA00AA FF5555 AAAAAA
  555555 5555FF 55FF55 55FFFF FF5555 FF55FF FFFF55 FFFFFF)
args=()
for c in "${palette[@]}"; do args+=("xc:#$c"); done
convert -size 1x1 "${args[@]}" +append "$work/palette.png"

# error PICTURE RESULT: the blurred linear-light RMSE of RESULT against PICTURE.
error() {
  for f in "$1" "$2"; do
    convert "$f" -alpha off -colorspace RGB -gaussian-blur 0x1.5 "$f.linear.miff"
  done
  { compare -metric RMSE "$1.linear.miff" "$2.linear.miff" null: 2>&1 || true; } | sed -E 's/.*\((.*)\).*/\1/'
}

printf '%-16s %10s %10s %10s %12s %12s %10s\n' picture ours-none ours-ordered ours-diffusion \
  im-o8x8 im-o8x8,4 im-floyd
for picture in "${pictures[@]}"; do
  name=$(basename "$picture")
  src="$work/$name.src.png"
  convert "$picture" -alpha off -resize '320x200>' "$src"
  size=$(identify -format '%wx%h' "$src")
  row=()
  for mode in none ordered diffusion; do
    "$convert_tool" --dither "$mode" "$src" "$work/t.dat" 2>/dev/null
    "$convert_tool" "$work/t.dat" "$work/shown.png"
    convert "$work/shown.png" -crop "$size+0+0" +repage "$work/ours-$mode.png"
    row+=("$(error "$src" "$work/ours-$mode.png")")
  done
  convert "$src" -ordered-dither o8x8 +dither -remap "$work/palette.png" "$work/im-o8.png"
  convert "$src" -ordered-dither o8x8,4 +dither -remap "$work/palette.png" "$work/im-o8-4.png"
  convert "$src" -dither FloydSteinberg -remap "$work/palette.png" "$work/im-fs.png"
  for f in im-o8 im-o8-4 im-fs; do row+=("$(error "$src" "$work/$f.png")"); done
  printf '%-16s %10.4f %10.4f %10.4f %12.4f %12.4f %10.4f\n' "$name" "${row[@]}"
done

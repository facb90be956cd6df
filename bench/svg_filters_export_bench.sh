#!/bin/sh
# An SVG of many filtered objects on a print-size page (12505 x 8666, COUNT groups each under
# one of 60 filters: blurs, drop shadows, colour matrices, turbulence displacing the shape)
# exported to SVG: `quoril --export OUT.svg IN.svg` (each filtered object becomes a layer of
# pixels, written as an embedded PNG), its seconds and peak memory, against the same
# document exported to PNG by the same program, the program before a change on the same work
# (QUORIL_BEFORE names its binary; its SVG must be ours byte for byte) and Inkscape's own
# SVG export where Inkscape is installed (skipped without). All in one run, on the cores this
# script is given.
#
# Figures of one run (8 cores of the shared machine, 300 groups): ours 13.6 s and 329 MB;
# before 251.8 s and 789 MB (each filtered layer composited over the whole page, then cropped),
# the same bytes.
#
#   [QUORIL_BEFORE=old/quoril] sh bench/svg_filters_export_bench.sh build/quoril [COUNT]
set -eu
quoril="$1"
count="${2:-300}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
unset DISPLAY WAYLAND_DISPLAY

awk -v count="$count" 'BEGIN {
  W = 12505; H = 8666; srand(3)
  printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\"><defs>\n", W, H, W, H
  for (i = 0; i < 60; i++) {
    k = i % 4
    if (k == 0) printf "<filter id=\"f%d\"><feGaussianBlur stdDeviation=\"%d\"/></filter>\n", i, 2 + i % 9
    else if (k == 1) printf "<filter id=\"f%d\"><feOffset dx=\"6\" dy=\"6\" in=\"SourceAlpha\" result=\"o\"/><feGaussianBlur in=\"o\" stdDeviation=\"5\" result=\"b\"/><feMerge><feMergeNode in=\"b\"/><feMergeNode in=\"SourceGraphic\"/></feMerge></filter>\n", i
    else if (k == 2) printf "<filter id=\"f%d\"><feColorMatrix type=\"saturate\" values=\"0.%d\"/></filter>\n", i, i % 9
    else printf "<filter id=\"f%d\"><feTurbulence baseFrequency=\"0.0%d\" numOctaves=\"2\" result=\"t\"/><feDisplacementMap in=\"SourceGraphic\" in2=\"t\" scale=\"20\"/></filter>\n", i, 1 + i % 8
  }
  print "</defs>"
  for (j = 0; j < count; j++) {
    x = int(rand() * (W - 800)); y = int(rand() * (H - 600))
    printf "<g filter=\"url(#f%d)\"><rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%06x\"/><text x=\"%d\" y=\"%d\" font-size=\"60\">Filter %d</text></g>\n", j % 60, x, y, 100 + int(rand() * 600), 100 + int(rand() * 400), int(rand() * 16777215), x + 20, y + 80, j
  }
  print "</svg>"
}' > "$dir/filters.svg"

# Seconds and peak MB of a command, its output thrown away: "S MB".
measure() { /usr/bin/time -f "%e %M" "$@" 2>&1 > /dev/null | tail -n 1 | awk '{ printf "%.2f %.0f", $1, $2 / 1024 }'; }

ours=$(measure "$quoril" --export "$dir/ours.svg" "$dir/filters.svg")
echo "ours SVG to SVG: ${ours% *} s, ${ours#* } MB, $(stat -c %s "$dir/ours.svg") bytes"
png=$(measure "$quoril" --export "$dir/ours.png" "$dir/filters.svg")
echo "ours SVG to PNG: ${png% *} s, ${png#* } MB"
echo "ours SVG over PNG: $(echo "${ours% *} ${png% *}" | awk '{ printf "%.2f", $1 / $2 }')x the time"
if [ -n "${QUORIL_BEFORE:-}" ]; then
  before=$(measure "$QUORIL_BEFORE" --export "$dir/before.svg" "$dir/filters.svg")
  echo "before SVG to SVG: ${before% *} s, ${before#* } MB"
  cmp -s "$dir/ours.svg" "$dir/before.svg" && echo "same bytes as before" || { echo "the SVG differs from before's"; exit 1; }
else
  echo "before: skipped (QUORIL_BEFORE names no earlier binary)"
fi
if command -v inkscape > /dev/null 2>&1; then
  peer=$(measure inkscape "$dir/filters.svg" --export-plain-svg --export-filename="$dir/inkscape.svg")
  echo "inkscape SVG to SVG: ${peer% *} s, ${peer#* } MB"
else
  echo "inkscape: skipped (not installed)"
fi

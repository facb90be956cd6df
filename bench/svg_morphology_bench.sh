#!/bin/sh
# Erode and dilate an SVG's shapes by radii from 2 to 200 pixels: a 3000 x 2000 page of
# COUNT shapes, each under feMorphology of one radius, exported to PNG by
# `quoril --export OUT.png IN.svg`, one export per radius, its seconds, against the program
# before a change on the same work (QUORIL_BEFORE names its binary; where it drew every shape's
# effect its PNG must be ours byte for byte, and where its work limit left shapes without the
# effect the count is given) and rsvg-convert where it is installed (skipped without). The PNG
# is checked to be the page's size before a figure is given. All in one run, on the cores this
# script is given.
#
#   [QUORIL_BEFORE=old/quoril] sh bench/svg_morphology_bench.sh build/quoril [COUNT]
set -eu
quoril="$1"
count="${2:-40}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
unset DISPLAY WAYLAND_DISPLAY

# Seconds of a command, its output kept in $dir/said.
seconds() { /usr/bin/time -o "$dir/time" -f "%e" "$@" > "$dir/said" 2>&1; cat "$dir/time"; }
# The shapes the work limit left without their effect, from the import's note.
left_out() { sed -n 's/^ *\([0-9]*\) filtered or masked elements passed.*/\1/p' "$dir/said" | head -n 1; }

for radius in 2 20 200; do
  awk -v count="$count" -v r="$radius" 'BEGIN {
    W = 3000; H = 2000; srand(5)
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">\n", W, H
    printf "<filter id=\"e\"><feMorphology radius=\"%d\"/></filter>\n", r
    printf "<filter id=\"d\" x=\"-2\" y=\"-2\" width=\"5\" height=\"5\"><feMorphology operator=\"dilate\" radius=\"%d\"/></filter>\n", r
    for (j = 0; j < count; j++)
      printf "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%06x\" filter=\"url(#%s)\"/>\n", int(rand() * (W - 500)), int(rand() * (H - 500)), 100 + int(rand() * 400), 100 + int(rand() * 400), int(rand() * 16777215), j % 2 ? "e" : "d"
    print "</svg>"
  }' > "$dir/m$radius.svg"
  ours=$(seconds "$quoril" --export "$dir/ours$radius.png" "$dir/m$radius.svg")
  ours_left=$(left_out)
  size=$(python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(24); print(*struct.unpack('>II', d[16:24]))" "$dir/ours$radius.png")
  [ "$size" = "3000 2000" ] || { echo "radius $radius: the PNG is $size, not 3000 x 2000"; exit 1; }
  line="radius $radius: ours ${ours} s${ours_left:+ ($ours_left shapes left without the effect)}"
  if [ -n "${QUORIL_BEFORE:-}" ]; then
    before=$(seconds "$QUORIL_BEFORE" --export "$dir/before$radius.png" "$dir/m$radius.svg")
    before_left=$(left_out)
    if [ -n "$before_left$ours_left" ]; then
      line="$line, before ${before} s (${before_left:-0} shapes left without the effect)"
    else
      cmp -s "$dir/ours$radius.png" "$dir/before$radius.png" || { echo "radius $radius: the PNG differs from before's"; exit 1; }
      line="$line, before ${before} s (same pixels)"
    fi
  fi
  if command -v rsvg-convert > /dev/null 2>&1; then
    peer=$(seconds rsvg-convert -o "$dir/rsvg$radius.png" "$dir/m$radius.svg")
    line="$line, rsvg-convert ${peer} s"
  fi
  echo "$line"
done

#!/bin/sh
# What a stroke whose samples outrun the stamp worker costs the running program at its peak:
# the real window on a private virtual display opens an EDGE x EDGE painting of one layer, its
# peak resident memory (VmHWM) is reset once the canvas is shown, a long diagonal across the
# canvas is sent with the pointer all at once (one xdotool call, no pause between the moves),
# and once it has landed the peak and the settled memory are read against what was resident
# before it and against the canvas's pixel bytes (one RGBA8 copy of the canvas). SHOT=file
# keeps a screenshot of the landed stroke.
#
# 2 Jan, 8192^2, software GL, main's build and this one in one run (brush 30 presses of "]"):
# the Round brush 419 px, +188 MB peak either way (its patches never piled past the budget
# here: the rest is the stroke's rows on the worker's and the window's zero-page buffers and
# its tiles); the Ink Pen's G-Pen (159 px, its end drawn again and sent as the stroke's whole
# box) +587 MB (2.24x the pixels) -> +162 MB (0.62x): the box in bands within the 32 MiB
# budget, and its zeros no longer written over the window's copy. Screenshots of the landed
# strokes the same pixel for pixel.
#
# 2 Jan, later, 8192^2, software GL, main's build and this one in one run on the same cores:
# the stamp worker's coverage and colour and the window's copy of the stroke in 32-pixel tiles
# (in rows each row the stroke crossed kept a page or two of each): the Round brush at 419 px
# +190-192 MB (0.73x the pixels) -> +116 MB (0.44x); at its own size (BRUSH_UP=0) +78 MB
# (0.30x) -> +42 MB (0.16x), which is what the landed stroke keeps (the layer's tiles, its undo
# step): the stroke's own state no longer adds to it. Landed and held screenshots the same
# pixel for pixel as main's (the big brush's end follows the samples' timing from run to run,
# alike in both builds).
#
# With TOOL="x y" that tool strip button is chosen first: "21 131", the Ink Pen, whose preset
# smooths the stroke at its end and sends it again whole.
#
#   sh bench/fast_stroke_memory_window_bench.sh build/quoril build/tools/quoril-probe [EDGE]
set -eu
quoril="$1"
probe="$2"
edge="${3:-8192}"
. "$(dirname "$0")/window_memory_common.sh"
settle
# shellcheck disable=SC2086
[ -n "${TOOL:-}" ] && xdotool mousemove --window "$window" $TOOL click 1
# A larger brush (BRUSH_UP presses of "]", 30 by default): each sample's patch is its dabs' box.
xdotool mousemove --window "$window" 700 400
for _ in $(seq 1 "${BRUSH_UP:-30}"); do xdotool key --window "$window" bracketright; done
settle
before=$(rss_kb)
# The peak from here on (the open's is not the stroke's).
echo 5 > "/proc/$app/clear_refs"
cmd="mousemove --window $window 390 140 sleep 0.5 mousedown 1 sleep 0.1"
for i in $(seq 1 150); do cmd="$cmd mousemove --window $window $((390 + i * 3)) $((140 + i * 3))"; done
# shellcheck disable=SC2086
xdotool $cmd mouseup 1
settle
after=$(rss_kb)
[ -n "${SHOT:-}" ] && import -window root "$SHOT"
peak=$(peak_kb)
awk -v b="$before" -v a="$after" -v m="$peak" -v p="$pixels" 'BEGIN {
  printf "canvas %d MB of pixels\nresident before the stroke %.0f MB, after it %.0f MB (+%.0f)\npeak through the stroke %.0f MB: +%.0f MB over before, %.3fx the pixels\n",
    p / 1e6, b / 1000, a / 1000, (a - b) / 1000, m / 1000, (m - b) / 1000, (m - b) * 1024 / p }'


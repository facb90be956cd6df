#!/bin/sh
# What choosing Smudge (or Blur) and smudging a stroke costs the running program on a large
# canvas, GPU side and tiles included: the real window on a private virtual display opens an
# EDGE x EDGE painting of one layer, a brush stroke is drawn for the smudge to work on, the
# resident memory is read once it has settled, Smudge is chosen from the tool strip (read
# again), a stroke is smudged across the line with the pointer (xdotool; a screenshot while
# the button is held and one after the release), and the memory is read once it has settled.
# Prints the three readings against the canvas's pixel bytes (one RGBA8 copy of the canvas)
# and the window's peak resident memory (VmHWM) from the open through the smudge: the goal is
# at or under twice the pixels. With SHOTS=dir the two screenshots are kept there as
# held.png and landed.png, to compare one build's with another's. ALL_LAYERS and WAIT: below.
#
#   sh bench/smudge_memory_window_bench.sh build/quoril build/tools/quoril-probe [EDGE] [TOOL]
# TOOL is the tool strip button's window point, "x y" (Smudge's by default).
#
# 2 Jan, software GL, main's build and this one in one run: 16384^2, the smudge stroke
# +6554 MB (6.25x the pixels: canvas-sized stroke and coverage textures, stroke buffers and
# working copies) -> +49 MB (0.047x), the peak 8242 MB (7.86x) -> 1738 MB (1.66x); 8192^2
# +1381 -> +31 MB, peak 2296 -> 686 MB. At 600^2 (100 % zoom) the held and landed screenshots
# of both builds are the same pixel for pixel (and held and landed differ only by the cursor);
# at 16384^2 with VIEW at 100 % the landed canvas is the same pixel for pixel, and held 3 s
# into the stroke this build shows the smear where main's showed nothing of it yet.
#
# 2 Jan, later, ALL_LAYERS=1 (Smudge picking up from every layer), software GL, main's build
# and this one in one run on the same cores: the composite kept copy on write instead of
# copied whole at the press: 16384^2 (WAIT=60) peak 2783 MB (2.65x the pixels) -> 1734 MB
# (1.65x); 8192^2 981 MB (3.74x) -> 720 MB (2.75x, the window's own base counting for more
# there). At 600^2 the held and landed screenshots of both builds are the same pixel for pixel.
set -eu
quoril="$1"
probe="$2"
edge="${3:-16384}"
button="${4:-21 299}"
needs=import
. "$(dirname "$0")/window_memory_common.sh"
settle
# With VIEW="x y" that window point is clicked first ("666 780", the status bar's 100 %, shows
# the strokes pixel for pixel on any canvas).
# shellcheck disable=SC2086
[ -n "${VIEW:-}" ] && { xdotool mousemove --window "$window" $VIEW click 1; settle; }
# The line the smudge works on: a brush stroke across the middle.
cmd="mousemove --window $window 600 420 mousedown 1"
for i in $(seq 1 30); do cmd="$cmd mousemove --window $window $((600 + i * 10)) 420 sleep 0.02"; done
# shellcheck disable=SC2086
xdotool $cmd mouseup 1
settle
before=$(rss_kb)
# shellcheck disable=SC2086
xdotool mousemove --window "$window" $button click 1
# With ALL_LAYERS=1 Smudge's "Sample all layers" is ticked (the tool bar's More, its box).
if [ -n "${ALL_LAYERS:-}" ]; then
  sleep 1
  xdotool mousemove --window "$window" 1250 47 click 1
  sleep 1
  xdotool mousemove --window "$window" 1024 160 click 1
  sleep 0.5
  xdotool key --window "$window" Escape
fi
settle
chosen=$(rss_kb)
cmd="mousemove --window $window 750 360 mousedown 1"
for i in $(seq 1 30); do cmd="$cmd mousemove --window $window 750 $((360 + i * 4)) sleep 0.03"; done
# shellcheck disable=SC2086
xdotool $cmd
sleep 3
[ -n "${SHOTS:-}" ] && import -window root "$SHOTS/held.png"
xdotool mouseup 1
# WAIT=seconds before the memory is read: on 16384^2 with ALL_LAYERS the stroke's first frame
# composites every tile still waiting, tens of seconds on a software renderer during which the
# resident size holds still (60 is enough here).
[ -n "${WAIT:-}" ] && sleep "$WAIT"
settle
after=$(rss_kb)
[ -n "${SHOTS:-}" ] && import -window root "$SHOTS/landed.png"
peak=$(peak_kb)
awk -v b="$before" -v c="$chosen" -v a="$after" -v m="$peak" -v p="$pixels" 'BEGIN {
  printf "canvas %d MB of pixels\nresident with the line %.0f MB, the tool chosen %.0f MB (+%.0f), after its stroke %.0f MB (+%.0f, %.3fx the pixels)\npeak resident through it all %.0f MB (%.2fx the pixels)\n",
    p / 1e6, b / 1000, c / 1000, (c - b) / 1000, a / 1000, (a - c) / 1000, (a - c) * 1024 / p, m / 1000, m * 1024 / p }'

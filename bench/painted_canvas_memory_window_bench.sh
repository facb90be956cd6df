#!/bin/sh
# What a painted canvas costs the running program, as an artist opens, paints and saves it:
# the real window on a private virtual display opens an EDGE x EDGE painting of one layer of
# opaque grain (which does not compress: its tiles are as large as its pixels), and once its
# memory has settled a short stroke is drawn with the pointer (xdotool) and the document saved
# in place (Ctrl+S), then the view set to 100 % and panned. The peak resident memory (VmHWM)
# through the open, from the stroke's start through its landing, on through the save and through
# the pan, is read against the canvas's pixel bytes (one RGBA8 copy) beyond what
# the program holds with a 64 x 64 painting open (its own base: toolkit, GL library, fonts).
# Exports are export_memory_window_bench.sh's.
#
# 2 Jan, software GL, main's build and this one on the same six cores; this: the tiles no frame
# composited in the last two give their GPU slots back (every tile the composite had read stayed
# in the slot pages, a second copy of the painting). Beyond the program's base (274 MB):
#   EDGE    opened         the stroke     the stroke and Ctrl+S
#   4096    3.35 -> 2.84x  3.91 -> 3.34x  3.99 -> 3.34x
#   8192    3.38 -> 2.45x  3.56 -> 2.64x  3.56 -> 2.64x
#   16384   2.82 -> 2.36x  2.90 -> 2.44x  2.90 -> 2.44x
# The save adds nothing over the stroke; the stroke adds its own slot pages (16 MB each).
# The composite (RGBA8 with its levels, 1.33x) beside the tiles' blobs (1x) is what stays
# over 2x.
#
# 2 Jan, main's build and this one on the same seven cores, software GL; this: the full-size
# composite held only around a view that shows it (at fit the view reads the half-size chain
# below it, 0.33x the pixels) and a stroke's tiles on pages of 4 MB, not 16. Beyond the base:
#   EDGE    opened              the stroke          the stroke and Ctrl+S  at 100 % and panned
#   4096    2.97 -> 1.82-1.85x  3.24 -> 1.91-1.95x  3.24 -> 1.91-1.95x     3.24 -> 2.26-2.28x
#   8192    2.42 -> 1.50x       2.55 -> 1.55x       2.58 -> 1.58x          2.58 -> 1.63x
#   16384   2.36 -> 1.37x       2.38 -> 1.38x       2.39 -> 1.40x          2.39 -> 1.41x
# At 100 % the view's tiles, one around them and two more each way (so a pan or a small zoom
# does not make the window again) are held at full size: about 24 MB, 0.35x of a 4096^2 canvas.
#
# 2 Jan, main's build and this one on the same seven cores, software GL; this: a quiet second
# after work lets the tiles no frame reads go from the GPU slots, and the allocator's fixed
# thresholds have each worker's arena give back what it frees. Beyond the base:
#   EDGE    opened         the stroke     the stroke and Ctrl+S  at 100 % and panned
#   4096    1.84 -> 1.83x  1.94 -> 1.75x  1.94 -> 1.75x          2.26 -> 1.98x
#   8192    1.50 -> 1.47x  1.55 -> 1.53x  1.58 -> 1.53x          1.63 -> 1.53x
# The open's own peak is the same: the tiles read, the chain made and the last frames' slots.
#
#   sh bench/painted_canvas_memory_window_bench.sh build/quoril build/tools/quoril-probe [EDGE]
set -eu
quoril="$1"
probe="$2"
edge="${3:-8192}"

base_kb=$(
  edge=64
  . "$(dirname "$0")/window_memory_common.sh"
  settle
  peak_kb
)

noise=7
. "$(dirname "$0")/window_memory_common.sh"
settle
opened_kb=$(peak_kb)
echo 5 > "/proc/$app/clear_refs"  # the peak from here on
cmd="mousemove --window $window 700 400 mousedown 1"
for i in $(seq 1 30); do cmd="$cmd mousemove --window $window $((700 - i * 8)) $((400 + i * 6)) sleep 0.02"; done
# shellcheck disable=SC2086
xdotool $cmd mouseup 1
settle
stroke_kb=$(peak_kb)
save_in_place 600
settle
saved_kb=$(peak_kb)
# At 100 % (Ctrl+1), then panned twice with Space held and the pointer dragged up and to the
# left: the full-size pixels the view shows come in as it moves.
xdotool windowfocus "$window" 2> /dev/null || true
xdotool mousemove --window "$window" 700 400 key ctrl+1
settle
for _ in 1 2; do
  cmd="mousemove --window $window 1000 700 keydown space mousedown 1"
  for i in $(seq 1 30); do cmd="$cmd mousemove --window $window $((1000 - i * 20)) $((700 - i * 15)) sleep 0.03"; done
  # shellcheck disable=SC2086
  xdotool $cmd mouseup 1 keyup space
  settle
done
awk -v p="$pixels" -v b="$base_kb" -v o="$opened_kb" -v t="$stroke_kb" -v s="$saved_kb" -v z="$(peak_kb)" 'BEGIN {
  printf "canvas %d MB of pixels; the program with a 64 x 64 painting %.0f MB\n", p / 1e6, b / 1000
  printf "opened: peak %.0f MB, %.2fx the pixels beyond the base\n", o / 1000, (o - b) * 1024 / p
  printf "the stroke: peak %.0f MB, %.2fx\n", t / 1000, (t - b) * 1024 / p
  printf "the stroke and Ctrl+S: peak %.0f MB, %.2fx the pixels beyond the base\n", s / 1000, (s - b) * 1024 / p
  printf "then at 100%% and panned: peak %.0f MB, %.2fx the pixels beyond the base\n", z / 1000, (z - b) * 1024 / p }'

#!/bin/sh
# What one brush stroke costs the running program on a large canvas, GPU side and tiles
# included: the real window on a private virtual display opens an EDGE x EDGE painting of one
# layer, its resident memory is read once the canvas is shown, a stroke is drawn across a
# corner with the pointer (xdotool), and the memory is read again once it has settled.
# Prints both, their difference, and the difference against the canvas's pixel bytes (one
# RGBA8 copy of the canvas: what the stroke must stay far below).
#
# before: the former stroke_memory bench measured the paint engine's CPU side alone
# (0.08 MB), where the window gained gigabytes. On this machine (software OpenGL, 8192^2) a
# first stroke costs about one canvas of pixels (284 MB, 1.08x): the canvas-sized stroke
# texture, which the GL library keeps in the process's memory.
#
# Then the document is saved (Ctrl+S, in place) with the stroke in it, and the window's peak
# resident memory (VmHWM) before and through the save is printed against the pixels too: what
# a save adds on top of a painted canvas.
# 16384^2, both builds on the same six cores in one run: the stroke 1055 MB (1.01x) either
# way; the peak through the save 2846 MB (2.71x) while every composite band made a filter
# layer's windows, 2729 MB (2.60x) without them, of which the stroke texture is 1x.
# 1 Jan, 16384^2, main's build and this one in one run (software GL, load 5-13): the brush
# stroke kept in the tiles it touches (slots of 16 MB atlas pages) instead of a canvas-sized
# texture: the stroke 1058 -> 31 MB (1.009x -> 0.029x the pixels), the peak through the save
# 2741 MB (2.61x) -> 1740 MB (1.66x).
#
#   sh bench/stroke_memory_window_bench.sh build/quoril build/tools/quoril-probe [EDGE]
set -eu
quoril="$1"
probe="$2"
edge="${3:-16384}"
. "$(dirname "$0")/window_memory_common.sh"
settle
before=$(rss_kb)
cmd="mousemove --window $window 700 400 mousedown 1"
for i in $(seq 1 30); do cmd="$cmd mousemove --window $window $((700 - i * 8)) $((400 + i * 6)) sleep 0.02"; done
# shellcheck disable=SC2086
xdotool $cmd mouseup 1
settle
after=$(rss_kb)
awk -v b="$before" -v a="$after" -v p="$pixels" 'BEGIN {
  printf "canvas %d MB of pixels\nresident before the stroke %.0f MB, after %.0f MB\nthe stroke: %.0f MB, %.3fx the canvas pixels\n",
    p / 1e6, b / 1000, a / 1000, (a - b) / 1000, (a - b) * 1024 / p }'
peak_before=$(peak_kb)
save_in_place 240
settle
peak_after=$(peak_kb)
awk -v b="$peak_before" -v a="$peak_after" -v p="$pixels" 'BEGIN {
  printf "peak resident before the save %.0f MB (%.2fx the pixels), through it %.0f MB (%.2fx)\n",
    b / 1000, b * 1024 / p, a / 1000, a * 1024 / p }'

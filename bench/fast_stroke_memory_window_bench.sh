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
# With TOOL="x y" that tool strip button is chosen first: "21 131", the Ink Pen, whose preset
# smooths the stroke at its end and sends it again whole.
#
#   sh bench/fast_stroke_memory_window_bench.sh build/quoril build/tools/quoril-probe [EDGE]
set -eu
quoril="$1"
probe="$2"
edge="${3:-8192}"
for tool in Xvfb xdotool; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
dir=$(mktemp -d)
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
display=":$((150 + $$ % 50))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
cleanup() {
  [ "$app" -gt 0 ] && { kill "$app" 2> /dev/null || true; wait "$app" 2> /dev/null || true; }
  kill "$xvfb" 2> /dev/null || true
  rm -rf "$dir"
}
app=0
trap cleanup EXIT
export DISPLAY="$display"
sleep 1

"$probe" save-new "$edge" "$edge" 1 "$dir/big.quoril" > /dev/null
pixels=$((edge * edge * 4))
"$quoril" "$dir/big.quoril" > "$dir/log" 2>&1 &
app=$!
window=""
for _ in $(seq 1 120); do
  window=$(xdotool search --onlyvisible --pid "$app" 2> /dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || { echo "the window never appeared"; cat "$dir/log"; exit 1; }
rss_kb() { awk '/VmRSS/ { print $2 }' "/proc/$app/status"; }
peak_kb() { awk '/VmHWM/ { print $2 }' "/proc/$app/status"; }
settle() {
  last=0
  for _ in $(seq 1 90); do
    now=$(rss_kb)
    [ "$now" = "$last" ] && break
    last=$now
    sleep 2
  done
}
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


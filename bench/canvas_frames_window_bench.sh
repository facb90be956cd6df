#!/bin/sh
# The longest stretch the real window stops answering on large canvases: the program on a
# private virtual display with the software GL renderer (llvmpipe), this build and a baseline
# in turn, RUNS times, on the same cores. A helper (bench/window/canvas_frames.cpp) starts the
# program, steps the pointer between two menu titles every 20 ms so a window that answers
# draws again and again, and reports for each step the longest gap between two drawings seen
# by the Damage extension: the longest time the main thread was away from its event wait.
#
# Rows (milliseconds, the longest of the runs and the middle one):
#   reopen 16384^2      a saved 16384^2 canvas opened (its whole composite filled in)
#   stroke 16384^2 1/2  the first two strokes on it, zoomed to fit
#   open two            a 10-layer 4096^2 document and an 8000^2 one opened together
#   tab to 10 layers    a click on the first tab (its canvas composited again)
#   hide a layer        the top layer's eye clicked (every tile composited again)
#   tab to 8000^2       a click on the second tab
#   open 30-layer PSD   a 30-layer 4096^2 PSD opened
#
# 1 Jan, 15 cores shared with seven other sessions (load 17-23), both builds on cores 0-7,
# 2 runs (the second figure is the lower run); baseline: the composite's tiles a frame set by
# a budget learned from the time the calls recording them took; this: each batch of tiles
# waited for, so the renderer's own work counts, none started that would end past 35 ms,
# the tiles the view shows first:
#   longest gap (ms)         baseline max/min       this max/min
#   reopen 16384^2               158 /     86       111 /     83
#   stroke 16384^2 1             135 /     60        89 /     56
#   stroke 16384^2 2             120 /    101       212 /     98
#   open two                     180 /    141       155 /    135
#   tab to 10 layers             242 /     82        88 /     87
#   hide a layer                 107 /     65        56 /     44
#   tab to 8000^2                104 /     32        25 /     23
#   open 30-layer PSD            423 /    188       268 /    233
# On this machine the baseline's stretches were tenths of a second, not the seconds seen on
# a machine with fewer cores for the renderer. Timed inside the frame (30-layer PSD): the
# composite 45-78 ms a frame with a 40 ms slice before no batch could overrun it, the present
# of the canvas 25-45 ms, and the longest frame of the open 253 ms in the interface run.
#
#   sh bench/canvas_frames_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
set -eu
new="$1"
old="$2"
runs="${3:-1}"
cores="${4:-0-7}"
for tool in Xvfb xdotool c++ taskset; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
probe="$(dirname "$new")/tools/quoril-probe"
[ -x "$probe" ] || { echo "skipped: needs $probe"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
display=":$((150 + $$ % 100))"
xvfb=0
cleanup() {
  kill "$xvfb" 2> /dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
c++ -O2 -std=c++20 -o "$dir/canvas_frames" "$here/window/canvas_frames.cpp" -lX11 -lXdamage -lXtst -lpthread ||
  { echo "skipped: the X11, Damage and XTest headers are needed"; exit 77; }
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1
sleep 1

echo "making the documents"
(
  export HOME="$dir/make" XDG_CONFIG_HOME="$dir/make/config"
  unset DISPLAY
  "$probe" save-new 16384 16384 1 "$dir/big.quoril" > /dev/null
  "$probe" save-new 4096 4096 10 "$dir/layers10.quoril" --noise 5 > /dev/null
  "$probe" save-new 8000 8000 1 "$dir/d8000.quoril" --noise 3 > /dev/null
  "$probe" save-new 4096 4096 30 "$dir/layers30.quoril" --noise 9 > /dev/null
  "$new" --export "$dir/layers30.psd" "$dir/layers30.quoril" > /dev/null
  rm -f "$dir/layers30.quoril"
)

# The window is 1280 x 800 at the display's top left: the tabs, the top layer's eye and a
# stroke across the fitted canvas, in window points.
tab1='@xdotool mousemove --window $WIN 12 78 click 1'
tab2='@xdotool mousemove --window $WIN 64 78 click 1'
eye='@xdotool mousemove --window $WIN 996 243 click 1'
stroke() {
  printf '@xdotool mousemove --window $WIN %s 400 mousedown 1' "$1"
  for i in 1 2 3 4 5 6 7 8 9 10; do printf ' mousemove --window $WIN %s %s sleep 0.03' $(($1 + i * 20)) $((400 + i * 12)); done
  printf ' mouseup 1'
}

# One start with the steps (the program and its files after "--"): its rows appended to
# $dir/NAME.rows.
watch() {
  name="$1"
  shift
  rm -rf "$dir/home"
  mkdir -p "$dir/home/config"
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$dir/canvas_frames" "$@" |
    grep -v "^first picture" >> "$dir/$name.rows" || true
}
for run in $(seq "$runs"); do
  for build in new old; do
    eval "program=\$$build"
    watch "$build" 25 "stroke 16384^2 1" 6 "$(stroke 600)" "stroke 16384^2 2" 6 "$(stroke 700)" -- \
      "$program" "$dir/big.quoril"
    sed -i "s/^open   */reopen 16384^2 /" "$dir/$build.rows"
    watch "$build" 25 "tab to 10 layers" 10 "$tab1" "hide a layer" 10 "$eye" "tab to 8000^2" 10 "$tab2" -- \
      "$program" "$dir/layers10.quoril" "$dir/d8000.quoril"
    sed -i "s/^open   */open two /" "$dir/$build.rows"
    watch "$build" 30 -- "$program" "$dir/layers30.psd"
    sed -i "s/^open   */open 30-layer PSD /" "$dir/$build.rows"
  done
done

# Longest and median of each row's longest gaps, both builds side by side.
printf '%-22s %18s %18s\n' "longest gap (ms)" "baseline max/mid" "this max/mid"
awk '
  { name = $1; for (i = 2; i < NF - 1; ++i) name = name " " $i; gap = $(NF - 1) }
  FILENAME ~ /old.rows$/ { o[name] = o[name] " " gap; if (!(name in seen)) { seen[name] = 1; order[++n] = name } }
  FILENAME ~ /new.rows$/ { w[name] = w[name] " " gap }
  function stat(list,   a, k, i, j, t, max) {
    k = split(list, a, " ")
    for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return sprintf("%6d / %6d", a[k], a[int((k + 1) / 2)])
  }
  END { for (i = 1; i <= n; ++i) printf "%-22s %18s %18s\n", order[i], stat(o[order[i]]), stat(w[order[i]]) }
' "$dir/old.rows" "$dir/new.rows"

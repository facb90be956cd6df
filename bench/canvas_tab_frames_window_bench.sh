#!/bin/sh
# What the canvas area shows frame by frame through a tab switch in the real window: the program
# on a private virtual display with the software GL renderer, this build and a baseline in turn,
# RUNS times, on the same cores. Each program tells every frame it presents in its frame trace
# (QUORIL_FRAME_TRACE: time, canvas size, what the canvas area showed: c the canvas, h its own
# picture from before, b the backdrop); the bench clicks a tab, waits, and reads the frames
# presented since the click.
#
# Rows (two documents open, the second in front, both composited whole before):
#   first 8000^2          the first tab, an 8000^2 canvas never shown yet, from another 8000^2
#   back to 8000^2        the first tab again after the second was shown
#   first 27 layers       the same with a 27-layer 5000x7000 portrait in the first tab
#   back to 27 layers
#   open 27 beside 8000^2  the portrait opened through File > Open beside the 8000^2 document,
#                         live and composited whole (the frames from the panel's Return)
# (BENCH_ONLY="switches" or "beside" for some rows only.)
# Figures: frames that showed the backdrop, the time from the first frame that did not show a
# canvas (the click's own frame still shows the tab left) to the first that showed the new one
# (0: every frame showed a canvas), frames with the tab's own picture meanwhile, and frames
# presented while the canvas texture was awaited. Each row checks its last frame shows the canvas at the tab's
# document's size.
#
# 4 Jan, cores 2-4, one run of each build in turn (load 12-26, fifteen cores shared with seven
# other sessions); baseline: main's build at 46595252; this: a tab brought back shows its own
# canvas area as it left it while its canvas is made again:
#                        baseline                     this
#                        backdrop  ms  own  awaited   backdrop  ms  own  awaited
#   first 8000^2            3      52    0    3          5     108    0    3
#   back to 8000^2          0       0    0    0          0       0    0    0
#   first 27 layers         6     161    0    2          7     156    0    2
#   back to 27 layers       2      40    0    2          0      36    2    2
# (An earlier run with the first figure's column wrong: back to 27 layers 2 -> 0 backdrop
# frames as here, first showings 4 / 7 -> 5 / 9.) The 8000^2 return's texture landed within its
# first frame in both builds here; an earlier trace by hand had it 58 ms, three frames of
# backdrop in the baseline, three of its own picture in this build. A tab's first showing still
# shows the backdrop while its texture and first look are made: it has no picture of its own
# yet. Screenshots of the canvas area 250 ms after each switch and settled are the same in
# both builds (AE 0), and a return's picture at 250 ms is its settled one.
#
# 4 Jan, cores 2-3, two runs (load 7-17, 14-19); baseline: main's build at fc5c816f; this: a tab
# never shown has its first look made while it waits in the background, and that look is drawn
# while its canvas texture is made:
#                        baseline                     this
#                        backdrop  ms  own  awaited   backdrop  ms  own  awaited
#   first 8000^2          5 / 2  159/72  0  3 / 2       0 / 0   0/0   0  1 / 2
#   back to 8000^2        0 / 0    0/0   0  0 / 0       0 / 0   0/0   0  0 / 0
#   first 27 layers       9 / 7  262/258 0  2 / 1       0 / 0   0/0   0  1 / 2
#   back to 27 layers     0 / 0   71/154 1/7 1 / 7      0 / 0  34/62  1  1 / 1
# The first showings' picture 150 ms after the click is their settled one but for the noise's
# finest grain (mean difference under 0.05 %). An open beside a live document is not a row.
#
# 4 Jan evening, cores 4-5 (a build beside it at nice 10), two runs each; baseline main at
# 760928b8; this: a document read by its open's worker gets its first look made there too, laid
# by its tab's first frame:
#                           baseline                     this
#                           backdrop  ms  own  awaited   backdrop  ms  own  awaited
#   open 27 beside 8000^2   17 / 17  632/734  0  1 / 1    0 / 0   0/0   0  1 / 1
# Screenshots every few frames through the landing: the first frame of the new tab shows the
# portrait whole (its sampled look), its tiles then come over it.
#
#   sh bench/canvas_tab_frames_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
set -eu
. "$(dirname "$0")/window_bench_common.sh"
window_bench_arguments 0-2 "$@"
start_window_bench canvas_fill

documents() {
  "$probe" save-new 8000 8000 1 "$dir/first.quoril" --noise 3 > /dev/null
  "$probe" save-new 8000 8000 1 "$dir/second.quoril" --noise 5 > /dev/null
  "$probe" save-new 5000 7000 27 "$dir/portrait.quoril" --noise 11 > /dev/null
}
make_documents documents

# The frames of the trace since line FROM: backdrop frames, ms to the first canvas frame, own
# picture frames, awaited frames; fails unless the last shows the canvas at SIZE.
since() {
  awk -v from="$1" -v size="$2" -v row="$3" '
    NR <= from { next }
    { if ($3 != "c" && away == "") away = $1
      if ($3 == "b") ++b
      if ($3 == "h") ++h
      if ($4 == "w") ++w
      if ($3 == "c" && away != "" && canvas == "") canvas = $1
      last = $2 " " $3 }
    END { if (last != size " c") { printf "%s: the last frame was \"%s\", not the canvas at %s\n", row, last, size > "/dev/stderr"; exit 1 }
          printf "%-20s %4d %7.0f %4d %4d\n", row, b, canvas == "" ? 0 : canvas - away, h, w }' "$trace"
}

# Starts $program on the documents named, with fresh settings and its frame trace, and waits
# for its window ($pid, $win).
start_program() {
  rm -rf "$dir/home" "$trace"
  mkdir -p "$dir/home/config"
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" QUORIL_FRAME_TRACE="$trace" taskset -c "$cores" "$program" "$@" \
    > /dev/null 2>&1 &
  pid=$!
  win=""
  for _ in $(seq 60); do
    for w in $(xdotool search --pid "$pid" 2> /dev/null); do
      xdotool getwindowgeometry "$w" | grep -q "Geometry: 1280x800" && win=$w
    done
    [ -n "$win" ] && break
    sleep 0.5
  done
  [ -n "$win" ] || { echo "$build: the window never showed"; kill "$pid"; exit 1; }
}
at() { wc -l < "$trace"; }

# Starts BUILD on the two documents, lets them settle, then shows the first tab, the second and
# the first again, a row for each named.
switches() {
  build="$1" first_row="$2" back_row="$3" first_size="$4"
  shift 4
  start_program "$@"
  sleep 40
  from=$(at); xdotool mousemove --window "$win" 12 78 click 1; sleep 12
  since "$from" "$first_size" "$first_row" >> "$dir/$build.rows"
  xdotool mousemove --window "$win" 94 78 click 1; sleep 12
  from=$(at); xdotool mousemove --window "$win" 12 78 click 1; sleep 12
  since "$from" "$first_size" "$back_row" >> "$dir/$build.rows"
  kill "$pid"
  wait "$pid" 2> /dev/null || true
}

# Starts BUILD on the second 8000^2 document alone, lets it settle, then opens the portrait beside
# it through File > Open: the row's frames are those from the panel's Return.
open_beside() {
  build="$1"
  start_program "$dir/second.quoril"
  sleep 40
  xdotool key ctrl+o && timeout 20 xdotool search --sync --name '^Open$' windowfocus --sync > /dev/null &&
    sleep 0.5 && xdotool key ctrl+a type "$dir/portrait.quoril"
  sleep 1
  from=$(at); xdotool key Return; sleep 15
  since "$from" 5000x7000 "open 27 beside 8000^2" >> "$dir/$build.rows"
  kill "$pid"
  wait "$pid" 2> /dev/null || true
}

trace="$dir/frames"
for run in $(seq "$runs"); do
  for build in new old; do
    eval "program=\$$build"
    if wanted switches; then
      switches "$build" "first 8000^2" "back to 8000^2" 8000x8000 "$dir/first.quoril" "$dir/second.quoril"
      switches "$build" "first 27 layers" "back to 27 layers" 5000x7000 "$dir/portrait.quoril" "$dir/second.quoril"
    fi
    if wanted beside; then open_beside "$build"; fi
  done
done

echo "row                  backdrop frames, ms to the canvas, own picture frames, awaited frames"
echo "baseline:"; cat "$dir/old.rows"
echo "this build:"; cat "$dir/new.rows"

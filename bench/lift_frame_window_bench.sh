#!/bin/sh
# How soon a Selection-tool drag shows its object moved in the real window: the program on a
# private virtual display with the software GL renderer (llvmpipe), this build and a baseline
# in turn, RUNS times, on the same cores. The document is switched to Vector mode (the
# Selection tool comes with it), the object clicked (which picks it), pressed on, and the
# pointer moved once by 60 points left and up. A helper (bench/window/lift_frame.cpp) reads the
# window after every frame: the milliseconds from the move to the first frame showing the
# object arrived (a small area it moves onto changed), to the first showing its old place
# left, and from the release a second later to the canvas's last change (the dropped layer
# drawn whole); then the canvas is zoomed in and fitted back, and the pixels that differ from
# the settled view counted: a dropped layer shown stale.
#
# Rows:
#   squares-40   40 half-transparent 1600^2 squares on a 2000^2 page, the top one dragged
#                (its layer without it: every tile it covers drawn from 39 squares)
#   big-5000     4,999 small filled and stroked curves over a 4096^2 page and a 2000^2 square
#                over them, dragged (the tiles under it drawn from a quarter of the curves)
#   group-5000   the 5,000 curves and a 400^2 square in one group, the group dragged
# What was picked is checked on a screenshot after the click: the selection's blue away from
# the press is counted; a group row that shows little of it ends the bench, as does a row
# whose move was never seen (-1).
# BENCH_DISPLAY picks the virtual display's number; BENCH_ONLY (row names) runs only those.
#
#   sh bench/lift_frame_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
#
# 3 Jan, core 6 alone (load 21-60 on 15 cores shared with seven other sessions), two runs each
# in turn (the lower of two), baseline main's build d2877fb1 in the same run; this: the layer's
# tiles without the lifted object drawn by a worker, and every worker that draws a layer's
# tiles waking the loop as it ends:
#   row          baseline moved/left/dropped/stale    this moved/left/dropped/stale
#   squares-40          159 / 258 /   66 / 2407             65 / 283 /  365 /    0
#   big-5000            122 / 233 /   68 /    0             58 / 264 /  435 /    0
#   group-5000          207 /  83 /  152 / 1640            205 /  72 / 1256 /    0
# The baseline's quick drop is a canvas left stale: the tiles the release drew again landed only
# with the next input's frame, so the dropped object stayed missing over them (2407 and 1640
# pixels wrong 2 s on). group-5000's first frame waits for the group's own picture (a worker
# draws it), which this change leaves as it was.
set -eu
new="$1"
old="$2"
runs="${3:-1}"
cores="${4:-6}"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_bench_common.sh"
for tool in python3 import convert; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
start_window_bench lift_frame

python3 - "$dir" <<'PY'
import random, sys
out = sys.argv[1]
r = random.Random(1)
squares = [f'<rect x="{i * 9}" y="{200 + i * 3}" width="1600" height="1600" fill="#{r.randint(0, 0xffffff):06x}"'
           f' fill-opacity="0.5"/>' for i in range(40)]
with open(f"{out}/squares-40.svg", "w") as f:
    f.write('<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="2000" viewBox="0 0 2000 2000">\n'
            + "\n".join(squares) + "\n</svg>\n")
for kind in ("big", "group"):
    rng = random.Random(7)
    lo, hi = (200, 3800) if kind == "group" else (0, 4096)
    with open(f"{out}/{kind}-5000.svg", "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="4096" height="4096" viewBox="0 0 4096 4096">\n')
        if kind == "group":
            f.write('<g id="artwork">\n')
        for i in range(4999):
            x, y, s = rng.uniform(lo, hi), rng.uniform(lo, hi), rng.uniform(4, 60)
            f.write(f'<path d="M{x:.1f} {y:.1f}C{x+s:.1f} {y:.1f} {x+s:.1f} {y+s:.1f} {x+s:.1f} {y+s:.1f}'
                    f'C{x+s:.1f} {y+s:.1f} {x:.1f} {y+s:.1f} {x:.1f} {y+s*1.5:.1f}Z" '
                    f'fill="#{i % 256:02x}{i * 7 % 256:02x}c8" fill-opacity="0.86" stroke="#000" stroke-width="2"/>\n')
        if kind == "group":
            f.write('<path d="M1848 1848H2248V2248H1848Z" fill="#d04020" stroke="#000" stroke-width="4"/>\n</g>\n'
                    '<path d="M20 20H80V80H20Z" fill="#2040d0"/>\n')
        else:
            f.write('<path d="M1048 1048H3048V3048H1048Z" fill="#d04020" stroke="#000" stroke-width="4"/>\n')
        f.write('</svg>\n')
PY

# In window points of the fitted view (the page's middle at 507.5, 412.5; 0.3305 a unit of the
# 2000 page, 0.1614 of the 4096 one): the press, then where the object arrives and where it
# leaves. squares-40: the press at (1200, 1100), arriving at (260, 1000), leaving (1860, 1000);
# big-5000: the press at the middle, arriving at (850, 2048), leaving (2900, 2048);
# group-5000: arriving at (1600, 1600) and leaving (2150, 2150), both on the group's square.
place() {
  case "$1" in
    squares-40) echo 574,446,-60,-60,263,413,792,413 ;;
    big-5000) echo 508,413,-60,-60,314,413,645,413 ;;
    group-5000) echo 508,413,-60,-60,435,340,524,429 ;;
  esac
}
: > "$dir/old.rows"
: > "$dir/new.rows"
for run in $(seq "$runs"); do
  for build in old new; do
    eval "program=\$$build"
    for doc in squares-40 big-5000 group-5000; do
      wanted "$doc" || continue
      at=$(place "$doc")
      press=$(echo "$at" | cut -d, -f1-2 | tr , ' ')
      rm -rf "$dir/home" "$dir/picked.png"
      mkdir -p "$dir/home/config"
      line=$(LIFT_AT="$at" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$dir/lift_frame" \
        mode 2 'xdotool mousemove --window $WIN 1120 14 click 1' switch 2 'xdotool mousemove --window $WIN 605 486 click 1' \
        pick 2 "xdotool mousemove --window \$WIN $press click 1" shot 1 "import -window \$WIN $dir/picked.png" -- \
        "$program" "$dir/$doc.svg") || true
      [ -f "$dir/picked.png" ] || { echo "$doc ($build): no screenshot of the pick"; exit 1; }
      blue=$(picked_blue "$dir/picked.png" $press)
      case "$doc" in
        group-*) [ "$blue" -gt 20000 ] || { echo "$doc ($build): the click did not pick the group ($blue blue pixels)"; exit 1; } ;;
      esac
      set -- $line
      [ "$#" -eq 4 ] && [ "$1" -ge 0 ] && [ "$2" -ge 0 ] || { echo "$doc ($build): the move was not seen ($line)"; exit 1; }
      echo "$doc $line" >> "$dir/$build.rows"
    done
  done
done

# Each row's runs, the middle of each column, both builds.
printf '%-12s %32s %32s\n' "row" "baseline moved/left/dropped/stale" "this moved/left/dropped/stale"
awk '
  function mid(list,   a, k, i, j, t) {
    k = split(list, a, " ")
    for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k ? a[int((k + 1) / 2)] : "-"
  }
  FILENAME ~ /old.rows$/ { for (c = 2; c <= 5; ++c) o[$1, c] = o[$1, c] " " $c; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  FILENAME ~ /new.rows$/ { for (c = 2; c <= 5; ++c) w[$1, c] = w[$1, c] " " $c }
  END {
    for (i = 1; i <= n; ++i) {
      r = order[i]
      printf "%-12s %32s %32s\n", r, mid(o[r, 2]) " / " mid(o[r, 3]) " / " mid(o[r, 4]) " / " mid(o[r, 5]),
             mid(w[r, 2]) " / " mid(w[r, 3]) " / " mid(w[r, 4]) " / " mid(w[r, 5])
    }
  }
' "$dir/old.rows" "$dir/new.rows"
echo "all runs (row moved left dropped stale):"
sed 's/^/  baseline /' "$dir/old.rows"
sed 's/^/  this     /' "$dir/new.rows"

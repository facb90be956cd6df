#!/bin/sh
# What a user waits for with a large or translucent SVG in the real window: the program on a
# private virtual display with the software GL renderer, this build and a baseline in turn,
# RUNS times, on the same cores.
#
# Rows:
#   open 50000 paths   `quoril paths.svg` of 50,000 filled, half of them stroked paths in 500
#   (from window)      groups over a 2000^2 page, a third with a gradient. A helper
#   (from canvas)      (bench/window/canvas_fill.cpp) reads the canvas area back every 50 ms and
#                      gives the share of the canvas still undrawn at 0.5, 2 and 5 s, when it
#                      first holds none (whole), when it last changed (sharp) and how long a
#                      click on a menu title one second in took to show its menu: "from window"
#                      counts from the window's first picture (the file is read and drawn
#                      meanwhile; the click comes during the open), "from canvas" from the
#                      canvas's first showing (its loading pattern, once the page's size is
#                      known, where the page is drawn first at the view's size).
#   small              the same for 500 of those paths (from window).
#   hide one square    the speed guard's 40 half-transparent 1600^2 squares on a 2000^2 page,
#   undo hide          in Vector mode: the top square clicked, Object > Hide (Ctrl+3), then
#                      Undo. A helper (bench/window/edit_steps.cpp) gives the main thread's
#                      time on a core from the key to the window's last drawing it caused, that
#                      wait, and the longest gap between two drawings meanwhile.
# Each row checks what it showed: the opened canvas showed, the hide changed the canvas, the
# undo brought back the picture before it (all but the selection's outline).
#
# 2 Jan, cores 10-13 (4 cores), 15 cores shared with other sessions at load 25-57, two runs
# (the lower of the two by the first figure); baseline: main's build 27dd71ab, in the same run:
#   open (whole, click ms)   baseline          this
#   from window              1032, 34          1015, 36
#   from canvas                 0, 33             0, 36
#   edit (main thread ms, settled ms, longest gap ms)
#   hide one square          52.2, 319, 65     62.8, 176, 39
#   undo hide                61.9, 355, 81     50.0, 306, 51
# An earlier single run at load 6-20: from window 1755 / 2052 ms (whole and sharp at once in
# both), hide 68.3 / 55.8 ms of main thread, undo 39.9 / 58.8. The canvas showed whole and sharp
# at its first showing in both builds; the second before it was the open itself (the file read,
# then every tile drawn at full size across the pool) behind the status bar's progress.
#
# 3 Jan, cores 11-14 (4 cores), three runs each (the middle one by the first figure); baseline:
# main's build 243a0f26, whose canvas still first shows whole and sharp at once:
#   open (whole, click, sharp ms)  baseline           this
#   at load 25-30
#   50000 paths from window        2100, 93, 2152     1006, 82, 2538
#   small from window               502, 40,  562      154, 103, 1275
#   at load 60-105 (a single run at 105: whole 1543, sharp 4766 against 3324)
#   50000 paths from window        2588, 84, 2648     1763, 122, 4932
#   small from window               455, 74,  507      115, 79,  832
# A single run at load 20: 50000 paths whole at 543 ms, sharp at 1466 (the page drawn at the
# view's size took 0.37 s of the 4 cores). The page shows whole once the file is read, then
# sharp when the full-size tiles land, the whole picture staying over the canvas until the
# document's own first look replaces it; the sharp canvas comes later by that drawing and the
# frame that shows it, more so the busier the cores.
#
# 3 Jan, cores 7,8,12,14 (4 cores), three runs each (the middle one by the first figure), load
# 100-125 on 15 cores; baseline: main's build eacf06a9; this: the page drawn at the size the
# fitted view shows it (680^2 in this window, where it was the 1000^2 reduced copy), from the
# draw list, pattern tiles and bounds its tiles are then drawn from:
#   open (whole, click, sharp ms)  baseline           this
#   50000 paths from window        1089, 89, 3348      857, 80, 2685
#   50000 paths from canvas         869, 133, 3090     620, 95, 2654
#   small from window               104, 84,  811      109, 74,  803
# In CPU time (bench/svg_page_open_bench.cpp, the same open without the window, median of 5 on
# the same cores at load 90): the tiles alone 2114 ms, with main's page 3050, with this page
# 2914. Making the drawing ready (draw list, patterns, bounds) was some 40 ms of it; the page's
# own pixels are the rest, so the sharp canvas still comes later than without a page by about
# 0.8 s of CPU (a fifth of a second on four free cores). PNG exports of the three files are
# byte-identical to the baseline's.
# BENCH_DISPLAY picks the virtual display's number; BENCH_ONLY (open, edit) runs only those.
#
#   sh bench/svg_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
set -eu
new="$1"
old="$2"
runs="${3:-1}"
cores="${4:-10-13}"
. "$(dirname "$0")/window_bench_common.sh"
start_window_bench edit_steps
c++ -O2 -std=c++20 -o "$dir/canvas_fill" "$here/window/canvas_fill.cpp" -lX11 -lXdamage -lXtst -lpthread ||
  { echo "skipped: the X11, Damage and XTest headers are needed"; exit 77; }

python3 - "$dir" <<'PY'
import random, sys
seed = 12345
def next_value():
    global seed
    seed = (seed * 1103515245 + 12345) & 0xffffffff
    return (seed >> 8) % 2000
def paths(name, count):
    with open(f"{sys.argv[1]}/{name}", "w") as out:
        out.write('<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="2000">\n<defs><linearGradient id="g">'
                  '<stop offset="0" stop-color="#f80"/><stop offset="1" stop-color="#08f"/></linearGradient></defs>\n')
        for i in range(count):
            if i % 100 == 0:
                out.write(("</g>\n" if i else "") + f'<g transform="translate({i % 7} {i % 5})">\n')
            x, y = next_value(), next_value()
            out.write(f'<path d="M{x} {y} C{x + 20} {y - 30} {x + 40} {y + 30} {x + 60} {y} L{x + 50} {y + 40} '
                      f'Q{x + 20} {y + 60} {x} {y + 40} Z"')
            out.write(' fill="url(#g)"' if i % 3 == 0 else ' fill="#%x"' % (0x100000 + (next_value() * 7919) % 0xEFFFFF))
            if i % 2 == 0:
                out.write(' stroke="#222" stroke-width="1.5"')
            out.write('/>\n')
        out.write('</g>\n</svg>\n')
paths("paths.svg", 50000)
paths("small.svg", 500)
# The speed guard's translucent squares.
r = random.Random(1)
with open(f"{sys.argv[1]}/squares.svg", "w") as out:
    out.write('<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="2000" viewBox="0 0 2000 2000">\n')
    for i in range(40):
        out.write(f'<rect x="{i * 9}" y="{200 + i * 3}" width="1600" height="1600" fill="#{r.randint(0, 0xffffff):06x}" '
                  'fill-opacity="0.5"/>\n')
    out.write('</svg>\n')
PY

run_in() {
  rm -rf "$dir/home"
  mkdir -p "$dir/home/config"
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$@"
}
# In window points (1280 x 800, fresh settings): the Vector mode button, the dialog's "Switch
# this document", and the page's middle in the fitted view, where the top square lies.
vector='xdotool mousemove --window $WIN 1120 14 click 1'
switch='xdotool mousemove --window $WIN 605 486 click 1'
pick='xdotool mousemove --window $WIN 508 413 click 1'
for run in $(seq "$runs"); do
  for build in new old; do
    eval "program=\$$build"
    if wanted open; then
      # A step with a command that does nothing times from the window's first picture.
      run_in "$dir/canvas_fill" "open (from window)" 20 true -- "$program" "$dir/paths.svg" >> "$dir/$build.open"
      run_in "$dir/canvas_fill" "open (from canvas)" 20 "" -- "$program" "$dir/paths.svg" >> "$dir/$build.open"
      run_in "$dir/canvas_fill" "small (from window)" 10 true -- "$program" "$dir/small.svg" >> "$dir/$build.open"
      tail -3 "$dir/$build.open" | awk '$(NF - 4) < 0 { exit 1 }' ||
        { echo "open ($build): the canvas was never whole"; cat "$dir/$build.open"; exit 1; }
    fi
    if wanted edit; then
      run_in "$dir/edit_steps" "~settle" 3 "" "~vector" 2 "$vector" "~switch" 3 "$switch" "~pick" 2 "$pick" \
        "hide one square" 6 'xdotool key ctrl+3' "undo hide" 6 'xdotool key ctrl+z' -- "$program" "$dir/squares.svg" \
        > "$dir/edit.out"
      # The hide changes much of the canvas; the undo leaves it as before but for the outline.
      awk '/^hide/ && $(NF - 1) < 0.2 { exit 1 } /^undo/ && ($NF < 0 || $NF > 0.05) { exit 1 } END { if (NR != 2) exit 1 }' \
        "$dir/edit.out" || { echo "edit ($build): the hide or its undo did not show"; cat "$dir/edit.out"; exit 1; }
      cat "$dir/edit.out" >> "$dir/$build.edit"
    fi
  done
done

# Each row's middle run (by its first figure), both builds side by side.
side_by_side() {
  awk -v cols="$1" '
    { name = $1; for (i = 2; i <= NF - cols; ++i) name = name " " $i
      line = ""; for (i = NF - cols + 1; i <= NF; ++i) line = line sprintf(" %6s", $i)
      b = FILENAME ~ /old[.][a-z]*$/ ? "old" : "new"
      k = ++count[b, name]; first[b, name, k] = $(NF - cols + 1) + 0; text[b, name, k] = line
      if (!(name in seen)) { seen[name] = 1; order[++n] = name } }
    function middle(b, name,   k, i, j, idx, t) {
      k = count[b, name]; if (!k) return "-"
      for (i = 1; i <= k; ++i) idx[i] = i
      for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j)
        if (first[b, name, idx[j]] < first[b, name, idx[i]]) { t = idx[i]; idx[i] = idx[j]; idx[j] = t }
      return text[b, name, idx[int((k + 1) / 2)]]
    }
    END { for (i = 1; i <= n; ++i) printf "%-20s %-*s %s\n", order[i], cols * 7 + 2, middle("old", order[i]), middle("new", order[i]) }
  ' "$2" "$3"
}
if wanted open; then
  echo "open: shown (ms), share undrawn at 0.5 / 2 / 5 s, whole (ms), menu click (ms), band, edited (ms), sharp (ms)"
  printf '%-20s %-65s %s\n' "" "baseline" "this"
  side_by_side 9 "$dir/old.open" "$dir/new.open"
fi
if wanted edit; then
  echo "edit: main thread (ms), settled (ms), longest gap (ms), drawings, changed, unlike the first look"
  printf '%-20s %-44s %s\n' "" "baseline" "this"
  side_by_side 6 "$dir/old.edit" "$dir/new.edit"
fi

#!/bin/sh
# Frames a second of a Selection-tool drag among many paths in the real window: the program
# on a private virtual display with the software GL renderer (llvmpipe), this build and a
# baseline in turn, RUNS times, on the same cores. An SVG of N closed, filled and stroked
# curves over a 4096^2 page (a 400-unit square last, on top, in the page's middle) is opened,
# the document switched to Vector mode (the Selection tool comes with it), the square clicked
# (which picks what is dragged), pressed on and dragged 3 s (a pointer step every 10 ms, back
# and forth), then let go. A helper (bench/window/drag_frames.cpp) drives the pointer and
# counts the window's drawings during the drag with the Damage extension: frames a second,
# and the longest gap between two (the worst frame).
#
# Rows: N = 1, 5000, 20000 with the paths alone ("top": the square alone is picked and
# dragged, its layer tops the stack), with a second layer over theirs holding one small
# square ("under"), as a drawing with a layer of notes or lettering over the artwork has,
# and "group": the N paths, the square among them, in one plain group inside the file's
# layer (with a small mark beside it, which older builds needed to keep the group whole), so
# the click picks the whole group and the drag moves all N paths.
# What was picked is checked on a screenshot of the window after the click: the selection's
# blue (its box, handles and the outlines of what it holds) away from the square is counted;
# a group row that shows little of it, or a one-object row that shows much, ends the bench.
#
# 1 Jan, 15 cores shared with other sessions (load 15-25), both builds on cores 8-14, two runs
# each (lowest / middle of the two: the lower twice); baseline: the build before a picture laid
# over the screen carried the plain layers above the object's layer over it (the object's
# tiles were composited with it each step):
#   paths              baseline fps, gap ms           this fps, gap ms
#   top-1         106.6 /  106.6,   29 /   29  164.4 /  164.4,   48 /   27
#   top-5000       87.1 /   87.1,   47 /   41   98.8 /   98.8,   47 /   40
#   top-20000      81.6 /   81.6,   94 /   84   87.4 /   87.4,   84 /   79
#   under-5000     23.4 /   23.4,   86 /   63   61.7 /   61.7,   51 /   42
#   under-20000    24.5 /   24.5,   96 /   92   94.6 /   94.6,   77 /   74
# A run at load 45-55 (one each, the same cores), after the picture's texels were kept the
# object's own where they meet no artwork above: top-1 64.4 / 43.2, top-5000 55.1 / 46.4,
# top-20000 56.8 / 48.4 (the code of those rows unchanged: the load moved them), under-5000
# 18.8 -> 63.6 fps (gap 103 -> 68 ms), under-20000 14.6 -> 52.0 (120 -> 105 ms).
# Single runs on a quieter machine gave under-5000 13.3 -> 154 fps, under-20000 15.6 -> 68.5.
# The pointer steps at 100 Hz; a frame can come between two (the lift's tiles settling).
# 2 Jan, cores 10-13 (4 cores) at load 24-44 on 15 cores shared with other sessions, two runs
# each (the lower of the two); baseline: main's build 27dd71ab, in the same run:
#   paths              baseline fps, gap ms           this fps, gap ms
#   top-5000           72.3,  76                      55.6,  80
#   top-20000          51.2, 296                      46.5, 106
#   under-5000         54.3,  98                      70.3,  83
#   under-20000        42.3, 114                      44.2, 104
#   group-5000         30.4, 194                      50.7, 157
#   group-20000        20.9, 356                      27.6, 291
# One run each at load 6 the same afternoon: group-5000 52.7 fps (gap 136 ms) -> 75.2 (104),
# group-20000 40.8 (215) -> 44.0 (203). The longest gap is the lift's frame (the group's
# picture drawn before it follows the pointer).
# 2 Jan late, group rows only, cores 10-13 at load 23-35, three runs each (the middle of three),
# baseline main's build b8ad478f in the same run; after a drag's frame stopped measuring the
# lifted group again (the Properties panel's box shifted by the move, its appearance read once)
# and the lift's picture measured the group once for all its bands:
#   paths              baseline fps, gap ms           this fps, gap ms
#   group-5000         26.0, 236                      31.7, 196
#   group-20000        21.9, 357                      24.7, 488
#   group-20000        22.4, 327                      27.9, 324   (a second pass, load 23-32)
# The longest gap moves with the load by more than the change moves it. A profile of the main
# thread during the 5,000-path drag: the panel's record took 41 of its 119 samples before, 4 of
# 87 after (the lift's frame); what stays is the drag's outlines and the toolkit drawing them.
# 3 Jan, group rows only, cores 9-12 shared with two other window benches, load 44-68 on 15
# cores, three runs each (the middle of three), baseline main's build 243a0f26 in the same run;
# after a move's outlines became lines made once a drag (each frame made a line of every held
# path, then the frame standing for them) and the selection's box was measured once while it
# stays (each frame at rest measured the selected group twice):
#   paths              baseline fps, gap ms           this fps, gap ms
#   group-5000         31.4, 190                      31.8, 194
#   group-20000        26.3, 426                      32.1, 373
# A pass at load 29-34 with the outlines alone: group-5000 32.7 -> 33.0 fps, group-20000 34.4
# -> 32.1: the main thread's share of a drag frame is small now (drawing and presenting it);
# the software renderer's rasterising on the four cores, beside the load, sets the rate.
# The longest gap is the lift's frame: for 20,000 paths the group's picture at view size
# (about 180 ms on four cores), the layer's tiles without it and, in a new session, the
# canvas-sized stroke textures made (about 40 ms).
# 3 Jan early, group rows only, cores 13-14 (two cores) at load 22-63 on 15 cores shared with
# other sessions, three passes of three runs each (the middle of three), baseline main's build
# eacf06a9 in the same pass; after a plain move stopped making the canvas-sized stroke
# textures at its lift (the picture the screen carries never draws into them):
#   paths        load   baseline fps, gap ms           this fps, gap ms
#   group-5000   22-37  33.4, 237                      34.9, 155
#   group-20000  22-37  41.4, 288                      34.0, 379
#   group-5000   32-45  31.9, 205                      25.8, 387
#   group-20000  32-45  29.7, 426                      27.6, 385
#   group-5000   44-63  22.9, 268                      25.2, 236
#   group-20000  44-63  23.8, 546                      25.8, 567
# On two cores beside that load the passes disagree by more than the textures' share of the
# lift's frame: the drawing of the group's picture at the view's size still sets it.
# 3 Jan midday, group rows only, cores 2-3 (two cores) on 15 cores shared with other sessions,
# three runs each (the middle of three), baseline main's build f37fa403 in the same pass. After
# a drag's frame with the moved picture stopped redrawing the whole window (the canvas area and
# what the panels change, not the panels round them):
#   paths        load   baseline fps, gap ms           this fps, gap ms
#   group-5000   16-20  46.6, 121                      85.1, 156
#   group-20000  16-20  38.8, 279                      99.5, 396
# and also after the first picture of a group of 500 objects or more was drawn by a worker (the
# group staying where it was, its tiles held back, until the picture comes):
#   group-5000   33-56  32.2, 173                     103.7,  95
#   group-20000  33-56  36.0, 315                     101.2, 117
#   group-5000   42-52  22.8, 317                      76.9, 183
#   group-20000  42-52  20.4, 657                      75.8, 187
# A profile of the 5,000-path drag before: two thirds of the samples were the software
# renderer's shaders, drawing the whole window each frame. The longest gap is now the lift's
# frame without the picture: the layer's tiles drawn without the group and the panels.
# BENCH_DISPLAY picks the virtual display's number; BENCH_ONLY (row names) runs only those.
#
#   sh bench/vector_drag_frames_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
set -eu
new="$1"
old="$2"
runs="${3:-1}"
cores="${4:-8-14}"
for tool in Xvfb xdotool c++ taskset python3 import convert; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
display=":${BENCH_DISPLAY:-$((150 + $$ % 100))}"
xvfb=0
cleanup() {
  kill "$xvfb" 2> /dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
c++ -O2 -std=c++20 -o "$dir/drag_frames" "$here/window/drag_frames.cpp" -lX11 -lXdamage -lXtst ||
  { echo "skipped: the X11, Damage and XTest headers are needed"; exit 77; }
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1
sleep 1

# The documents: top-N.svg, under-N.svg, group-N.svg.
python3 - "$dir" <<'PY'
import random, sys
for n in (1, 5000, 20000):
    for kind in ("top", "under", "group"):
        if kind == "group" and n == 1:
            continue
        rng = random.Random(7)
        # The group's paths keep 200 units off the page's edges, so that its box stands apart
        # from the page's edge where the picked check looks for it.
        lo, hi = (200, 3800) if kind == "group" else (0, 4096)
        with open(f"{sys.argv[1]}/{kind}-{n}.svg", "w") as out:
            out.write('<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"'
                      ' width="4096" height="4096" viewBox="0 0 4096 4096">\n<g inkscape:groupmode="layer" inkscape:label="Paths">\n')
            if kind == "group":
                out.write('<g id="artwork">\n')
            for i in range(n - 1):
                x, y, s = rng.uniform(lo, hi), rng.uniform(lo, hi), rng.uniform(4, 60)
                out.write(f'<path d="M{x:.1f} {y:.1f}C{x+s:.1f} {y:.1f} {x+s:.1f} {y+s:.1f} {x+s:.1f} {y+s:.1f}'
                          f'C{x+s:.1f} {y+s:.1f} {x:.1f} {y+s:.1f} {x:.1f} {y+s*1.5:.1f}Z" '
                          f'fill="#{i % 256:02x}{i * 7 % 256:02x}c8" fill-opacity="0.86" stroke="#000" stroke-width="2"/>\n')
            out.write('<path d="M1848 1848H2248V2248H1848Z" fill="#d04020" stroke="#000" stroke-width="4"/>\n')
            if kind == "group":
                # Builds before 2 Jan opened a layer holding nothing but one group into its children.
                out.write('</g>\n<path d="M20 20H80V80H20Z" fill="#2040d0"/>\n')
            out.write('</g>\n')
            if kind == "under":
                out.write('<g inkscape:groupmode="layer" inkscape:label="Notes">\n'
                          '<path d="M100 100H300V300H100Z" fill="#2040d0"/>\n</g>\n')
            out.write('</svg>\n')
PY

. "$here/window_bench_common.sh"  # picked_blue, wanted

# The window is 1280 x 800; in window points: the Vector mode button, the dialog's "Switch
# this document", and the square's middle in the fitted view, clicked to pick before the
# drag's press there.
for run in $(seq "$runs"); do
  for build in new old; do
    eval "program=\$$build"
    for doc in top-1 top-5000 top-20000 under-5000 under-20000 group-5000 group-20000; do
      wanted "$doc" || continue
      rm -rf "$dir/home" "$dir/picked.png"
      mkdir -p "$dir/home/config"
      HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$dir/drag_frames" 508 413 300 10 \
        2 'xdotool mousemove --window $WIN 1120 14 click 1' 2 'xdotool mousemove --window $WIN 605 486 click 1' \
        2 'xdotool mousemove --window $WIN 508 413 click 1' 1 "import -window \$WIN $dir/picked.png" -- \
        "$program" "$dir/$doc.svg" | sed "s/^/$doc /" >> "$dir/$build.rows" || true
      [ -f "$dir/picked.png" ] || { echo "$doc ($build): no screenshot of the pick"; exit 1; }
      blue=$(picked_blue "$dir/picked.png" 508 413)
      case "$doc" in
        group-*) [ "$blue" -gt 20000 ] || { echo "$doc ($build): the click did not pick the group ($blue blue pixels)"; exit 1; } ;;
        *) [ "$blue" -lt 2000 ] || { echo "$doc ($build): the click picked more than the square ($blue blue pixels)"; exit 1; } ;;
      esac
    done
  done
done

# Each row's runs: fps (lowest / middle) and longest gap (highest / middle), both builds.
printf '%-12s %26s %26s\n' "paths" "baseline fps, gap ms" "this fps, gap ms"
awk '
  FILENAME ~ /old.rows$/ { of[$1] = of[$1] " " $4; og[$1] = og[$1] " " $5; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  FILENAME ~ /new.rows$/ { nf[$1] = nf[$1] " " $4; ng[$1] = ng[$1] " " $5 }
  function sorted(list, a,   k, i, j, t) {
    k = split(list, a, " ")
    for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k
  }
  function cell(fl, gl,   f, g, kf, kg) {
    kf = sorted(fl, f); kg = sorted(gl, g)
    if (kf == 0) return sprintf("%26s", "-")
    return sprintf("%6.1f / %6.1f, %4d / %4d", f[1], f[int((kf + 1) / 2)], g[kg], g[int((kg + 1) / 2)])
  }
  END { for (i = 1; i <= n; ++i) printf "%-12s %26s %26s\n", order[i], cell(of[order[i]], og[order[i]]), cell(nf[order[i]], ng[order[i]]) }
' "$dir/old.rows" "$dir/new.rows"

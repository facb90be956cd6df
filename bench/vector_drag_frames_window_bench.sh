#!/bin/sh
# Frames a second of a Selection-tool drag of one object among many paths in the real window:
# the program on a private virtual display with the software GL renderer (llvmpipe), this
# build and a baseline in turn, RUNS times, on the same cores. An SVG of N closed, filled and
# stroked curves over a 4096^2 page (a 400-unit square last, on top, in the page's middle) is
# opened, the document switched to Vector mode (the Selection tool comes with it), the square
# pressed on and dragged 3 s (a pointer step every 10 ms, back and forth), then let go. A
# helper (bench/window/drag_frames.cpp) drives the pointer and counts the window's drawings
# during the drag with the Damage extension: frames a second, and the longest gap between two.
#
# Rows: N = 1, 5000, 20000 with the paths alone ("top": the square's layer tops the stack),
# and with a second layer over theirs holding one small square ("under"), as a drawing with
# a layer of notes or lettering over the artwork has.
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
# BENCH_DISPLAY picks the virtual display's number.
#
#   sh bench/vector_drag_frames_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
set -eu
new="$1"
old="$2"
runs="${3:-1}"
cores="${4:-8-14}"
for tool in Xvfb xdotool c++ taskset python3; do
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

# The documents: top-N.svg, under-N.svg.
python3 - "$dir" <<'PY'
import random, sys
for n in (1, 5000, 20000):
    for under in (False, True):
        rng = random.Random(7)
        name = f"{sys.argv[1]}/{'under' if under else 'top'}-{n}.svg"
        with open(name, "w") as out:
            out.write('<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"'
                      ' width="4096" height="4096" viewBox="0 0 4096 4096">\n<g inkscape:groupmode="layer" inkscape:label="Paths">\n')
            for i in range(n - 1):
                x, y, s = rng.uniform(0, 4096), rng.uniform(0, 4096), rng.uniform(4, 60)
                out.write(f'<path d="M{x:.1f} {y:.1f}C{x+s:.1f} {y:.1f} {x+s:.1f} {y+s:.1f} {x+s:.1f} {y+s:.1f}'
                          f'C{x+s:.1f} {y+s:.1f} {x:.1f} {y+s:.1f} {x:.1f} {y+s*1.5:.1f}Z" '
                          f'fill="#{i % 256:02x}{i * 7 % 256:02x}c8" fill-opacity="0.86" stroke="#000" stroke-width="2"/>\n')
            out.write('<path d="M1848 1848H2248V2248H1848Z" fill="#d04020" stroke="#000" stroke-width="4"/>\n</g>\n')
            if under:
                out.write('<g inkscape:groupmode="layer" inkscape:label="Notes">\n'
                          '<path d="M100 100H300V300H100Z" fill="#2040d0"/>\n</g>\n')
            out.write('</svg>\n')
PY

# The window is 1280 x 800; in window points: the Vector mode button, the dialog's "Switch
# this document", and the square's middle in the fitted view.
for run in $(seq "$runs"); do
  for build in new old; do
    eval "program=\$$build"
    for doc in top-1 top-5000 top-20000 under-5000 under-20000; do
      rm -rf "$dir/home"
      mkdir -p "$dir/home/config"
      HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$dir/drag_frames" 508 413 300 10 \
        2 'xdotool mousemove --window $WIN 1120 14 click 1' 2 'xdotool mousemove --window $WIN 605 486 click 1' -- \
        "$program" "$dir/$doc.svg" | sed "s/^/$doc /" >> "$dir/$build.rows" || true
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

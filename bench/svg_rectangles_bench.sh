#!/bin/sh
# Time and peak resident memory of `quoril --export OUT.png IN.svg` of an SVG of 862,000
# rectangles of many colours over a 4096^2 page (about 54 MB), against rsvg-convert writing
# the same PNG, in one run on the same cores; the two PNGs are compared (pixels that differ).
#
# Figures (this machine, loaded, all cores): before every drawing thread shared one memo of
# the objects' bounds, each kept its own: 7.9 s and 2.20 GB peak; with one memo 7.3 s and
# 1.74 GB. rsvg-convert in the same run: 10.8 s, 2.13 GB; the PNGs' pixels equal. Once the
# scene's geometry was given to the vector objects rather than copied (load 17 on 15 cores,
# cores 0-7): 6.8 s and 1.22 GB against the build before it at 7.8 s and 1.58 GB, rsvg-convert
# 11.0 s and 2.13 GB; every PNG's pixels equal.
#
# With a BASELINE (another build of the program, say of the commit before a change) it runs
# too, in the same run on the same cores, and its PNG is compared with ours.
#
#   sh bench/svg_rectangles_bench.sh build/quoril [CORES [BASELINE]]   (CORES as taskset -c takes them)
set -eu
quoril="$1"
cores="${2:-}"
baseline="${3:-}"
command -v /usr/bin/time > /dev/null 2>&1 || { echo "skipped: needs GNU time (/usr/bin/time)"; exit 77; }
command -v python3 > /dev/null 2>&1 || { echo "skipped: needs python3 to write the SVG"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
unset DISPLAY WAYLAND_DISPLAY
pin=""
[ -n "$cores" ] && pin="taskset -c $cores"

python3 - "$dir/rectangles.svg" <<'PY'
import sys
h, mask = 3, 0xFFFFFFFF
def next_value():
    global h
    h ^= (h << 13) & mask
    h ^= h >> 17
    h ^= (h << 5) & mask
    return h
with open(sys.argv[1], "w") as out:
    out.write('<svg xmlns="http://www.w3.org/2000/svg" width="4096" height="4096" viewBox="0 0 4096 4096">\n')
    for _ in range(862000):
        x, y = next_value() % 4090, next_value() % 4090
        w, ht = 1 + next_value() % 39, 1 + next_value() % 39
        out.write('<rect x="%u" y="%u" width="%u" height="%u" fill="#%06x"/>\n' % (x, y, w, ht, next_value() & 0xFFFFFF))
    out.write("</svg>\n")
PY
echo "input: 862,000 rectangles, $(($(stat -c %s "$dir/rectangles.svg") / 1000000)) MB"

run() {
  name="$1"
  shift
  $pin /usr/bin/time -f '%e %M' -o "$dir/usage" "$@" > /dev/null 2>&1 || { echo "$name: failed"; return; }
  set -- $(cat "$dir/usage")
  echo "$name: $1 s, peak $(($2 / 1000)) MB"
}
run quoril "$quoril" --export "$dir/ours.png" "$dir/rectangles.svg"
if [ -n "$baseline" ]; then
  run baseline "$baseline" --export "$dir/baseline.png" "$dir/rectangles.svg"
  if command -v compare > /dev/null 2>&1 && [ -f "$dir/ours.png" ] && [ -f "$dir/baseline.png" ]; then
    echo "pixels that differ from the baseline: $(compare -metric AE "$dir/ours.png" "$dir/baseline.png" null: 2>&1 || true)"
  fi
fi
if command -v rsvg-convert > /dev/null 2>&1; then
  run rsvg-convert rsvg-convert -o "$dir/rsvg.png" "$dir/rectangles.svg"
  if command -v compare > /dev/null 2>&1 && [ -f "$dir/ours.png" ] && [ -f "$dir/rsvg.png" ]; then
    echo "pixels that differ: $(compare -metric AE "$dir/ours.png" "$dir/rsvg.png" null: 2>&1 || true)"
  fi
else
  echo "rsvg-convert: not installed"
fi

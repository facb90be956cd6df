#!/bin/sh
# The window's frames while a bucket fill runs over a large canvas, and the fill's own time:
# the program on a private virtual display with the software GL renderer (llvmpipe), this
# build and a baseline in turn, RUNS times, on the same cores. An 8192^2 document of one
# colour (made here as a PNG and turned into a document by this build's --export) is opened,
# the Fill Bucket chosen (Shift+G, closing gaps as it starts) and the canvas clicked; the drag
# helper (bench/window/drag_frames.cpp, one pointer step in the status bar's empty end) then
# watches the window's drawings for 30 s and reads the canvas's pixel at each one.
#
# "fill s" is the time from the click to the first drawing that shows the canvas filled;
# "frames/s" the drawings a second before it (from the first one watched, a second and a half
# after the click, so the fill's first moments are left out); "cpu" the program's CPU a second
# (ms, all its threads) over the 9.5 s after the click. A run whose canvas never showed filled
# is left out. The frames are the window's cost against the fill: a window that draws as fast
# as it can while nothing changes takes the cores the fill needs.
#
# 3 Jan, cores 9,10,11,12, two sets of 3 runs each, the builds in turn, the load average near
# 20-28 on its 15 cores (other sessions' builds); baseline: main's build with a running fill
# asking for a redraw every frame until it lands; this: the fill's frames come at the loop's
# poll of its progress, and its worker wakes the loop as it lands:
#               frames/s     fill s        cpu
#   baseline    14.5-16.6    6.05-10.47    1192-1369
#   this        13.5-17.1    5.11-14.44     882-1272
# The frames the window shows change as often in both (the progress, a few times a second),
# but the baseline presented the same frame again 730-910 times a second between them
# (presents counted by a perf uprobe on the surface's present over the fill, not part of
# this script) against 9-13 now, and the program's CPU for the same fill fell by a tenth to
# a quarter. The fill's own time is too noisy at this load to rank.
#
# Usage: sh bench/fill_frames_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
# BENCH_DISPLAY picks the virtual display's number.
set -eu
new="$1"
old="$2"
runs="${3:-1}"
cores="${4:-1-4}"
for tool in Xvfb xdotool c++ taskset python3; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
display=":${BENCH_DISPLAY:-$((150 + $$ % 100))}"
xvfb=0
cleanup() {
  kill "$xvfb" 2> /dev/null || true
  wait 2> /dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
c++ -O2 -std=c++20 -o "$dir/drag_frames" "$here/window/drag_frames.cpp" -lX11 -lXdamage -lXtst ||
  { echo "skipped: the X11, Damage and XTest headers are needed"; exit 77; }
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1
sleep 1

python3 - "$dir" <<'PY'
import struct, sys, zlib
w = h = 8192
row = b"\0" + bytes((40, 90, 200)) * w
z = zlib.compressobj(1)
data = b"".join(z.compress(row) for _ in range(h)) + z.flush()
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
with open(f"{sys.argv[1]}/large.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))
PY
mkdir -p "$dir/home/config"
HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" "$new" --export "$dir/large.quoril" "$dir/large.png" > /dev/null
rm -f "$dir/large.png"

# The click's time on the clock the helper logs by (CLOCK_MONOTONIC, ms), then the click on the
# canvas's middle; the program's CPU over the 9.5 s that follow.
cat > "$dir/click.sh" <<'SH'
set -u
pid=$(xdotool getwindowpid "$WIN")
t0=$(awk '{ print $14 + $15 }' /proc/"$pid"/stat)
python3 -c 'import time; print("%.3f" % (time.monotonic() * 1000))' > "$1"
xdotool mousemove --window "$WIN" 660 420 click 1
(
  sleep 9.5
  t1=$(awk '{ print $14 + $15 }' /proc/"$pid"/stat)
  echo $(( (t1 - t0) * 1000 * 2 / 19 / $(getconf CLK_TCK) )) > "$2"
) &
SH

touch "$dir/old.rows" "$dir/new.rows"
for run in $(seq "$runs"); do
  for build in new old; do
    eval "program=\$$build"
    rm -rf "$dir/home" "$dir/frames.log" "$dir/clicked" "$dir/cpu"
    mkdir -p "$dir/home/config"
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" DRAG_FRAMES_LOG="$dir/frames.log" DRAG_FRAMES_PROBE=560,600 \
      taskset -c "$cores" "$dir/drag_frames" 1200 790 1 30000 1 'xdotool key --window $WIN shift+g' \
      0 "sh $dir/click.sh $dir/clicked $dir/cpu" -- "$program" "$dir/large.quoril" > "$dir/row" 2> /dev/null || true
    [ -s "$dir/frames.log" ] && [ -s "$dir/clicked" ] || { echo "$build: no drawings watched; run left out" >&2; continue; }
    awk -v clicked="$(cat "$dir/clicked")" -v cpu="$(cat "$dir/cpu" 2> /dev/null || echo -)" '
      NF >= 8 && !filled { if (n == 0) first = $1
                           # Blue still: the fill has not landed. A frame sent in boxes is
                           # reported a box at a time, together.
                           if ($8 > 150) { if (n == 0 || $1 - at > 4) draws++; at = $1; n++ }
                           else { filled = $1 } }
      END { if (filled && filled > first) printf "%.1f %.2f %s\n", draws / ((filled - first) / 1000), (filled - clicked) / 1000, cpu
            else print "left out: the canvas never showed filled" > "/dev/stderr" }
    ' "$dir/frames.log" >> "$dir/$build.rows"
  done
done

# Each build's runs, the lowest and highest.
awk '
  function range(list,   a, k, i, j, t) {
    k = split(list, a, " ")
    if (k == 0) return "-"
    for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return a[1] == a[k] ? a[1] : a[1] "-" a[k]
  }
  FILENAME ~ /old.rows$/ { for (k = 1; k <= 3; ++k) o[k] = o[k] " " $k }
  FILENAME ~ /new.rows$/ { for (k = 1; k <= 3; ++k) w[k] = w[k] " " $k }
  END {
    printf "%-10s %12s %10s %10s\n", "", "frames/s", "fill s", "cpu"
    printf "%-10s %12s %10s %10s\n", "baseline", range(o[1]), range(o[2]), range(o[3])
    printf "%-10s %12s %10s %10s\n", "this", range(w[1]), range(w[2]), range(w[3])
  }
' "$dir/old.rows" "$dir/new.rows"

#!/bin/sh
# Real time playback in the real window with every frame kept, beside a load: the program on
# a private virtual display with the software GL renderer (llvmpipe), this build and a
# baseline in turn, RUNS times, on the same cores as LOAD command-line exports (default 8, a
# 3000^2 picture to PSD over and over) started beside it. A 96-frame animation (made here as
# numbered PNGs and turned into a document by this build's --export) is opened, played with
# Return, left to loop for 12 s (its first pass through makes every frame's picture; the
# cache then holds them all), and the window's drawings over the next 10 s are counted with
# the Damage extension by the drag helper (bench/window/drag_frames.cpp, one pointer step in
# the status bar's empty end). Each playback step is one drawing, so at 24 fps a window that
# shows every frame draws 240 in 10 s; "unshown" is 24 x the seconds less the drawings (0
# when more came), the frames the clock stepped past.
#
# Rows: 720p and 1080p.
#
# 2 Jan, cores 1-4 (shared with other sessions: load 50-96 on 15 cores), 3 runs each; baseline:
# main's build before the redraw was asked for from the frame's start and a late redraw got
# an interval of slack; fps and unshown frames in 10 s, lowest - highest run:
#   LOAD=0   720p   23.1 - 24.1,  0 -  9     this  24.2 - 24.3,  0 -  0 (a first run at load 90
#            1080p  19.4 - 23.9,  1 - 46           24.0 - 24.2,  0 -  0  drew 0.7 and 6 fps)
#   LOAD=2   720p   23.1 - 23.8,  2 -  9           22.9 - 24.3,  0 - 11
#            1080p  19.9 - 23.7,  3 - 41           21.1 - 24.1,  0 - 29
#   LOAD=8   720p    8.8 - 13.3, 107 - 152          7.4 - 18.8, 52 - 166
#            1080p   7.3 - 13.4, 106 - 167          8.7 -  9.8, 142 - 153
# Where the window draws fewer than 24 frames a second whatever the clock does (1080p beside
# a load, or eight exports on its four cores), its own frame (the kept picture uploaded, the
# interface and the present on the software renderer) is longer than the interval: those
# frames cannot all be shown in real time.
#
# Usage: sh bench/playback_frames_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
# BENCH_DISPLAY picks the virtual display's number, LOAD the exports beside it (0: none).
set -eu
new="$1"
old="$2"
runs="${3:-1}"
cores="${4:-1-4}"
load="${LOAD:-8}"
for tool in Xvfb xdotool c++ taskset python3; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
display=":${BENCH_DISPLAY:-$((150 + $$ % 100))}"
xvfb=0
cleanup() {
  [ -f "$dir/stop" ] || touch "$dir/stop"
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

# The frames: a gradient with a band and a disc that move, each frame its own picture; the
# load's picture: 3000^2 of noise.
python3 - "$dir" <<'PY'
import os, random, struct, sys, zlib
def png(path, w, h, row):
    raw = b"".join(b"\0" + row(y) for y in range(h))
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
for name, (w, h) in (("720p", (1280, 720)), ("1080p", (1920, 1080))):
    os.makedirs(f"{sys.argv[1]}/{name}")
    for i in range(96):
        x0 = i * w // 96
        def row(y):
            base = bytes((40 + y * 150 // h, 60, 160 - y * 100 // h)) * w
            if h // 6 < y < h * 2 // 3:
                band = bytes((220, 40 + i, 90)) * (w // 4)
                base = base[: 3 * x0] + band[: 3 * (w - x0)] + base[3 * (x0 + w // 4):]
            return base[: 3 * w]
        png(f"{sys.argv[1]}/{name}/frame_{i + 1:03d}.png", w, h, row)
rng = random.Random(5)
noise = bytes(rng.getrandbits(8) for _ in range(3000 * 3))
png(f"{sys.argv[1]}/load.png", 3000, 3000, lambda y: noise[y % 3000 * 3:] + noise[: y % 3000 * 3])
PY
mkdir -p "$dir/home/config"
for doc in 720p 1080p; do
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" "$new" --export "$dir/$doc.quoril" "$dir/$doc/" > /dev/null
done

# The load: exports in loops until the stop file shows, on the program's cores.
for k in $(seq "$load"); do
  (
    mkdir -p "$dir/load$k/config"
    while [ ! -f "$dir/stop" ]; do
      HOME="$dir/load$k" XDG_CONFIG_HOME="$dir/load$k/config" taskset -c "$cores" "$new" --export "$dir/load$k/out.psd" \
        "$dir/load.png" > /dev/null 2>&1 || true
    done
  ) &
done

# The window is 1280 x 800; the pointer step lands in the status bar's empty right end.
for run in $(seq "$runs"); do
  for build in new old; do
    eval "program=\$$build"
    for doc in 720p 1080p; do
      rm -rf "$dir/home"
      mkdir -p "$dir/home/config"
      HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$dir/drag_frames" 1200 790 1 10000 \
        12 'xdotool key --window $WIN Return' -- "$program" "$dir/$doc.quoril" | sed "s/^/$doc /" >> "$dir/$build.rows" || true
    done
  done
done
touch "$dir/stop"

# Each row's runs: drawings a second and the frames not shown (the lowest and highest run).
printf '%-8s %28s %28s\n' "canvas" "baseline fps, unshown" "this fps, unshown"
awk '
  function unshown(frames, secs,   u) { u = int(24 * secs + 0.5) - frames; return u < 0 ? 0 : u }
  FILENAME ~ /old.rows$/ { of[$1] = of[$1] " " $4; ou[$1] = ou[$1] " " unshown($2, $3); if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  FILENAME ~ /new.rows$/ { nf[$1] = nf[$1] " " $4; nu[$1] = nu[$1] " " unshown($2, $3) }
  function sorted(list, a,   k, i, j, t) {
    k = split(list, a, " ")
    for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k
  }
  function cell(fl, ul,   f, u, kf, ku) {
    kf = sorted(fl, f); ku = sorted(ul, u)
    if (kf == 0) return sprintf("%28s", "-")
    return sprintf("%5.1f - %5.1f, %3d - %3d", f[1], f[kf], u[1], u[ku])
  }
  END { for (i = 1; i <= n; ++i) printf "%-8s %28s %28s\n", order[i], cell(of[order[i]], ou[order[i]]), cell(nf[order[i]], nu[order[i]]) }
' "$dir/old.rows" "$dir/new.rows"

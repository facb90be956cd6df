#!/bin/sh
# How soon the window shows its first frame and how long it then stops answering: the real
# program on a private virtual display (software OpenGL), started RUNS times in turn with a
# baseline build, both pinned to the same cores, each start with fresh preferences. A helper
# (bench/startup/startup_frames.cpp) starts the command, watches its window with the Damage
# extension and steps the pointer between two menu titles every 20 ms for three seconds after
# the first frame, so a window that answers draws again and again.
#
# Rows, each the median of the runs (milliseconds): the window mapped, the first frame (the
# first drawing after which the window is not black), the longest gap between frames in the
# three seconds after it; for the start with nothing to open, the start with FILE given on the
# command line (a 4096^2 PNG of noise made with ImageMagick when none is named), the start of
# the Japanese interface (its fonts hold thousands of glyphs more) and the start with the
# Reference window open again, as it was at the last quit (its own fonts). The
# settled windows of the two builds are compared pixel for pixel (ImageMagick compare -metric
# AE: the number of pixels that differ; the worktree's icon font may differ from the baseline's).
#
# 31 Dec, 15 cores shared with six other sessions (load 19-21), both builds on cores 4-7, 5 runs
# (FILE: a 97 MB 4096^2 PNG of noise):
#                         mapped  first frame  longest gap
#   baseline start           216      523          41
#   this     start           225      310          42
#   baseline open FILE       219      542         132
#   this     open FILE       232      327         147
#   baseline Japanese        227      889          46
#   this     Japanese        226      415          40
#   baseline Reference       218      512         213
#   this     Reference       221      294         123
# 1 Jan, SDL and GTK loaded by the window rather than linked (GTK on a thread as the loop
# starts), the previous build as baseline, cores 8-11, load 21, 5 runs:
#                         mapped  first frame  longest gap
#   baseline start           173      278          40
#   this     start           173      262          41
#   baseline open FILE       169      289         117
#   this     open FILE       174      283         126
#   baseline Japanese        174      366          41
#   this     Japanese        168      372          40
#   baseline Reference       174      259         118
#   this     Reference       169      246         122
# (GTK loaded on the main thread at the first idle frame instead added 10-30 ms to the gap.)
# 1 Jan, cairo, Xlib and XInput, HarfBuzz, FriBidi and the codecs loaded on first use and
# libhwy no longer loaded, main's build as baseline, cores 8-11, load 17-21, two runs of 5:
#                         mapped     first frame  longest gap
#   baseline start        170, 191    254, 269      47, 38
#   this     start        163, 181    256, 264      39, 51
#   baseline open FILE    171, 173    275, 303     131, 126
#   this     open FILE    159, 162    251, 290     117, 125
#   baseline Japanese     178, 189    373, 388      41, 54
#   this     Japanese     159, 173    388, 367      39, 42
#   baseline Reference    175, 180    251, 299     137, 142
#   this     Reference    158, 162    249, 292     129, 123
# The settled windows are the same pixels. Where the first frame's time went before: the font
# atlas baked on the main thread (about 200 ms); now a worker bakes it from the program's start,
# first only the glyphs of the interface's texts. What is left: loading the libraries (70-100 ms
# before main), the GL driver with the window (75 ms), the compositor's shaders (45-70 ms) and
# the first present (55-70 ms). The open's longest gap, the same in both builds, is GTK starting
# on the first idle frame: with no session bus (a bare Xvfb) it forks dbus-launch from a process
# holding the picture; run under dbus-run-session, as a desktop has one, it is 50 ms. The Reference window's is its own window and GL surface made, and the
# wait for its first atlas (about 90 ms on these loaded cores).
#
#   sh bench/startup_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES] [FILE]
set -eu
new="$1"
old="$2"
runs="${3:-5}"
cores="${4:-4-7}"
file="${5:-}"
for tool in Xvfb import compare convert c++ taskset; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
display=":$((200 + $$ % 500))"
cleanup() {
  kill "$xvfb" 2> /dev/null || true
  rm -rf "$dir"
}
xvfb=0
trap cleanup EXIT
c++ -O2 -std=c++20 -o "$dir/startup_frames" "$here/startup/startup_frames.cpp" -lX11 -lXdamage -lXtst ||
  { echo "skipped: the X11, Damage and XTest headers are needed"; exit 77; }
# A black root: the window is black until its first frame, and the first frame is the first
# drawing after which it is not.
Xvfb "$display" -screen 0 1600x1000x24 -br -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
sleep 1
if [ -z "$file" ]; then
  file="$dir/noise.png"
  convert -size 4096x4096 plasma:fractal +noise Gaussian "$file"
fi

# One start: its figures appended to $dir/NAME.rows, the settled window's shot to
# $dir/NAME.png; its preferences file holds $PREFERENCES when that is set.
start_once() {
  name="$1"
  shift
  rm -rf "$dir/home"
  mkdir -p "$dir/home/config/quoril"
  [ -z "${PREFERENCES:-}" ] || printf '%s\n' "$PREFERENCES" > "$dir/home/config/quoril/settings.toml"
  rm -f "$dir/control"
  mkfifo "$dir/control"
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" \
    taskset -c "$cores" "$dir/startup_frames" 3 -- "$@" < "$dir/control" > "$dir/out" 2> "$dir/err" &
  watcher=$!
  exec 3> "$dir/control"
  for _ in $(seq 1 300); do
    grep -q settled "$dir/out" 2> /dev/null && break
    kill -0 "$watcher" 2> /dev/null || break
    sleep 0.1
  done
  import -window root "$dir/$name.png" 2> /dev/null || true
  exec 3>&-
  wait "$watcher" || { echo "$name: the window never drew"; cat "$dir/err"; }
  head -1 "$dir/out" >> "$dir/$name.rows"
}

i=0
while [ "$i" -lt "$runs" ]; do
  start_once old-start "$old"
  start_once new-start "$new"
  start_once old-open "$old" "$file"
  start_once new-open "$new" "$file"
  PREFERENCES='locale = "ja"' start_once old-japanese "$old"
  PREFERENCES='locale = "ja"' start_once new-japanese "$new"
  PREFERENCES='reference_popped_out = true' start_once old-reference "$old"
  PREFERENCES='reference_popped_out = true' start_once new-reference "$new"
  i=$((i + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { awk -v c="$2" '{ print $c }' "$dir/$1.rows" | median; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores $cores, $runs runs"
printf "%-22s %8s %12s %12s\n" "" mapped "first frame" "longest gap"
for row in old-start new-start old-open new-open old-japanese new-japanese old-reference new-reference; do
  printf "%-22s %8s %12s %12s\n" "$row" "$(column $row 1)" "$(column $row 2)" "$(column $row 3)"
done
for kind in start open japanese reference; do
  echo "settled $kind window, pixels that differ: $(compare -metric AE "$dir/old-$kind.png" "$dir/new-$kind.png" null: 2>&1 || true)"
done
if [ -n "${KEEP_SHOTS:-}" ]; then cp "$dir"/*.png "$KEEP_SHOTS"/; fi

#!/bin/sh
# How long a quit takes on a loaded machine: the real window on a private virtual display
# (software OpenGL), this build and a baseline in turn, RUNS times, pinned to the same cores
# with one busy loop more than those cores running beside it. Each start opens a large picture
# of noise (8000x6000, made with ImageMagick) and is asked to quit half a second after its window
# shows, while the picture is still being read: by Ctrl+Q sent with xdotool, and by SIGTERM, as a
# session ending does. The figure is the time from the request to the process's end; a start
# that does not end with status 0 within 15 s is reported and counts as 15000.
#
# Rows, each the median of the runs (milliseconds): Ctrl+Q and SIGTERM for each build, and the
# same for a start with nothing to open (the floor: the quit with no read under way).
#
# 2 Jan, cores 7-8 of a machine at load 24-32, one run, this build against itself (the script's
# first run; its baseline should be a build before the bounded quit):
#                       baseline  this
#   key     picture        299     242
#   key     empty          111     117
#   signal  picture        205     266
#   signal  empty           91      91
#
#   sh bench/quit_under_load_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
set -eu
new="$1"
old="$2"
runs="${3:-5}"
cores="${4:-4-7}"
for tool in Xvfb xdotool convert taskset; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
dir=$(mktemp -d)
display=":$((200 + $$ % 500))"
xvfb=0
load_pids=""
stop_load() {
  for p in $load_pids; do kill "$p" 2> /dev/null || true; done
  load_pids=""
}
cleanup() {
  stop_load
  kill "$xvfb" 2> /dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
sleep 1
picture="$dir/large.png"
convert -size 8000x6000 xc: +noise Random -alpha off "$picture"
core_count=$(taskset -c "$cores" nproc)

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One start of BUILD (with FILE when given), quit by WAY (key or signal); its time appended to
# $dir/NAME.rows.
quit_once() {
  name="$1" build="$2" way="$3" file="${4:-}"
  rm -rf "$dir/home"
  mkdir -p "$dir/home/config/quoril"
  # shellcheck disable=SC2086
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$build" $file \
    > /dev/null 2>&1 &
  program=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$program" 2> /dev/null | head -1) || true
  if [ -z "$window" ]; then
    echo "$name: the window never showed"
    kill -9 "$program" 2> /dev/null || true
    echo 15000 >> "$dir/$name.rows"
    return
  fi
  i=0
  while [ "$i" -le "$core_count" ]; do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    load_pids="$load_pids $!"
    i=$((i + 1))
  done
  sleep 0.5
  asked=$(now_ms)
  if [ "$way" = key ]; then
    xdotool key --window "$window" ctrl+q
  else
    kill -TERM "$program"
  fi
  ended=""
  while [ $(($(now_ms) - asked)) -lt 15000 ]; do
    if ! kill -0 "$program" 2> /dev/null; then
      ended=$(now_ms)
      break
    fi
    sleep 0.01
  done
  stop_load
  if [ -z "$ended" ]; then
    echo "$name: still running 15 s after the quit"
    kill -9 "$program" 2> /dev/null || true
    wait "$program" 2> /dev/null || true
    echo 15000 >> "$dir/$name.rows"
    return
  fi
  status=0
  wait "$program" || status=$?
  [ "$status" -eq 0 ] || echo "$name: ended with status $status"
  echo $((ended - asked)) >> "$dir/$name.rows"
}

r=0
while [ "$r" -lt "$runs" ]; do
  for way in key signal; do
    quit_once "old-$way-picture" "$old" "$way" "$picture"
    quit_once "new-$way-picture" "$new" "$way" "$picture"
    quit_once "old-$way-empty" "$old" "$way"
    quit_once "new-$way-empty" "$new" "$way"
  done
  r=$((r + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores $cores, $runs runs, quit in ms (median)"
printf "%-10s %-9s %10s %10s\n" "" "" baseline this
for way in key signal; do
  for what in picture empty; do
    printf "%-10s %-9s %10s %10s\n" "$way" "$what" \
      "$(median < "$dir/old-$way-$what.rows")" "$(median < "$dir/new-$way-$what.rows")"
  done
done

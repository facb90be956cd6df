# The set-up the window benches share: each drives two builds ($new and $old) under an X server
# of its own, watched by a small X client from bench/window/. `window_bench_arguments
# DEFAULT_CORES NEW OLD [RUNS] [CORES]` reads the benches' common arguments into $new, $old,
# $runs (1 unless given) and $cores; `make_documents FUNCTION` runs the bench's FUNCTION, which
# makes its files, in a subshell with settings of its own under $dir/make and no display, so
# no window opens and no user setting counts; `start_window_bench NAME` checks the tools, makes the scratch folder $dir,
# builds $dir/NAME from bench/window/NAME.cpp and starts the server on $display. `wanted ROW`
# says whether BENCH_ONLY (a list of row names, empty for all) asks for that row; `timed WANT
# COMMAND...` prints a command's seconds, its output checked against the pattern WANT;
# `picture_appeared BUILD FILE` starts BUILD on FILE with fresh settings under
# bench/window/picture_open.cpp (built by start_window_bench picture_open) on $cores and prints
# its line of times; `appeared_in_turn FILE` runs the bench's own `appeared BUILD FILE` RUNS
# times for $old and $new in turn into $dir/old.rows and $dir/new.rows. `picked_blue SHOT X Y`
# counts the selection's blue (its box and handles, the outlines of a group's paths) in a
# screenshot of the window, over the canvas area away from window point X, Y.
window_bench_arguments() {
  default_cores="$1"
  shift
  new="$1"
  old="$2"
  runs="${3:-1}"
  cores="${4:-$default_cores}"
}
make_documents() {
  echo "making the documents"
  (
    export HOME="$dir/make" XDG_CONFIG_HOME="$dir/make/config"
    unset DISPLAY
    "$1"
  )
}
start_window_bench() {
  for tool in Xvfb xdotool c++ taskset; do
    command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
  done
  probe="$(dirname "$new")/tools/quoril-probe"
  [ -x "$probe" ] || { echo "skipped: needs $probe"; exit 77; }
  here=$(cd "$(dirname "$0")" && pwd)
  dir=$(mktemp -d)
  display=":${BENCH_DISPLAY:-$((150 + $$ % 100))}"
  xvfb=0
  trap 'kill "$xvfb" 2> /dev/null || true; rm -rf "$dir"' EXIT
  c++ -O2 -std=c++20 -o "$dir/$1" "$here/window/$1.cpp" -lX11 -lXdamage -lXtst -lpthread ||
    { echo "skipped: the X11, Damage and XTest headers are needed"; exit 77; }
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb=$!
  export DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1
  sleep 1
}
wanted() {
  [ -z "${BENCH_ONLY:-}" ] && return 0
  case " $BENCH_ONLY " in *" $1 "*) return 0 ;; esac
  return 1
}
timed() {
  want="$1"
  shift
  start=$(date +%s.%N)
  out=$("$@" 2>&1) || { echo "failed: $* ($out)" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$out" | grep -q "$want" || { echo "wrong: $* gave $out" >&2; exit 1; }
  echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}
picture_appeared() {
  rm -rf "$dir/home"
  mkdir -p "$dir/home/config"
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$dir/picture_open" 60 -- "$1" "$2" | tail -1
}
appeared_in_turn() {
  : > "$dir/old.rows"
  : > "$dir/new.rows"
  for run in $(seq "$runs"); do
    appeared "$old" "$1" >> "$dir/old.rows"
    appeared "$new" "$1" >> "$dir/new.rows"
  done
}
picked_blue() {
  convert "$1" ppm:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
parts = data.split(maxsplit=4)
w, pixels = int(parts[1]), parts[4]
cx, cy = int(sys.argv[1]), int(sys.argv[2])
n = 0
for y in range(72, 752):
    for x in range(60, 960):
        if abs(x - cx) < 80 and abs(y - cy) < 80:
            continue
        i = (y * w + x) * 3
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        n += b >= 0xf0 and r < 0x70 and 0x90 <= g <= 0xc0
print(n)' "$2" "$3"
}

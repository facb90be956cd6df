# Shared by the window memory benches: with $quoril, $probe and $edge set, a private virtual
# display (removed at the end with the run's folder and the program), a new EDGE x EDGE
# painting of one layer (opaque grain with `$noise` set to a seed) opened in the real window,
# `$window` its X window, `$pixels` its pixel
# bytes (one RGBA8 copy), `rss_kb` and `peak_kb` the program's resident and peak resident
# memory (VmRSS, VmHWM), `await_window TRIES ARGS...` (the first visible window `xdotool
# search` finds with ARGS within TRIES half-seconds, or nothing), `save_in_place TRIES` (Ctrl+S
# in the window, waiting as long for the painting's file to change) and `settle`, which waits
# until the resident size holds still for two
# seconds. Sourced, not run; exits 77 without Xvfb, xdotool or `$needs` (more tools).
for tool in Xvfb xdotool ${needs:-}; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
dir=$(mktemp -d)
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
display=":$((200 + $$ % 500))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
cleanup() {
  [ "$app" -gt 0 ] && { kill "$app" 2> /dev/null || true; wait "$app" 2> /dev/null || true; }
  kill "$xvfb" 2> /dev/null || true
  rm -rf "$dir"
}
app=0
trap cleanup EXIT
export DISPLAY="$display"
sleep 1

"$probe" save-new "$edge" "$edge" 1 "$dir/big.quoril" ${noise:+--noise "$noise"} > /dev/null
pixels=$((edge * edge * 4))
"$quoril" "$dir/big.quoril" > "$dir/log" 2>&1 &
app=$!
await_window() {
  tries=$1
  shift
  found=""
  for _ in $(seq 1 "$tries"); do
    found=$(xdotool search --onlyvisible "$@" 2> /dev/null | head -1 || true)
    [ -n "$found" ] && break
    sleep 0.5
  done
  echo "$found"
}
window=$(await_window 120 --pid "$app")
[ -n "$window" ] || { echo "the window never appeared"; cat "$dir/log"; exit 1; }
save_in_place() {
  saved_before=$(stat -c %Y "$dir/big.quoril")
  sleep 1
  xdotool windowfocus "$window" 2> /dev/null || true
  xdotool key ctrl+s
  for _ in $(seq 1 "$1"); do
    [ "$(stat -c %Y "$dir/big.quoril")" != "$saved_before" ] && return 0
    sleep 0.5
  done
  echo "the save never reached the file"
  exit 1
}
rss_kb() { awk '/VmRSS/ { print $2 }' "/proc/$app/status"; }
peak_kb() { awk '/VmHWM/ { print $2 }' "/proc/$app/status"; }
settle() {
  last=0
  for _ in $(seq 1 90); do
    now=$(rss_kb)
    [ "$now" = "$last" ] && break
    last=$now
    sleep 2
  done
}

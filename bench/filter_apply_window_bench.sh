#!/bin/sh
# What the real window shows after Return applies Gaussian Blur at radius 50 to an 8000^2
# picture: the program on a private virtual display with the software GL renderer (llvmpipe),
# this build and a baseline in turn, RUNS times, on the same cores. The picture (50 x 50 random
# colour blocks, 160 pixels each) is opened from the command line and left 15 s to show whole;
# then Filter > Gaussian Blur, the radius typed as 50, and Return pressed DELAY seconds later.
# A helper (bench/window/filter_apply.cpp) reads the fitted canvas every 40 ms until it has
# stayed still for 3 s: that settled look is the result. For 0.1, 0.5, 1, 2 and 5 s after
# Return it gives the share of the canvas like the result and the share grey (backdrop or
# undrawn), then the ms from which every look is at least 95 % like the result, a click on the
# Image menu's time to its menu (1.2 s after Return), the ms of the last change (the result
# composited), and the settled look's grey share (0: the result was drawn whole).
#
# Rows (DELAY from the radius to Return):
#   at-once        1 s: its preview is still being made
#   preview-band   5 s: the preview has come and its tiles composite a band at a time
#   preview-whole 20 s: the preview shows whole
# The bench ends when the Filter menu's dialog did not come up (the radius field unseen) or a
# result never settled.
# BENCH_DISPLAY picks the virtual display's number; BENCH_ONLY (row names) runs only those.
#
#   sh bench/filter_apply_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
#
# 4 Jan, cores 5-6 (load 28-30 on 15 cores shared with seven other sessions), two runs each in
# turn, baseline main's build e0b7b870 in the same run; this: the preview still being made let
# finish before the final pass, and the preview shown whole at the view's level while it runs:
#   row           like% at 0.1/0.5/1/2/5 s      whole ms   click ms   settled ms
#   at-once  base 16/16/16/16/33, 16/16/16/16/100   7549, 3619  215, 233   7718, 6434
#            this 16/16/17/17/98, 15/15/15/15/98    2292, 2195  145,  40   8965, 9117
#   band     base 83/84/91/98/100, 58/61/69/78/100  1230, 3328  270, 237   6675, 7333
#            this 61/58/98/98/100, 85/83/98/98/100   837,  515  138,  39   7571, 6757
#   whole    base 98/98/98/98/100                     26         62        5474
#            this 98/98/98/98/100                     25         68        6061
# No grey in any look. The at-once row's sharp result lands later by the preview's own pass.
set -eu
new="$1"
old="$2"
runs="${3:-1}"
cores="${4:-5-6}"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_bench_common.sh"
for tool in convert; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
start_window_bench filter_apply
convert -size 50x50 xc: -seed 3 +noise Random -sample 8000x8000\! -depth 8 -type TrueColor \
  -define png:compression-level=1 "$dir/blocks.png"
[ "$(identify -format %wx%h "$dir/blocks.png")" = 8000x8000 ] || { echo "the picture was not made"; exit 1; }

delay() {
  case "$1" in
    at-once) echo 1 ;;
    preview-band) echo 5 ;;
    preview-whole) echo 20 ;;
  esac
}
: > "$dir/old.rows"
: > "$dir/new.rows"
for run in $(seq "$runs"); do
  for build in old new; do
    eval "program=\$$build"
    for row in at-once preview-band preview-whole; do
      wanted "$row" || continue
      rm -rf "$dir/home" "$dir/dialog.png"
      mkdir -p "$dir/home/config"
      line=$(HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$dir/filter_apply" \
        open 15 'true' \
        menu 1 'xdotool mousemove --window $WIN 214 14 click 1' \
        gaussian 2 'xdotool mousemove --window $WIN 251 79 click 1' \
        radius 0.5 'xdotool mousemove --window $WIN 569 313 keydown ctrl click 1 keyup ctrl' \
        typed 0.3 "xdotool key ctrl+a type 50; import -window \$WIN $dir/dialog.png" \
        focus "$(delay "$row")" 'xdotool key Tab mousemove --window $WIN 520 282 click 1' \
        apply 60 'xdotool key Return' -- "$program" "$dir/blocks.png" 2> /dev/null) || true
      [ -f "$dir/dialog.png" ] || { echo "$row ($build): no screenshot of the dialog"; exit 1; }
      # The dialog's dark title bar over the canvas where it opens.
      dark=$(convert "$dir/dialog.png" -crop 300x14+480+275 -format '%[fx:mean < 0.15 ? 1 : 0]' info:)
      [ "$dark" = 1 ] || { echo "$row ($build): the Gaussian Blur dialog did not open"; exit 1; }
      set -- $line
      [ "$#" -eq 9 ] || { echo "$row ($build): no result ($line)"; exit 1; }
      echo "$row $line" >> "$dir/$build.rows"
    done
  done
done

echo "like/grey % at 0.1 0.5 1 2 5 s, whole ms, click ms, settled ms, grey % settled"
echo "baseline:"
sed 's/^/  /' "$dir/old.rows"
echo "this:"
sed 's/^/  /' "$dir/new.rows"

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
# composited), the settled look's grey share (0: the result was drawn whole), and the ms at
# which the dialog went (the final pass's result landed in the layer).
#
# Rows (DELAY from the radius to Return):
#   at-once        1 s: its preview is still being made
#   preview-band   5 s: the preview has come and its tiles composite a band at a time
#   preview-whole 20 s: the preview shows whole
# and the other filters a large layer meets, each with Return 0.2 s after its value is typed
# (their previews are quicker: still being made then):
#   motion         Motion Blur, distance 200
#   sharpen        Sharpen (an unsharp mask), radius 40
#   brightness     Brightness / Contrast, brightness 40 (a colour adjustment)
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
#
# 4 Jan, cores 5-6 (load 13-21), three runs each in turn, middle figure, baseline main's build
# b27335ec in the same run; this: the reduced previews sampled back a row pair at a time, and a
# spared preview that computes what the final pass would taken as the final pass:
#   row                whole ms   click ms   settled ms   applied ms   (runs)
#   at-once     base     1531        71        5004         4224   (1497-2308, 4597-5642)
#               this      358        62        3605         2869   (70-371, 3546-4304)
#   motion      base       28        47       10405         9594
#               this       22        62        8759         7898
#   sharpen     base       24        70        4556         3733
#               this       22        41        3214         2403
#   brightness  base      377        79         448          448
#               this      435        37         472          435   (383-556: the preview is
#                                                                   done by Return as before)
# No grey in any look.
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
    *) echo 0.2 ;;
  esac
}
# Each row's filter: its menu title's x, its item's y, the value field's y, the value typed and
# the y of the dialog's title bar (each dialog stands centred on the canvas, a taller one higher).
filter_of() {
  case "$1" in
    motion) echo 214 115 327 200 268 ;;
    sharpen) echo 214 151 311 40 250 ;;
    brightness) echo 75 adjustments 300 40 268 ;;
    *) echo 214 79 313 50 282 ;;
  esac
}
: > "$dir/old.rows"
: > "$dir/new.rows"
for run in $(seq "$runs"); do
  for build in old new; do
    eval "program=\$$build"
    for row in at-once preview-band preview-whole motion sharpen brightness; do
      wanted "$row" || continue
      rm -rf "$dir/home" "$dir/dialog.png"
      mkdir -p "$dir/home/config"
      set -- $(filter_of "$row")
      menu_x=$1 item_y=$2 field_y=$3 value=$4 title_y=$5
      if [ "$item_y" = adjustments ]; then
        # Image > Adjustments > Brightness / Contrast…
        item='xdotool mousemove --window $WIN 125 42 sleep 0.3 mousemove --window $WIN 330 42 sleep 0.3 mousemove --window $WIN 390 42 click 1'
      else
        item="xdotool mousemove --window \$WIN 251 $item_y click 1"
      fi
      line=$(HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" taskset -c "$cores" "$dir/filter_apply" \
        open 15 'true' \
        menu 1 "xdotool mousemove --window \$WIN $menu_x 14 click 1" \
        filter 2 "$item" \
        field 0.5 "xdotool mousemove --window \$WIN 569 $field_y keydown ctrl click 1 keyup ctrl" \
        typed 0.3 "xdotool key ctrl+a type $value; import -window \$WIN $dir/dialog.png" \
        focus "$(delay "$row")" "xdotool key Tab mousemove --window \$WIN 520 $title_y click 1" \
        apply 60 'xdotool key Return' -- "$program" "$dir/blocks.png" 2> /dev/null) || true
      [ -f "$dir/dialog.png" ] || { echo "$row ($build): no screenshot of the dialog"; exit 1; }
      # The dialog's dark title bar over the canvas where it opens.
      dark=$(convert "$dir/dialog.png" -crop 300x10+480+$((title_y - 5)) -format '%[fx:mean < 0.15 ? 1 : 0]' info:)
      [ "$dark" = 1 ] || { echo "$row ($build): the filter's dialog did not open"; exit 1; }
      set -- $line
      [ "$#" -eq 10 ] || { echo "$row ($build): no result ($line)"; exit 1; }
      echo "$row $line" >> "$dir/$build.rows"
    done
  done
done

echo "like/grey % at 0.1 0.5 1 2 5 s, whole ms, click ms, settled ms, grey % settled, applied ms"
echo "baseline:"
sed 's/^/  /' "$dir/old.rows"
echo "this:"
sed 's/^/  /' "$dir/new.rows"

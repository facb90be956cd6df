#!/bin/sh
# How a 16384^2 photo-like JPEG opens, baseline, with restart markers and progressive, on the
# cores given (CORES, both builds and the peer in turn, RUNS times, the middle run's figures
# printed). The pictures are made here by bench/peers/jpeg_peer.c (smooth ramps with fine noise,
# quality 90, 4:2:0); "camera" is the photo with a restart marker every row of MCUs, as many
# cameras write them, and "thumbnail" that camera's file with a 160x160 EXIF thumbnail as cameras
# store one; the progressive one is 3/4 of EDGE a side, the largest that opens within the decode's working
# memory in both builds (its coefficients are held whole until its last scan).
#   peer       libjpeg-turbo alone decoding the file to RGBA rows, and at 1/8 a side (the scaled
#              decode a first look comes from): the floor under any open of the file
#   open       `quoril-probe import FILE` of both builds: the file read, decoded and its document
#              built, the window's open worker's work; it checks the document is EDGE x EDGE
# and a second table, the same pictures opened with `quoril FILE` under a private X server with
# the software renderer, both builds (ms from the program's start, read back from the screen by
# bench/window/picture_open.cpp; each row checked to have shown the picture whole and sharp):
#   canvas     the canvas area first shows a canvas: the picture or its loading pattern
#   whole      the whole picture shows, no loading pattern and no tile left to composite
#   sharp      the same once the picture is the document, at its full detail
#   click      a click on the Image menu 1.5 s after the window showed, to its menu
#   lapse      how long the area went back to the loading pattern or undrawn tiles after whole
#
#   sh bench/jpeg_open_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES] [EDGE]
# (BENCH_ONLY="thumbnail photo" for some rows only)
#
# 3 Jan, cores 11-14 of a machine shared by eight sessions (load 60-120), three runs, the middle
# one's by the time to sharp; baseline: main at 243a0f26, which showed nothing of a JPEG until
# its decode ended and its document's canvas was made; this: the canvas from the header, the
# whole picture from the 1/8 scaled decode, its rows a strip at a time after it, the document
# landing when they end, the first look kept over its canvas until that has its own:
#   picture        peer s    1/8 s   open old s   open new s
#   photo            0.61     0.36         2.08         1.20
#   progressive      2.45     2.85         3.95         2.65
#                 old: canvas whole sharp click lapse  new: canvas whole sharp click lapse
#   photo             4005   4005   4005     87      0          659   1051   2315    142      0
#   progressive       3894   3894   3894     51      0          730   1709   3668     60      0
# A progressive file's scaled decode reads every scan, as the whole decode does: its first look
# costs nearly a decode of its own (an hour before, on a quieter machine: peer 0.96 s, 1/8
# 0.90 s). Sharp is the document's canvas composited at the view's level on the software
# renderer, after the decode.
#
# 3 Jan, cores 4,5,6,13 of the same machine (load 30-85 from the other sessions), three runs, the
# middle one's by the time to sharp; baseline: main at eacf06a9 (the rows above); this: the
# picture named on the command line read and given its first look from the program's start,
# while the window and its GL context are made (the open takes those bytes and that look), a
# progressive file's look from its first scan alone, without block smoothing:
#   quieter (load 30)  old: canvas whole sharp click lapse  new: canvas whole sharp click lapse
#   photo                     497    873   2510     88      0          507    686   1791    133      0
#   progressive               348   1318   2732     84      0          546    546   1871    149      0
#   heavy (load 80)
#   photo                    1226   2740   5178     88      0         1834   1834   4818    105      0
#   progressive              1184   4738   8228    132      0         1963   1963   7627    160      0
#   beside a busy loop on each bench core (load 80)
#   photo                    1839   4200   8686    173      0         1151   1566   5278    110      0
#   progressive              1287   6478  14505    132      0         1096   2772   8368     63      0
# (The heavy rows' build gave the canvas its size only with the look; the others show it from
# the header read ahead.) A baseline JPEG's look is libjpeg's 1/8 decode, which still reads
# every scan's codes (the "1/8 s" column): on a quiet machine it lands as the window's first
# frame does, beside a load after it. A progressive file's first scan is read in a tenth of its
# decode, but the library still clears and fills its whole coefficient buffer for it (some
# 450 MB at 12288^2), which is most of what its look costs now. Sharp waits for the whole
# decode, the document's tiles and its composite at the view's level.
#
# 3 Jan, cores 4,5,6,13 (load 33-38 from the other sessions), three runs each interleaved, the
# middle one's by the time to sharp; baseline: main at 489d6d61 (the "new" rows above); this: the
# picture decoded from the program's start (once its look is made, or once the window's open asks
# for it), its tiles packed ahead for the open's tile store, two strips' tiles made at once:
#   quieter              old: canvas whole sharp click  new: canvas whole sharp click
#   photo                        488    542   1342   102          572    624   1250    90
#   progressive                  757    870   2199    51          632    632   1658    88
#   beside a busy loop on each bench core
#   photo                        773    877   2526    78          571   1052   1967    52
#   progressive                  664    839   3344    59          654    870   2909    35
# The decode now runs beside the look once the window is up: on a busy machine the photo is the
# document half a second sooner, its whole first look some 0.1-0.2 s later (both compete for the
# same cores; the rows show from the canvas's first frame meanwhile).
#
# 3 Jan, cores 4,5,6,3 (load 36-50 from the other sessions), three runs each interleaved, the
# middle one's by the time to sharp, which is now taken where the canvas area settles on its own
# picture (no look after it more than a few levels off at 0.5 % of its points), no longer at the
# title's change while the loading picture still covered the canvas; baseline: main at f37fa403;
# this: the loading picture mixed over the paper in linear light as the canvas's level (the
# landed canvas takes it as its first look, no coarse picture made again); the progressive busy
# row with the integer sums, the others before them:
#   quieter              old: canvas whole sharp click  new: canvas whole sharp click
#   photo                        451    663   1936    60          469    682   1621    58
#   progressive                  569    633   2285    48          622    622   2357    41
#   beside a busy loop on each bench core
#   photo                        596   1191   3263    57          819   1365   3255    35
#   progressive                  592    700   3655    31          576    742   3291    39
# Sharp beside a load is the decode's own end (libjpeg's one stream gets half a core there: its
# photo decode alone takes 1.6 s beside the loop, 3.0 s in the window) and 0.3-0.7 s from the
# landing to the canvas's first composite, which waits for its composite texture to be made.
# Within 2 s it is not: that needs the decode itself spread over cores, and the texture made
# while it decodes.
#
# 3 Jan, cores 0-3 (load 18-30 from the other sessions), three runs each interleaved, the middle
# one's by the time to sharp; baseline: main at f7557482 (the rows above); this: the rows decoded
# in bands on threads of their own, a file with restart markers ("camera") in four bands that
# start at restarts, one without in two, the lower skipping the upper's rows (their codes read
# again, no pixels made):
#   quieter          peer s  open old s  new s    old: canvas whole sharp click  new: canvas whole sharp click
#   photo              0.53        0.84   0.75            343    507   1171    37          366    472   1083    40
#   camera             0.53        0.77   0.69            373    534   1182    50          361    643   1094    40
#   progressive        0.94        1.08   1.11            370    370   1490    38          406    406   1419    44
#   beside a busy loop on each bench core
#   photo              1.06        1.97   1.75            633   1017   2559    90          788   1067   2382    42
#   camera             1.07        1.62   1.51            750    810   2496    62          640    981   2306   171
#   progressive        1.92        2.80   2.54            702    861   3390    49          866    866   3381    37
# The decode alone (the codec's strips to a sink that keeps nothing, same cores, quiet): photo
# 0.51 s in one stream, 0.37 in two bands, 0.32 in four, where skipping every row takes 0.31 (the
# codes are half the work and one stream reads them); with restarts the work is shared evenly.
# The open is no longer held by the decode alone: `quoril-probe import` spends some 0.6 s of
# system time, most of it faulting in the tiles' fresh pages, and in the window beside the load
# sharp waits for what follows the decode (the tiles, the landing, the first composite). Whole
# within 0.5 s and sharp within 2 s beside the load are still not met.
# 3 Jan late, cores 0-3 (2-3 shared with another session's builds, load 8-17), three runs each
# interleaved, the middle one's; baseline: main at e0b7b870; this: a camera's EXIF thumbnail
# shown (spread smoothly over the preview) before the 1/8 scaled look, which replaces it:
#   picture     open old s  open new s   old: canvas whole sharp click   new: canvas whole sharp click
#   camera            0.63        0.74              426    540   1106    50          454    561   1116    47
#   thumbnail         0.71        0.74              424    590   1094    65          415    415   1095    70
# The thumbnail's whole picture comes with the canvas's first frame; the camera file without
# one is unchanged (its probe row is within the run-to-run spread).
set -eu
new="$1"
old="$2"
runs="${3:-3}"
cores="${4:-11-14}"
edge="${5:-16384}"
command -v cc > /dev/null 2>&1 || { echo "skipped: needs cc"; exit 77; }
. "$(dirname "$0")/window_bench_common.sh"
start_window_bench picture_open
cc -O2 -o "$dir/jpeg_peer" "$here/peers/jpeg_peer.c" -ljpeg ||
  { echo "skipped: the libjpeg headers are needed"; exit 77; }

echo "making the pictures"
"$dir/jpeg_peer" make "$dir/photo.jpg" "$edge"
"$dir/jpeg_peer" make "$dir/progressive.jpg" "$((edge * 3 / 4))" progressive
"$dir/jpeg_peer" make "$dir/camera.jpg" "$edge" restarts
"$dir/jpeg_peer" make "$dir/thumbnail.jpg" "$edge" thumbnail

export HOME="$dir/cli" XDG_CONFIG_HOME="$dir/cli/config"
mkdir -p "$XDG_CONFIG_HOME"
old_probe="$(dirname "$old")/tools/quoril-probe"
printf '%-12s %8s %8s %12s %12s\n' picture "peer s" "1/8 s" "open old s" "open new s"
for name in photo camera thumbnail progressive; do
  wanted "$name" || continue
  file="$dir/$name.jpg"
  side=$edge
  [ "$name" = progressive ] && side=$((edge * 3 / 4))
  : > "$dir/rows"
  for run in $(seq "$runs"); do
    peer=$(timed "OK ${side}x${side}" taskset -c "$cores" "$dir/jpeg_peer" decode "$file")
    look=$(timed "OK " taskset -c "$cores" "$dir/jpeg_peer" look "$file")
    open=$(timed "OK ${side}x${side} 2 layers" taskset -c "$cores" "$probe" import "$file")
    opened=$(timed "OK ${side}x${side} 2 layers" taskset -c "$cores" "$old_probe" import "$file")
    echo "$open $peer $look $opened" >> "$dir/rows"
  done
  sort -n "$dir/rows" | sed -n "$(( (runs + 1) / 2 ))p" |
    awk -v n="$name" '{ printf "%-12s %8s %8s %12s %12s\n", n, $2, $3, $4, $1 }'
done

# canvas whole sharp click lapse, in ms, of one start of a build on a file.
appeared() { picture_appeared "$1" "$2" | awk '{ print $1, $3, $5, $4, $6 }'; }
echo
printf '%-12s %36s %36s\n' "" "old: canvas whole sharp click lapse" "new: canvas whole sharp click lapse"
for name in photo camera thumbnail progressive; do
  wanted "$name" || continue
  file="$dir/$name.jpg"
  appeared_in_turn "$file"
  for build in old new; do
    # A row whose picture never showed whole and sharp says so: the figures are of a picture seen.
    awk 'NF != 5 || $2 <= 0 || $3 <= 0 { bad = 1 } END { exit bad || NR == 0 }' "$dir/$build.rows" ||
      { echo "$name: the $build build never showed the picture whole: $(cat "$dir/$build.rows")" >&2; exit 1; }
  done
  was=$(sort -n -k3 "$dir/old.rows" | sed -n "$(( (runs + 1) / 2 ))p")
  now=$(sort -n -k3 "$dir/new.rows" | sed -n "$(( (runs + 1) / 2 ))p")
  echo "$was $now" | awk -v n="$name" '{ printf "%-12s %9d %6d %6d %6d %6d    %9d %6d %6d %6d %6d\n", n, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 }'
done

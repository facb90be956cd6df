#!/bin/sh
# How large pictures of the other formats open, on the cores given (CORES, both builds and the
# peer in turn, RUNS times, the middle run's figures printed), for pictures made here
# (bench/peers/jpeg_peer.c and picture_peer.c: smooth ramps with fine noise):
#   jpeg-6000x4000    a camera-sized JPEG of another shape than a square (quality 90, 4:2:0)
#   tiff-none         16384^2 RGB in strips of 64 rows, uncompressed (BigTIFF)
#   tiff-lzw          the same, LZW with the horizontal predictor
#   tiff-deflate      the same, Deflate with the predictor
#   tiff-lzw-tiles    16384^2 in 256x256 tiles, LZW with the predictor
#   tiff-deflate-tiles  the same, Deflate
#   tiff-deflate-16   8000^2 RGB at 16 bits a sample in strips of 64 rows, Deflate with the
#                     predictor (its low bytes noise: a 16384^2 one is past the import's size)
#   tiff-lzw-tiles-16 the same in 256x256 tiles, LZW
#   webp-lossless     16383^2, the largest the format allows
#   webp-lossy        12288^2: libwebp's encoder cannot fit a larger photo's prediction modes
#                     into the format's 512 KiB first partition (16383^2 and 13000^2 fail)
# The first table:
#   peer       the format's library alone decoding the file to RGBA (libjpeg-turbo, libtiff's
#              RGBA reader, libwebp): the floor under a whole decode on one core
#   open       `quoril-probe import FILE` of both builds: the file read, decoded and its
#              document built (Paper and the picture's tiles); it checks the document's size
#   peak       the same open's largest resident set
# and a second, the same pictures opened with `quoril FILE` under a private X server with the
# software renderer, both builds (ms from the program's start, read back from the screen by
# bench/window/picture_open.cpp, judged on the picture's own fitted rectangle; each row checked
# to have shown the picture whole):
#   canvas / strip / whole / sharp / click, as bench/png_open_bench.sh tells them
#
#   sh bench/picture_formats_open_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
# (BENCH_ONLY="tiff-lzw webp-lossy" for some rows only)
#
# 4 Jan, cores 0-1 (load 30-37 from the other sessions), three runs each in turn, the middle
# one's; baseline main at 63b231e2, which read a TIFF whole through libtiff's RGBA reader into
# a buffer of its own, copied that into the picture and only then made its tiles (nothing shown
# before, three pictures' worth held); this: a TIFF stored upright read a strip of 256 rows at a
# time by the same reader, each strip's tiles made and shown as the next decodes, a compressed
# one in a band a core (two here), and every strip made shown in the window, not only those
# from the top:
#   picture                peer s   open old s   open new s  peak old MB  peak new MB
#   jpeg-6000x4000           0.06         0.13         0.13          138          132
#   tiff-none                0.76         2.04         1.77         2827         1856
#   tiff-lzw                 3.06         4.84         2.25         2450         1515
#   tiff-deflate             1.84         3.04         1.45         2393         1457
#   tiff-lzw-tiles           3.07         4.53         2.76         2449         1508
#   tiff-deflate-tiles       2.64         3.63         1.97         2383         1474
#   webp-lossless            5.35         6.13         6.47         2451         2451
#   webp-lossy               1.72         1.99         2.02          614          614
#                         old: canvas strip whole sharp click  new: canvas strip whole sharp click
#   jpeg-6000x4000             646    646    646    646     40             656    656    656    656     41
#   tiff-none                 4093   4093   4093   4712     24            1802   1856   3065   3065     86
#   tiff-lzw                  5717   5717   5717   6401     28            1086   1138   3445   3445     86
#   tiff-deflate              4400   4400   4400   5037     25            1287   1348   2845   3200     49
#   tiff-lzw-tiles            5345   5345   5345   5866     25            1378   1378   3536   3827     68
#   tiff-deflate-tiles        4842   4842   4842   5421     25            1432   1488   3414   3414     49
#   webp-lossless             6867   6867   6867   7509     25            6927   6927   6927   7448     26
#   webp-lossy                2544   2544   2544   3025     35            2699   2699   2699   2988     29
# The 3:2 JPEG shows whole as the window's canvas first does (its scaled look, then its
# bands). A TIFF is far from whole within 0.5 s: it has no look smaller than itself, and its
# decode (the peer's column on one core) is spread over two cores at best here.
#
# 4 Jan, later, cores 0-1 (load 10-13), three runs each in turn, the middle one's; baseline main
# at 46595252, which decoded a WebP whole before anything showed; this: a still WebP read by
# libwebp's incremental decoder on a thread of its own, its strips shown and made into tiles as
# they come (the JPEG and TIFF rows for the budgets' checks, which change no figure):
#   picture                peer s   open old s   open new s  peak old MB  peak new MB
#   jpeg-6000x4000           0.05         0.12         0.11          135          132
#   tiff-lzw                 2.74         1.84         1.91         1499         1499
#   webp-lossless            4.56         5.11         5.65         2451         2517
#   webp-lossy               1.50         1.74         1.85          614          661
#                         old: canvas strip whole sharp click  new: canvas strip whole sharp click
#   jpeg-6000x4000             536    536    536    536     33             554    554    554    554     37
#   tiff-lzw                   639    639   2739   2739    111             782    782   2857   2857     97
#   webp-lossless             5763   5763   5763   6231     23            1721   1721   6001   6001     40
#   webp-lossy                2165   2165   2165   2461     29             814    814   2247   2247     67
# A WebP's rows now show from the first strip on; whole is still its decode's time (the
# incremental decode costs about 0.3 s more of one core on the lossless picture, which the
# probe's open shows; in the window the tiles are made meanwhile, so sharp comes sooner). The
# lossless picture's first rows wait for an eighth of its data, as libwebp's incremental reader
# does; the lossy one's for its last token partition (this encoder writes eight).
#
# 4 Jan, later still, cores 0-1 (load 9-18), three runs each in turn, the middle one's; baseline
# main at 46595252 (which had neither a WebP's rows as they decode nor what follows); this: a
# TIFF or WebP named on the command line read and decoded while the window is made, as a PNG or
# JPEG was, and a TIFF in strips given a first look of the first row of each strip (the rest of
# a strip is left undecoded for it) before its strips. The probe's open does not change:
#   picture                peer s   open old s   open new s  peak old MB  peak new MB
#   tiff-none                0.61         0.76         0.73         1845         1865
#   tiff-lzw                 2.80         1.98         1.93         1531         1515
#   tiff-deflate             1.90         1.40         1.41         1473         1458
#                         old: canvas strip whole sharp click  new: canvas strip whole sharp click
#   tiff-none                  724    787   1777   1777    101             694    746    746   1929     94
#   tiff-lzw                   782    839   3085   3085    104             686    738    738   3198    104
#   tiff-deflate               801    859   2308   2604    125             959   1015   1015   2813     47
#   tiff-lzw-tiles            1363   1415   3769   3769     70             832    889   3287   3287    142
#   webp-lossless             5857   5857   5857   6546     20            1841   1841   5987   5987     33
#   webp-lossy                2288   2288   2288   2642     27             713    713   2167   2167     52
# (the WebP rows from the run before, with the read ahead only). A TIFF in strips is whole about
# when its first strip shows, its look one row in each 64 of this file; sharp comes 0.1-0.2 s
# later than before, the look's decode and reduction ahead of the strips. Tiles have no cheaper
# row (a tile decodes whole) and only gain the read ahead.
#
# 4 Jan, later again, cores 0-1 (load 24-42 from the other sessions, at its height during the
# probe rows), three runs each in turn, the middle one's; baseline main at 4479d07a; this: plain
# 8-bit RGB or grey compressed TIFFs decoded straight from their strips and tiles (no RGBA
# reader's words), a tiled TIFF's first look of the first row of each row of tiles, a WebP's
# picture on fresh pages (nothing cleared before its decode) and fed in paced steps:
#   picture                peer s   open old s   open new s  peak old MB  peak new MB
#   tiff-none                0.81         2.15         1.10         1856         1853
#   tiff-lzw                 3.31         2.03         2.77         1514         1480
#   tiff-deflate             2.11         1.55         1.78         1454         1455
#   tiff-lzw-tiles           3.05         2.48         2.55         1492         1475
#   webp-lossless            5.24         6.03         6.03         2517         2517
#   webp-lossy               1.77         2.10         1.68          661          661
#                         old: canvas strip whole sharp click  new: canvas strip whole sharp click
#   tiff-none                 1623   1675   1675   2820     59            1660   1712   1712   3027     89
#   tiff-lzw                   763    763    763   3068     51            1106   1165   1165   3447     57
#   tiff-deflate               995   1047   1047   2699     50             977    977    977   2548     71
#   tiff-lzw-tiles            1080   1146   3232   3232     45             828    890    890   3075     45
#   tiff-deflate-tiles         947   1004   2782   2782    149             992   1044   1044   2942     66
#   webp-lossless             1696   1748   5926   6339     33            1322   1378   5587   5587     34
#   webp-lossy                 681    681   2120   2232     17             533    589   1845   1845     87
# The probe and window rows moved by the load more than by the change (the tiff-lzw probe taken
# again after, alternating, four runs each: old 1.95-3.00 s, 2.54-2.63 s user; new 1.65-2.05 s,
# 2.47-2.51 s user). A tiled TIFF is now whole when its look shows, as one in strips is; its
# look has a row a row of tiles (64 here), so it shows the picture's bands coarsely until the
# tiles come.
#
# 4 Jan, late, cores 8-9 (load 13-16 from the other sessions), three runs each in turn, the middle
# one's; baseline main at be12e9da; this: the preview shown while a picture opens reduced a
# picture row at a time (the same bytes, about 60% of the time), and a first look with fewer
# rows than the preview (a TIFF's) reduced once a row of it; the probe's open does not change:
#   picture                peer s   open old s   open new s  peak old MB  peak new MB
#   tiff-lzw                 4.68         3.01         3.55         1512         1498
#   tiff-deflate-tiles       3.68         3.34         2.81         1426         1463
#   tiff-deflate-16          2.18         1.48         1.72          609          611
#   tiff-lzw-tiles-16        2.36         1.77         1.88          707          706
#   webp-lossy               2.96         2.53         2.70          661          661
#                         old: canvas strip whole sharp click  new: canvas strip whole sharp click
#   tiff-lzw                  1372   1372   1372   5368    142            1410   1410   1410   5173    114
#   tiff-deflate-tiles        1296   1296   1296   4916    104            1844   1844   1844   4531     97
#   tiff-deflate-16           1400   1400   1400   3212    273            1707   1707   1707   3011    212
#   tiff-lzw-tiles-16         1427   1427   1427   3316    277            1391   1391   1391   3149     60
#   webp-lossy                1502   1502   3420   3420    117            1617   1617   3508   3508     63
# (webp-lossy from a second run: the first gave 3527 old, 3939 new, within this load's spread).
# Sharp is 0.15-0.4 s sooner on the TIFFs; whole is the window's own start on two cores (the
# look is made before it shows), and sharp still waits for the decode (4.1 s of one core for
# tiff-lzw, on two cores beside the window's drawing and the tiles) and the landing's composite.
set -eu
new="$1"
old="$2"
runs="${3:-3}"
cores="${4:-0-1}"
for tool in python3 cc; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
. "$(dirname "$0")/window_bench_common.sh"
start_window_bench picture_open
cc -O2 -o "$dir/jpeg_peer" "$here/peers/jpeg_peer.c" -ljpeg ||
  { echo "skipped: the libjpeg headers are needed"; exit 77; }
cc -O2 -o "$dir/picture_peer" "$here/peers/picture_peer.c" -ltiff -lwebp ||
  { echo "skipped: the libtiff and libwebp headers are needed"; exit 77; }

pictures="jpeg-6000x4000 tiff-none tiff-lzw tiff-deflate tiff-lzw-tiles tiff-deflate-tiles tiff-deflate-16 tiff-lzw-tiles-16 webp-lossless webp-lossy"
file_of() {
  case "$1" in
    jpeg-*) echo "$dir/$1.jpg" ;;
    tiff-*) echo "$dir/$1.tif" ;;
    webp-*) echo "$dir/$1.webp" ;;
  esac
}
size_of() {
  case "$1" in
    jpeg-6000x4000) echo 6000x4000 ;;
    webp-lossless) echo 16383x16383 ;;
    webp-lossy) echo 12288x12288 ;;
    *-16) echo 8000x8000 ;;
    *) echo 16384x16384 ;;
  esac
}
echo "making the pictures"
for name in $pictures; do
  wanted "$name" || continue
  size=$(size_of "$name")
  case "$name" in
    jpeg-*) taskset -c "$cores" "$dir/jpeg_peer" make "$(file_of "$name")" "$size" ;;
    *) taskset -c "$cores" "$dir/picture_peer" make "$(file_of "$name")" "${size%x*}" "${size#*x}" "$name" ;;
  esac || { echo "failed: making $name" >&2; exit 1; }
done

export HOME="$dir/cli" XDG_CONFIG_HOME="$dir/cli/config"
mkdir -p "$XDG_CONFIG_HOME"
old_probe="$(dirname "$old")/tools/quoril-probe"
# The probe's open: wall seconds and peak MiB, "s MiB".
opened() {
  /usr/bin/time -o "$dir/peak" -f '%e %M' taskset -c "$cores" "$1" import "$2" > "$dir/open.out" 2>&1 &&
    grep -q "OK $3 2 layers" "$dir/open.out" || { echo "failed: $1 import $2" >&2; cat "$dir/open.out" >&2; exit 1; }
  awk '{ printf "%s %d", $1, $2 / 1024 }' "$dir/peak"
}
printf '%-20s %8s %12s %12s %12s %12s\n' picture "peer s" "open old s" "open new s" "peak old MB" "peak new MB"
for name in $pictures; do
  wanted "$name" || continue
  file=$(file_of "$name")
  size=$(size_of "$name")
  : > "$dir/rows"
  for run in $(seq "$runs"); do
    case "$name" in
      jpeg-*) peer=$(timed "OK $size" taskset -c "$cores" "$dir/jpeg_peer" decode "$file") ;;
      *) peer=$(timed "OK $size" taskset -c "$cores" "$dir/picture_peer" decode "$file") ;;
    esac
    # Each build first in turn: the first open after another program pays for what it left.
    if [ $((run % 2)) = 0 ]; then
      was=$(opened "$old_probe" "$file" "$size")
      now=$(opened "$probe" "$file" "$size")
    else
      now=$(opened "$probe" "$file" "$size")
      was=$(opened "$old_probe" "$file" "$size")
    fi
    echo "$now $peer $was" >> "$dir/rows"
  done
  sort -n "$dir/rows" | sed -n "$(( (runs + 1) / 2 ))p" |
    awk -v n="$name" '{ printf "%-20s %8s %12s %12s %12s %12s\n", n, $3, $4, $1, $5, $2 }'
done

appeared() { picture_appeared "$1" "$2"; }
echo
printf '%-20s %36s %36s\n' "" "old: canvas strip whole sharp click" "new: canvas strip whole sharp click"
for name in $pictures; do
  wanted "$name" || continue
  file=$(file_of "$name")
  PICTURE_OPEN_SIZE=$(size_of "$name")
  export PICTURE_OPEN_SIZE
  appeared_in_turn "$file"
  for build in old new; do
    awk 'NF != 6 || $3 <= 0 { exit 1 } END { exit NR == 0 }' "$dir/$build.rows" ||
      { echo "$name: the $build build never showed the picture whole" >&2; exit 1; }
  done
  was=$(sort -n -k3 "$dir/old.rows" | sed -n "$(( (runs + 1) / 2 ))p")
  now=$(sort -n -k3 "$dir/new.rows" | sed -n "$(( (runs + 1) / 2 ))p")
  echo "$was $now" | awk -v n="$name" '{ printf "%-20s %9d %6d %6d %6d %6d       %9d %6d %6d %6d %6d\n", n, $1, $2, $3, $5, $4, $7, $8, $9, $11, $10 }'
done
unset PICTURE_OPEN_SIZE

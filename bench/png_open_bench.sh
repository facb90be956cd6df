#!/bin/sh
# How long a 16384^2 PNG takes to open, on the cores given (CORES, both builds and the peer in
# turn, RUNS times, the middle run's figures printed), for three pictures made here: a photo-like
# one (smooth ramps with fine noise, translucent in its right quarter), a flat one (one colour)
# and noise (each row its own, as the canvas fill bench opens, which compresses little).
#   peer       libpng alone decoding the file to RGBA rows (bench/peers/png_decode_peer.c): the
#              floor under any open of the file
#   open       `quoril-probe import FILE` of both builds: the file read, decoded and its document
#              built (Paper and the picture's tiles), which is the window's open worker's work;
#              it checks the document is 16384x16384
# and a second table, the same pictures opened with `quoril FILE` under a private X server with
# the software renderer, both builds (the program's start to each moment, read back from the
# screen by bench/window/picture_open.cpp; each row checked to have shown the picture whole):
#   canvas     the canvas area first shows a canvas: the picture or its loading pattern
#   strip      the first rows of the picture itself show
#   whole      the whole picture shows, no loading pattern and no tile left to composite
#   click      a click on the Image menu 1.5 s after the window showed (the decode still at
#              work on the large pictures) to its menu
#
#   sh bench/png_open_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES] [EDGE]
# (BENCH_ONLY="photo noise" for some rows only)
#
# 2 Jan, cores 7-8 of a machine at load 70-120 (15 cores, seven other sessions), three runs, the
# middle one's figures; baseline: main at 3092b0bc (its probe given the open-only form), which
# read the file into a buffer zeroed first, decoded the whole picture into another, then made
# its tiles; this: the tiles of each strip of 256 rows made on the task pool while the decoder
# fills the next strip (the picture never held whole), the file's buffer faulted in large pages:
#            peer s   open old s   open new s   window old s   window new s
#   photo      3.95         5.85         5.01           6.77           5.79
#   flat       0.74         1.98         0.95           2.50           1.22
#   noise      3.44         5.57         5.24           6.29           5.00
# An hour before, the strips alone (load 40-80): open photo 5.94 -> 4.48 s, flat 2.68 -> 0.91 s,
# noise 5.08 -> 3.90 s; window 6.82 -> 6.48, 2.07 -> 1.63, 5.36 -> 4.54 s. What is left of the
# open is libpng's own decode (inflate, Adler-32 and the row filters: the peer's column), which
# one stream cannot spread over cores; in the window, the start's own frames share the cores.
# (The window columns of that run timed from the window's first showing to the canvas's first
# look; a Home screen shown at the start since made them read 0, and the second table stands in.)
#
# 2 Jan, cores 6-9 of a machine at load 60-100 (the peer's decode took 20 s of a quiet run's
# 4), three runs, the middle one's by the time to whole; baseline: main at 27dd71ab, which showed
# nothing of a picture until its decode ended; this: the canvas shown from the PNG's header
# (read before the file), each strip drawn as it decodes over the loading pattern, the
# document landing when the decode ends whole (ms from the program's start):
#            old: canvas strip whole click      new: canvas strip whole click
#   photo         6740   6740   6740    62               500   1220   5440    54
#   flat          1609   1609   1609   112               345    345   1630    87
#   noise         4321   4321   4321    41               306   1142   3956    37
# The canvas shows as the program's window does (0.3-0.5 s), its first rows once the whole file
# is read into memory and its first strip decoded; the menu answers within a tenth of a second
# in both builds while the decode goes on.
#
# 3 Jan, cores 4,5,6,13 (load 20-30 from the other sessions), three runs, the middle one's;
# baseline: main at eacf06a9; this: the picture named on the command line read ahead from the
# program's start, the open taking its bytes (the probe's open is the same code in both; its
# difference here is the load's):
#            old: canvas strip whole click      new: canvas strip whole click
#   photo          321   1257   4737     37               588    796   4255     28
#   flat           316    316   1496     69               331    331   1442     47
#   noise          326    856   3604     47               992   1147   3927     32
# The rows come sooner, the whole picture as libpng's decode allows (the peer's column): a PNG
# stored by rows has no look at all of it before its last row. That build told the canvas its
# size only once the file was read (the late canvas above); it now reads the header first.
#
# 3 Jan, cores 0-3, three runs each interleaved, the middle one's; baseline: main at f7557482;
# this: the JPEG bands (the PNG path unchanged but for the sink beginning at the first strip
# that comes): the same within the machine's load (37-88 from the other sessions, rising during
# the quiet pass):
#   quieter      peer s  open old s  new s    old: canvas strip whole click  new: canvas strip whole click
#   photo          3.75        4.67   4.46            830   1109   5684    36          766   1415   6254    34
#   flat           0.77        0.89   0.84            551    551   1824    65          574    574   1966   147
#   noise          3.37        4.66   5.06            389   1240   4605    36          473   1524   4546    29
#   beside a busy loop on each bench core
#   photo          7.83        9.36  11.11            680   2835  11186    29          825   2647  11131    31
#   flat           1.56        1.90   1.75            690    690   2371    56          590    590   2531    58
#   noise          5.90        8.42  10.08            610   2206   8082    40          690   2510   8428    31
# A PNG is far from whole within 0.5 s or sharp within 2 s: libpng's one inflate stream (the
# peer) takes 3.4-3.8 s of a 16384^2 photo or noise alone on a quiet core, and the picture has
# no look at all of it before its last row (not interlaced).
#
# 3 Jan, cores 0-3 (load 19-36 from the other sessions), three runs each interleaved, the middle
# one's; baseline: main at 547b1252; this: an 8-bit RGB or RGBA file's image data inflated whole
# by libdeflate (its filtered rows' pages made resident on another thread meanwhile), then
# unfiltered and handed on a strip at a time; a flat one (its stream under a sixteenth of its
# rows) still goes through libpng:
#   quieter      peer s  open old s  new s    old: canvas strip whole click  new: canvas strip whole click
#   photo          3.66        3.78   2.97            356    356   3760    27          297   2385   2916    14
#   flat           0.70        0.77   0.76            348    348   1026    60          366    366   1049    46
#   noise          2.90        3.09   3.77            358    668   3471    20          357   2965   3559    16
# The probe alone, interleaved by hand beside the bench (same cores): noise 3.12-5.73 -> 2.88-3.27
# s, photo 4.33-4.91 -> 3.16-3.23 s. Beside a busy loop on each bench core (the window alone,
# two runs each, ms whole / click): photo 12491, 11057 / 26, 31 -> 7347, 5599 / 62, 141; noise
# 8259, 8243 / 36, 43 -> 9196, 8088 / 40, 22. The rows come all at once after the inflate (the
# first strip later, the whole picture sooner); the peak memory is the file's size more for the
# inflate's length (1.75 against 1.12 GB for the photo). Clicks of 130-230 ms were seen in a few
# runs of this build during the inflate (15-60 ms elsewhere, one of 133 ms in the old build).
#
# 3 Jan, cores 0-3, the click's spread (PICTURE_OPEN_CLICK_EVERY_MS=200 or 250 in the
# environment: a click every period until the picture shows whole, each run's clicks on stderr)
# on the photo; baseline: main at d2877fb1, whose helper thread made the rows' pages resident by
# MADV_POPULATE_WRITE, a call every 2 MiB, each holding the process's memory map while the
# system found and cleared a large page (up to 10 ms beside a busy machine): the window
# thread's heap growth (brk) waited behind it, 4 ms a call, traced by the scheduler's events;
# this: the pages faulted in by touching them, which takes only the rows' own mapping's lock:
#                                  clicks   over 100 ms   middle ms   slowest ms
#   quiet, 6 runs each       old       45             8          32          256
#                            new       62             0          17           60
#   beside a busy loop a core,
#   4 runs each              old      100            21          36          402
#                            new       97             1          33          119  (after the inflate)
# The probe's open of the photo is unchanged (2.12-2.16 s against 2.11-2.15 s).

# 3 Jan, cores 0-3 (load 24-30 from the other sessions), three runs each interleaved, the middle
# one's; baseline: main at d2877fb1; this: the pages faulted in by touch (above) and the
# window's open told how far the inflate has come (its progress moved from 0 % at once, where it
# sat at 0 % through the inflate), with a click every 250 ms:
#   quieter      peer s  open old s  new s    old: canvas strip whole click  new: canvas strip whole click
#   photo          3.62        2.28   2.81            470   2060   2514    11          385   1991   2534    28
#   flat           0.70        0.76   0.76            366    366   1042    44          369    369    888    41
#   noise          2.95        2.71   3.53            342   3332   3930    80          367   2909   3365    18
# (The probe's open, interleaved by hand four times each straight after: 2.11-4.65 s against
# 2.13-2.56 s, the same code.) Clicks over 100 ms in the quiet runs: photo 2 of 24 -> 0 of 25,
# noise 8 of 39 -> 0 of 33 (slowest 259 -> 54 ms). Beside a busy loop on each bench core, three
# runs each (ms canvas / strip / whole, the middle run by whole; clicks over 100 ms, slowest):
#   photo   old 527 / 4757 / 5952 ... 6478   12 of 70, 568 ms   new 678 / 5413 / 6705   0 of 71, 84 ms
#   noise   old 570 / 7250 / 8779            12 of 101, 487 ms  new 594 / 5764 / 8179   1 of 83, 189 ms
# (the one slow click of the new build came after the strips, not in the inflate).
# 3 Jan late, cores 0-3 (2-3 shared with another session's builds, load 8-17), three runs each
# interleaved, the middle one's by the time to whole; baseline: main at e0b7b870; this: the rows
# a whole inflate is done with unfiltered in place by its helper thread while it goes on, in
# bands of 256 shown top down (their strips, once the inflate ends whole, are not reduced again):
#            peer s   open old s   open new s
#   photo      3.76         2.76         3.27
#   noise      2.95         2.69         2.81
#            old: canvas strip whole click ms     new: canvas strip whole click ms
#   photo          461   2047   2630     17               386    750   2380     45
#   noise          358   2886   3586     17               362    884   2858     14
# The probe reads without a watch, so it takes the path as before: interleaved by hand under
# /usr/bin/time, photo 3.76/2.96/2.79 s -> 2.36/2.46/2.59 s, user 2.02-2.10 -> 2.01-2.09 s, peak
# 1.745 GB both.
#
# 4 Jan, cores 0-3 (2-3 shared with another session's builds, load 9-28), baseline: main at
# b27335ec; this: the image data fed to the inflate as it reads it (a userfaultfd mapping filled
# from the chunks as the inflate first reads each page), the file's pages behind the inflate
# handed back, the rows made resident 128 MiB ahead of it rather than all at once, the rows it
# is done with shown while the rows ahead wait. The inflate's floor on one core (the new table):
# photo 1.51-1.63 s by libdeflate, 3.33-3.57 s by zlib; noise 1.91-2.03 s and 2.60-2.78 s. Probe,
# four runs each, each build first in turn (wall s / user s / peak MiB, all four sorted):
#   photo   old 2.16 2.18 2.24 3.30 / 2.05-2.13 / 1704    new 2.06 2.08 2.22 2.64 / 1.96-2.00 / 1192-1222
#   noise   old 2.59 2.59 2.64 2.78 / 2.54-2.62 / 1822    new 2.46 2.48 2.52 3.04 / 2.52-2.58 / 1214
# The window, four runs each, each build first in turn (ms strip / whole, all four sorted; every
# click 15-60 ms):
#   photo   old 1422 1930 1987 3671 / 2307 2358 2459 4099   new 527 740 810 898 / 2287 2304 2329 2415
#   noise   old 1677 1825 2439 2860 / 2929 3019 3226 4022   new 790 796 843 940 / 2656 2768 3142 3240
# Whole within 0.5 s is not in reach of one inflate: libdeflate alone takes 1.5-2 s of a core
# for either picture, and the window's canvas itself shows at 0.4 s.
#
# 4 Jan evening, cores 4-5 (load 13-27 from the other sessions; libdeflate alone took 4.4 s of
# the photo where a quiet core takes 1.5), three runs each in turn, the middle one's by sharp;
# baseline main at 760928b8, which tiled every row once the inflate had ended; this: the rows
# the inflate is done with handed on as strips from its helper thread, their tiles made while it
# goes on (the rows' pages handed back behind them), only the last few strips after it:
#            old: canvas strip whole sharp click ms     new: canvas strip whole sharp click ms
#   photo         1442   1727   7690   7690    102              1094   1445   6067   6067     94
#   noise         1272   2077   8370   8429    191              1422   1653   7347   7347     66
# The probe's open (no window: 6.50 -> 6.21 s, 6.89 -> 5.89 s) and its peak moved within the load.
set -eu
new="$1"
old="$2"
runs="${3:-3}"
cores="${4:-6-9}"
edge="${5:-16384}"
for tool in python3 cc; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
. "$(dirname "$0")/window_bench_common.sh"
start_window_bench picture_open
cc -O2 -o "$dir/png_decode_peer" "$here/peers/png_decode_peer.c" -lpng ||
  { echo "skipped: the libpng headers are needed"; exit 77; }
cc -O2 -o "$dir/png_inflate_peer" "$here/peers/png_inflate_peer.c" -ldeflate -lz ||
  { echo "skipped: the libdeflate and zlib headers are needed"; exit 77; }

echo "making the pictures"
python3 - "$dir" "$edge" <<'PY'
import random, struct, sys, zlib
folder, edge = sys.argv[1], int(sys.argv[2])
def chunk(tag, body):
    return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)
random.seed(11)
ramps = bytearray()  # twice the width, so each row can start elsewhere
for x in range(edge * 2):
    t, n = x / (edge * 2), random.getrandbits(3)
    a = 255 if x % edge < edge * 3 // 4 else max(0, 255 - (x % edge - edge * 3 // 4) * 1024 // edge)
    ramps += bytes([int(255 * t) ^ n, (x * 3 // 7) % 256 ^ n, int(255 * (1 - t)) ^ (n >> 1), a])
six_bits = bytes(b & 0x3F for b in range(256))
for name in ("photo", "flat", "noise"):
    with open(f"{folder}/{name}.png", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", edge, edge, 8, 6, 0, 0, 0)))
        z, pending = zlib.compressobj(6), []
        flat = b"\0" + bytes([200, 120, 40, 255]) * edge
        for y in range(edge):
            s = (y * 7919) % edge * 4
            # Noise of six bits a sample: no repeats for the deflate to find, yet Huffman-coded
            # (noise of eight bits would be stored as it is, which inflates at memcpy's speed).
            row = flat if name == "flat" else b"\0" + (bytes(ramps[s:s + edge * 4]) if name == "photo" else random.randbytes(edge * 4).translate(six_bits))
            pending.append(row)
            if len(pending) == 128 or y == edge - 1:
                f.write(chunk(b"IDAT", z.compress(b"".join(pending)) + (z.flush() if y == edge - 1 else b"")))
                pending = []
        f.write(chunk(b"IEND", b""))
PY

export HOME="$dir/cli" XDG_CONFIG_HOME="$dir/cli/config"
mkdir -p "$XDG_CONFIG_HOME"
# The baseline's probe times its open only where it has the open-only form (a build of main
# with this tool's front alone taken over gives it).
old_probe="$(dirname "$old")/tools/quoril-probe"
"$old_probe" import 2>&1 | grep -q "import IMAGE \[OUT.png\]" || old_probe=""
printf '%-8s %8s %12s %12s\n' picture "peer s" "open old s" "open new s"
for name in photo flat noise; do
  wanted "$name" || continue
  file="$dir/$name.png"
  : > "$dir/rows"
  for run in $(seq "$runs"); do
    peer=$(timed "OK ${edge}x${edge}" taskset -c "$cores" "$dir/png_decode_peer" "$file")
    # Each build first in turn: the first open after another program pays for the memory that
    # one left behind (over a second more, seen in whichever build went first).
    if [ $((run % 2)) = 0 ] && [ -n "$old_probe" ]; then
      opened=$(timed "OK ${edge}x${edge} 2 layers" taskset -c "$cores" "$old_probe" import "$file")
      open=$(timed "OK ${edge}x${edge} 2 layers" taskset -c "$cores" "$probe" import "$file")
    else
      open=$(timed "OK ${edge}x${edge} 2 layers" taskset -c "$cores" "$probe" import "$file")
      opened=-
      [ -n "$old_probe" ] && opened=$(timed "OK ${edge}x${edge} 2 layers" taskset -c "$cores" "$old_probe" import "$file")
    fi
    echo "$open $peer $opened" >> "$dir/rows"
  done
  sort -n "$dir/rows" | sed -n "$(( (runs + 1) / 2 ))p" |
    awk -v n="$name" '{ printf "%-8s %8s %12s %12s\n", n, $2, $3, $1 }'
done

# The probe's open's peak memory (its largest resident set, by /usr/bin/time), both builds in
# turn, the middle run's: the file's bytes beside the rows it inflates to.
if [ -x /usr/bin/time ] && [ -n "$old_probe" ]; then
  peak() {
    /usr/bin/time -o "$dir/peak" -f '%M' taskset -c "$cores" "$1" import "$2" > "$dir/peak.out" 2>&1 &&
      grep -q "OK ${edge}x${edge} 2 layers" "$dir/peak.out" || { echo "failed: $1 import $2" >&2; exit 1; }
    awk '{ printf "%d", $1 / 1024 }' "$dir/peak"
  }
  echo
  printf '%-8s %12s %12s\n' picture "peak old MB" "peak new MB"
  for name in photo flat noise; do
    wanted "$name" || continue
    : > "$dir/peaks"
    for run in $(seq "$runs"); do
      if [ $((run % 2)) = 0 ]; then
        was=$(peak "$old_probe" "$dir/$name.png")
        now=$(peak "$probe" "$dir/$name.png")
      else
        now=$(peak "$probe" "$dir/$name.png")
        was=$(peak "$old_probe" "$dir/$name.png")
      fi
      echo "$now $was" >> "$dir/peaks"
    done
    sort -n "$dir/peaks" | sed -n "$(( (runs + 1) / 2 ))p" | awk -v n="$name" '{ printf "%-8s %12s %12s\n", n, $2, $1 }'
  done
fi

# The floor under the open's inflate: the image data inflated whole on one core (the first of
# CORES), by libdeflate and by zlib, CPU seconds of the middle run.
first_core=$(echo "$cores" | sed 's/[-,].*//')
echo
printf '%-8s %14s %8s\n' picture "libdeflate s" "zlib s"
for name in photo noise; do
  wanted "$name" || continue
  for run in $(seq "$runs"); do
    taskset -c "$first_core" "$dir/png_inflate_peer" "$dir/$name.png" | grep "^OK ${edge}x${edge} " ||
      { echo "failed: png_inflate_peer $name.png" >&2; exit 1; }
  done | sort -n -k4 | sed -n "$(( (runs + 1) / 2 ))p" | awk -v n="$name" '{ printf "%-8s %14s %8s\n", n, $4, $6 }'
done

# The picture's appearance in the window, both builds: milliseconds from the start to the canvas,
# to its first rows, to the whole picture and to the sharp one (the document's own, as it
# settles: bench/window/picture_open.cpp), and the menu click meanwhile (the middle run's by
# the time to sharp).
appeared() { picture_appeared "$1" "$2" | cut -d" " -f1-5; }
echo
printf '%-8s %42s %42s\n' "" "old: canvas strip whole sharp click ms" "new: canvas strip whole sharp click ms"
for name in photo flat noise; do
  wanted "$name" || continue
  file="$dir/$name.png"
  appeared_in_turn "$file"
  for build in old new; do
    # A row whose picture never showed whole and sharp says so: the bench's figures are only of
    # a picture seen.
    awk 'NF != 5 || $3 <= 0 || $5 <= 0 { exit 1 } END { exit NR == 0 }' "$dir/$build.rows" ||
      { echo "$name: the $build build never showed the picture whole and sharp" >&2; exit 1; }
  done
  was=$(sort -n -k5 "$dir/old.rows" | sed -n "$(( (runs + 1) / 2 ))p")
  now=$(sort -n -k5 "$dir/new.rows" | sed -n "$(( (runs + 1) / 2 ))p")
  echo "$was $now" | awk -v n="$name" '{ printf "%-8s %9d %6d %6d %6d %6d         %9d %6d %6d %6d %6d\n", n, $1, $2, $3, $5, $4, $6, $7, $8, $10, $9 }'
done

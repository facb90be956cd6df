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
#   window     `quoril FILE` under a private X server with the software renderer, both builds:
#              the time from the window's first showing to the canvas's first look
#              (bench/window/canvas_fill.cpp's trace), checked to show
#
#   sh bench/png_open_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES] [EDGE]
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
set -eu
new="$1"
old="$2"
runs="${3:-3}"
cores="${4:-7,8}"
edge="${5:-16384}"
for tool in python3 cc; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
. "$(dirname "$0")/window_bench_common.sh"
start_window_bench canvas_fill
cc -O2 -o "$dir/png_decode_peer" "$here/peers/png_decode_peer.c" -lpng ||
  { echo "skipped: the libpng headers are needed"; exit 77; }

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

# Seconds of a command's run, its output checked against a pattern.
timed() {
  want="$1"
  shift
  start=$(date +%s.%N)
  out=$("$@" 2>&1) || { echo "failed: $* ($out)" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$out" | grep -q "$want" || { echo "wrong: $* gave $out" >&2; exit 1; }
  echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}
# Seconds from the window's first showing to the canvas's first look (the helper's trace of
# its samples: the first that finds the canvas area).
shown() {
  rm -rf "$dir/home"
  mkdir -p "$dir/home/config"
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" CANVAS_FILL_TRACE=1 taskset -c "$cores" "$dir/canvas_fill" \
    open 30 "" -- "$1" "$2" > /dev/null 2> "$dir/trace" || true
  grep "^open " "$dir/trace" | awk '$3 >= 0 { printf "%.2f", $2 / 1000; found = 1; exit } END { exit !found }' ||
    { echo "the picture never showed ($1)" >&2; exit 1; }
}
export HOME="$dir/cli" XDG_CONFIG_HOME="$dir/cli/config"
mkdir -p "$XDG_CONFIG_HOME"
# The baseline's probe times its open only where it has the open-only form (a build of main
# with this tool's front alone taken over gives it).
old_probe="$(dirname "$old")/tools/quoril-probe"
"$old_probe" import 2>&1 | grep -q "import IMAGE \[OUT.png\]" || old_probe=""
printf '%-8s %8s %12s %12s %14s %14s\n' picture "peer s" "open old s" "open new s" "window old s" "window new s"
for name in photo flat noise; do
  file="$dir/$name.png"
  : > "$dir/rows"
  for run in $(seq "$runs"); do
    peer=$(timed "OK ${edge}x${edge}" taskset -c "$cores" "$dir/png_decode_peer" "$file")
    open=$(timed "OK ${edge}x${edge} 2 layers" taskset -c "$cores" "$probe" import "$file")
    if [ -n "$old_probe" ]; then
      opened=$(timed "OK ${edge}x${edge} 2 layers" taskset -c "$cores" "$old_probe" import "$file")
    else
      opened=-
    fi
    was=$(shown "$old" "$file")
    now=$(shown "$new" "$file")
    echo "$open $peer $opened $was $now" >> "$dir/rows"
  done
  sort -n "$dir/rows" | sed -n "$(( (runs + 1) / 2 ))p" |
    awk -v n="$name" '{ printf "%-8s %8s %12s %12s %14s %14s\n", n, $2, $3, $1, $4, $5 }'
done

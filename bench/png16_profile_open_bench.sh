#!/bin/sh
# The peak resident memory and time of opening a 16-bit RGBA PNG whose embedded profile
# converts (Display P3, taken from the PNG fuzz corpus), at EDGE x EDGE for each EDGE given:
# `quoril --export OUT.quoril IN.png` (the open, then the native save) for two builds (a
# baseline and this one), against ImageMagick reading the file and writing it at 8 bits
# (`convert IN.png -depth 8 OUT.png`, which leaves the profile unconverted), in one run on
# the same cores, each under an address-space limit (LIMIT, 8G unless given). Where both
# builds open the file their documents are flattened and compared ("same pixels").
# The picture is smooth gradients with fine noise, each row its own.
#
#   sh bench/png16_profile_open_bench.sh OLD_QUORIL NEW_QUORIL QUORIL_PROBE [EDGES [CORES [LIMIT]]]
#
# Figures (15-core machine shared with six other sessions, load 7-11, cores 0-3, under 8G),
# baseline main at 8774ad81:
#   12000^2 (file 473 MB, 576 MB as RGBA8): baseline 2194 MB, 12.4 s; this build 740 MB,
#   12.0 s; ImageMagick 1599 MB, 61.8 s; the two builds' documents the same pixels.
#   16384^2 (file 884 MB, 1073 MB as RGBA8): baseline refused ("16384x16384 needs 2048 MiB to
#   decode, over Quoril's 1152 MiB decode limit"); this build 1268 MB, 22.1 s; ImageMagick
#   failed its allocation under the limit.
#   (With 2 noisy bits a sample, 12000^2: baseline 2597 MB, this build 926 MB, same pixels;
#   16384^2 made a 1630 MB file, past the 1152 MiB file limit of every import.)
set -eu
old="$1"
new="$2"
probe="$3"
edges="${4:-12000 16384}"
cores="${5:-0-3}"
limit="${6:-8G}"
for tool in python3 convert prlimit /usr/bin/time; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
here=$(cd "$(dirname "$0")/.." && pwd)
. "$(dirname "$0")/peak_memory_common.sh"

# A PNG of the corpus that carries the profile: its iCCP chunk goes into the picture made.
source=$(grep -l iCCP "$here"/fuzz/corpus/raster_png_fuzz/* | head -n 1)
[ -n "$source" ] || { echo "skipped: no PNG with a profile in the fuzz corpus"; exit 77; }
make_png() {
  python3 - "$source" "$1" "$2" <<'PY'
import random, struct, sys, zlib
source, edge, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(source, "rb").read()
at, iccp = 8, None
while at + 8 <= len(data):
    n, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"iCCP":
        iccp = data[at:at + 12 + n]
    at += 12 + n
assert iccp, "no iCCP chunk"
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
random.seed(7)
row = bytearray()
for x in range(edge * 2):  # twice the width, so each row can start elsewhere
    # Levels of 8 bits widened to 16 with a noisy last bit: noise enough to keep every row its
    # own, little enough for the largest edge to stay within the import's file limit.
    r = (x * 255 // (edge * 2)) * 257 ^ random.getrandbits(1)
    g = ((x * 3) % 256) * 257 ^ random.getrandbits(1)
    b = (65535 - r) ^ random.getrandbits(1)
    row += struct.pack(">HHHH", r, g, b, 65535)
row = bytes(row)
with open(out, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", edge, edge, 16, 6, 0, 0, 0)) + iccp)
    z = zlib.compressobj(1)
    pending = bytearray()
    for y in range(edge):
        start = (y * 37 % edge) * 8
        pending += b"\x00" + row[start:start + edge * 8]
        if len(pending) > (8 << 20):
            f.write(chunk(b"IDAT", z.compress(bytes(pending))))
            pending = bytearray()
    f.write(chunk(b"IDAT", z.compress(bytes(pending)) + z.flush()))
    f.write(chunk(b"IEND", b""))
PY
}

echo "every command under an address-space limit of $limit, on cores $cores"
for edge in $edges; do
  make_png "$edge" "$dir/in.png"
  echo "${edge}x${edge} 16-bit RGBA under Display P3: file $(($(stat -c %s "$dir/in.png") / 1000000)) MB, $((edge * edge * 4 / 1000000)) MB as RGBA8"
  rm -f "$dir/old.quoril" "$dir/new.quoril"
  peak "baseline quoril open + save" "$old" --export "$dir/old.quoril" "$dir/in.png"
  peak "this quoril open + save" "$new" --export "$dir/new.quoril" "$dir/in.png"
  peak "ImageMagick read + write 8-bit" convert "$dir/in.png" -depth 8 "$dir/peer.png"
  rm -f "$dir/peer.png"
  if [ -f "$dir/old.quoril" ] && [ -f "$dir/new.quoril" ]; then
    "$probe" flatten "$dir/old.quoril" "$dir/old.png" > /dev/null
    "$probe" flatten "$dir/new.quoril" "$dir/new.png" > /dev/null
    if cmp -s "$dir/old.png" "$dir/new.png"; then echo "  same pixels"; else echo "  PIXELS DIFFER"; fi
    rm -f "$dir/old.png" "$dir/new.png"
  fi
done

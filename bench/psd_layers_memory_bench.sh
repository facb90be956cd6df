#!/bin/sh
# The peak resident memory of opening a many-layer PSD, each layer covering part of a large
# canvas (the print-size painting an artist brings: 30 layers of grain and strokes at
# 8000x10000 by default), made by ImageMagick: `quoril --export OUT.quoril IN.psd` (the open,
# then the native save) for two builds (a baseline and this one), against ImageMagick reading
# the same file and writing it flattened (`convert IN.psd[1-N] -flatten OUT.png` over a
# transparent canvas), and the pixel
# bytes of one canvas and of the layers' own bounds, in one run, pinned to the same cores.
# The two builds' documents are flattened and compared ("same pixels" when the files match).
#
# Every command runs under an address-space limit (LIMIT, 8G unless given; prlimit --as),
# standing for a machine of that memory: what does not fit is refused or fails its allocation
# instead of taking the shared machine's memory.
#
#   sh bench/psd_layers_memory_bench.sh OLD_QUORIL NEW_QUORIL QUORIL_PROBE [W H LAYERS [CORES [LIMIT]]]
#
# Figures (15-core machine shared with six other sessions, load 6-11, cores 0-3, under 8G),
# baseline main at 8774ad81, this build with plain layers decoded within their rectangles:
#   4000x5000, 30 layers of 800x1000 (PSD 136 MB): baseline 2486 MB, 3.3 s; this build 236 MB,
#   0.9 s; ImageMagick 763 MB, 9.6 s; the two builds' documents the same pixels, none more
#   than 1% from ImageMagick's.
#   8000x10000, 30 layers of 1600x2000 (PSD 544 MB; a canvas 320 MB, the layers' own pixels
#   384 MB): baseline failed ("PSD layer canvas allocation failed": thirty canvas planes,
#   9.6 GB); this build 803 MB, 2.9 s; ImageMagick 2966 MB, 34.8 s; no pixel more than 1%
#   from ImageMagick's flatten.
#   16384x16384, 30 layers of 3276x3276 (PSD 1824 MB; a canvas 1073 MB, the layers 1287 MB):
#   baseline refused ("PSD layers need more than the 12049 MiB of memory this machine lets an
#   import take"); this build 2568 MB (the file, read whole up to its merged picture, is most
#   of the rest), 9.2 s; ImageMagick 8143 MB, 144.5 s; no pixel more than 1% from
#   ImageMagick's.
#   (Before plain layers were decoded within their rectangles, each layer laid out on a
#   canvas plane in flight first: 314 MB 3.4 s, 1115 MB 13.4 s, 3616 MB 41.7 s.)
set -eu
old="$1"
new="$2"
probe="$3"
w="${4:-8000}"
h="${5:-10000}"
layers="${6:-30}"
cores="${7:-0-3}"
limit="${8:-8G}"
command -v prlimit > /dev/null 2>&1 || { echo "skipped: needs prlimit"; exit 77; }
command -v convert > /dev/null 2>&1 || { echo "skipped: needs ImageMagick (convert)"; exit 77; }
command -v /usr/bin/time > /dev/null 2>&1 || { echo "skipped: needs GNU time (/usr/bin/time)"; exit 77; }
. "$(dirname "$0")/peak_memory_common.sh"

# Each layer a fifth of the canvas across and down, at its own place: grain under strokes.
lw=$((w / 5))
lh=$((h / 5))
set -- -size "${w}x${h}" xc:white
i=0
while [ "$i" -lt "$layers" ]; do
  x=$(( (i * 1913) % (w - lw) ))
  y=$(( (i * 2711) % (h - lh) ))
  set -- "$@" "(" -size "${lw}x${lh}" xc:gray50 -seed "$i" +noise Random -stroke black -strokewidth 9 \
    -draw "line 0,0 $((lw - 1)),$((lh - 1))" -draw "circle $((lw / 2)),$((lh / 2)) $((lw / 3)),$((lh / 2))" \
    -repage "+${x}+${y}" ")"
  i=$((i + 1))
done
# The first image is the PSD's merged picture; the others are its layers, at their offsets.
convert "$@" "$dir/in.psd"
echo "PSD: ${w}x${h}, $layers layers of ${lw}x${lh}, file $(($(stat -c %s "$dir/in.psd") / 1000000)) MB"
echo "every command under an address-space limit of $limit, on cores $cores"
echo "one canvas: $((w * h * 4 / 1000000)) MB; the layers' own pixels: $((layers * lw * lh * 4 / 1000000)) MB"

peak "baseline quoril open + save" "$old" --export "$dir/old.quoril" "$dir/in.psd"
peak "this quoril open + save" "$new" --export "$dir/new.quoril" "$dir/in.psd"
# The layers over a transparent canvas of the merged picture's size, at their offsets.
peak "ImageMagick read + flatten" convert "$dir/in.psd[0]" -alpha transparent "$dir/in.psd[1-$layers]" \
  -background none -flatten -depth 8 "$dir/peer.png"
if [ -f "$dir/old.quoril" ] && [ -f "$dir/new.quoril" ]; then
  "$probe" flatten "$dir/old.quoril" "$dir/old.png" > /dev/null
  "$probe" flatten "$dir/new.quoril" "$dir/new.png" > /dev/null
  if cmp -s "$dir/old.png" "$dir/new.png"; then echo "same pixels"; else echo "PIXELS DIFFER"; fi
fi
if [ -f "$dir/new.quoril" ]; then
  "$probe" flatten "$dir/new.quoril" "$dir/new.png" > /dev/null
  # ImageMagick rounds through 16 bits: one level apart is the same pixel.
  echo "pixels differing from ImageMagick's flatten by more than 1%: $(compare -metric AE -fuzz 1% "$dir/new.png" "$dir/peer.png" null: 2>&1 || true)"
fi

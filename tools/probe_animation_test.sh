#!/bin/sh
# Animated documents through quoril-probe convert: a folder of six PNGs made here opens as an
# animation and is written as GIF, APNG, MP4 and a numbered PNG folder, each reporting its
# frame count; FFmpeg's ffprobe, when installed, reads the same count and codec back.
set -eu
probe="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/in"
python3 - "$dir/in" <<'PY'
import struct, sys, zlib
w, h = 24, 16
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
for k in range(6):
    raw = b"".join(b"\0" + b"".join(bytes([(x * 10 + k * 30) % 256, y * 15, 200, 255]) for x in range(w))
                   for y in range(h))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    open("%s/frame_%04d.png" % (sys.argv[1], k + 1), "wb").write(png)
PY
for out in a.gif a.apng a.mp4 seq/; do
  said=$("$probe" convert "$dir/in" "$dir/$out")
  case "$said" in *" -> $dir/$out: 6 frames, 24x16") ;; *) echo "$out: $said"; exit 1;; esac
done
[ -f "$dir/seq/frame_0006.png" ] && [ -f "$dir/seq/frame.timing.json" ] || { ls "$dir/seq"; exit 1; }
[ "$(ls -A "$dir/seq" | wc -l)" = 7 ] || { echo "staging left in the folder"; ls -A "$dir/seq"; exit 1; }
if command -v ffprobe > /dev/null 2>&1; then
  for pair in a.gif:gif a.apng:apng a.mp4:h264; do
    file=${pair%%:*}; codec=${pair#*:}
    format=""; [ "$codec" = apng ] && format="-f apng"
    got=$(ffprobe -v error $format -count_frames -select_streams v:0 \
          -show_entries stream=codec_name,nb_read_frames -of csv=p=0 "$dir/$file")
    [ "$got" = "$codec,6" ] || { echo "$file: ffprobe read $got"; exit 1; }
  done
fi
# A still image is not an animation.
"$probe" convert "$dir/in/frame_0001.png" "$dir/still.gif" 2> "$dir/err" && { echo "a still became a GIF"; exit 1; }
grep -q "single frame" "$dir/err" || { cat "$dir/err"; exit 1; }
echo ok

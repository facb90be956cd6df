#!/bin/sh
# Exports onto a disk that fills up: a 64 KiB tmpfs, mounted in a private user and mount
# namespace, is the destination of quoril-probe convert for GIF, APNG, MP4 and a PNG folder
# of 24 noise frames that cannot fit, and for the still formats of the frame shown. Each fails with the system's "No space left on
# device", the file that was there before keeps its bytes, and nothing else is left behind.
# Skipped (77) where the machine allows no such namespace or mount.
set -eu
probe="$1"
if [ "${QUORIL_FULL_DISK_INSIDE:-}" != 1 ]; then
  command -v unshare > /dev/null 2>&1 || { echo "skipped: no unshare"; exit 77; }
  unshare -rm true 2> /dev/null || { echo "skipped: no user and mount namespaces"; exit 77; }
  QUORIL_FULL_DISK_INSIDE=1 exec unshare -rm sh "$0" "$probe"
fi
dir=$(mktemp -d)
trap 'umount "$dir/disk" 2> /dev/null || true; rm -rf "$dir"' EXIT
mkdir "$dir/in" "$dir/disk"
mount -t tmpfs -o size=64k tmpfs "$dir/disk" 2> /dev/null || { echo "skipped: tmpfs cannot be mounted"; exit 77; }
python3 - "$dir/in" <<'PY'
import random, struct, sys, zlib
w, h = 320, 240
rng = random.Random(67)
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
for k in range(24):
    raw = b"".join(b"\0" + bytes(rng.getrandbits(8) if i % 4 != 3 else 255 for i in range(w * 4)) for _ in range(h))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    open("%s/frame_%04d.png" % (sys.argv[1], k + 1), "wb").write(png)
PY
printf 'old bytes' > "$dir/disk/a.gif"
printf 'old bytes' > "$dir/disk/a.mp4"
printf 'old bytes' > "$dir/disk/a.png"
mkdir "$dir/disk/seq"  # the folder a PNG sequence is written into
before=$(ls -A "$dir/disk")
for out in a.gif a.apng a.mp4 seq/ a.png a.psd a.ora a.svg a.pdf a.quoril; do
  if "$probe" convert "$dir/in" "$dir/disk/$out" > "$dir/said" 2> "$dir/err"; then
    echo "$out: written onto a full disk: $(cat "$dir/said")"; exit 1
  fi
  grep -q "No space left on device" "$dir/err" || { echo "$out: $(cat "$dir/err")"; exit 1; }
  [ "$(ls -A "$dir/disk")" = "$before" ] && [ -z "$(ls -A "$dir/disk/seq")" ] ||
    { echo "$out left files behind:"; ls -AR "$dir/disk"; exit 1; }
  for kept in a.gif a.mp4 a.png; do
    [ "$(cat "$dir/disk/$kept")" = "old bytes" ] || { echo "$out changed $kept"; exit 1; }
  done
done
echo ok

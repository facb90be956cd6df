#!/bin/sh
# Converting through quoril-probe: a PNG made here opens as a document, is written as a native
# document and back to PNG with the same composite; an unknown target format is refused.
# The verb is the program's own `quoril --export`.
set -eu
probe="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import struct, sys, zlib
w, h = 4, 2
raw = b"".join(b"\0" + b"".join(bytes([x * 60, y * 120, 200, 255]) for x in range(w)) for y in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1] + "/in.png", "wb").write(png)
PY
out=$("$probe" convert "$dir/in.png" "$dir/doc.quoril")
case "$out" in *" -> $dir/doc.quoril: 2 layers, 0 vector objects") ;; *) echo "to native: $out"; exit 1;; esac
"$probe" convert "$dir/in.png" "$dir/direct.png" > /dev/null
"$probe" convert "$dir/doc.quoril" "$dir/again.png" > /dev/null
cmp "$dir/direct.png" "$dir/again.png" || { echo "the native round trip changed the composite"; exit 1; }
set +e
"$probe" convert "$dir/in.png" "$dir/out.xyz" 2> "$dir/err"
status=$?
set -e
[ "$status" = 2 ] || { echo "unknown format: exit $status"; exit 1; }
grep -q 'no export writes ".xyz" files' "$dir/err" || { cat "$dir/err"; exit 1; }
echo ok

#!/bin/sh
# Importing through quoril-probe: an image made here by Python's zlib opens through the real
# import path and comes back out as a PNG that Python's CRC-checked reader accepts with the
# same pixels; a truncated file prints the import's error and exits 1.
set -eu
probe="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import struct, sys, zlib
w, h = 5, 3
pix = [[(x * 50, y * 100, 255 - x * 40, 255 if (x + y) % 2 else 128) for x in range(w)] for y in range(h)]
raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pix)
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1] + "/in.png", "wb").write(png)
open(sys.argv[1] + "/cut.png", "wb").write(png[:-30])
# The new document has an opaque white Paper layer under the image: the composite is the
# image over white, blended in linear light.
def lin(v): v /= 255; return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
def enc(v): return round(255 * (v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055))
def over_white(p): a = p[3] / 255; return bytes([enc(lin(c) * a + 1 - a) for c in p[:3]] + [255])
open(sys.argv[1] + "/pixels", "wb").write(b"".join(over_white(p) for row in pix for p in row))
PY
out=$("$probe" import "$dir/in.png" "$dir/out.png")
[ "$out" = "OK 5x3" ] || { echo "import: $out"; exit 1; }
python3 - "$dir" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1] + "/out.png", "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, idat, ihdr = 8, b"", None
while pos < len(data):
    n, = struct.unpack(">I", data[pos:pos + 4]); t = data[pos + 4:pos + 8]; d = data[pos + 8:pos + 8 + n]
    crc, = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
    assert zlib.crc32(t + d) & 0xffffffff == crc, t
    if t == b"IHDR": ihdr = struct.unpack(">IIBBBBB", d)
    if t == b"IDAT": idat += d
    pos += 12 + n
w, h, depth, ctype = ihdr[:4]
assert (w, h, depth, ctype) == (5, 3, 8, 6), ihdr
raw = zlib.decompress(idat); stride = w * 4; out = bytearray(); prev = bytearray(stride)
for y in range(h):
    f = raw[y * (stride + 1)]; line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 4] if i >= 4 else 0; b = prev[i]; c = prev[i - 4] if i >= 4 else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out += line; prev = line
want = open(sys.argv[1] + "/pixels", "rb").read()
# Half-transparent pixels pass through the 8-bit premultiplied tile form: slack of two levels.
assert len(out) == len(want) and max(abs(x - y) for x, y in zip(out, want)) <= 2, (list(out), list(want))
PY
if out=$("$probe" import "$dir/cut.png" "$dir/bad.png"); then echo "cut file imported: $out"; exit 1; fi
[ -n "$out" ] || { echo "no error text for a cut file"; exit 1; }
[ ! -e "$dir/bad.png" ] || { echo "a refused import wrote a file"; exit 1; }

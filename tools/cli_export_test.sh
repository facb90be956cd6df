#!/bin/sh
# The command line of the real program, with no display: --help, --version and an unknown
# option; then `quoril --export` from every input format the window opens into every format
# its exports write (each output checked by its signature and opened again), PSD both ways
# with the picture kept, a PSB, animations from a folder of frames and from an animated GIF,
# a batch into a folder, and the errors: they name the file and the reason, set the exit
# status and leave no file behind (an existing output keeps its bytes); translucent paint over
# other paint into SVG and PDF: kept as vectors with a note on standard error, drawn as the
# canvas draws it with --flatten, kept without a word with --keep-vectors.
set -eu
quoril="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config"
unset DISPLAY WAYLAND_DISPLAY
cd "$dir"
fail() { echo "$*"; exit 1; }

# ---- help, version, unknown options: no display, nothing started
"$quoril" --help > help || fail "--help: exit $?"
for word in --export --format --press-profile --flatten --keep-vectors --version .psd .apng "Exit status"; do
  grep -q -- "$word" help || fail "--help does not mention $word"
done
[ "$("$quoril" -h)" = "$(cat help)" ] || fail "-h differs from --help"
version=$("$quoril" --version) || fail "--version: exit $?"
case "$version" in "quoril "[0-9]*) ;; *) fail "--version said: $version";; esac
set +e
"$quoril" --no-such-option > out 2> err; status=$?
set -e
[ "$status" = 2 ] || fail "unknown option: exit $status"
[ "$(wc -l < err)" = 1 ] && grep -q -- "--no-such-option" err && [ ! -s out ] || fail "unknown option said: $(cat err out)"

# ---- the inputs: a picture, a vector drawing, a folder of frames
python3 - <<'PY'
import struct, zlib
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
def png(path, w, h, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
png("in.png", 40, 30, lambda x, y: (x * 6, y * 8, 200, 255))
import os
os.mkdir("frames")
for k in range(5):
    png("frames/frame_%04d.png" % (k + 1), 24, 16, lambda x, y: ((x * 10 + k * 40) % 256, y * 15, 90, 255))
open("in.svg", "w").write('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">'
                          '<rect x="2" y="2" width="20" height="10" fill="#c03" stroke="#000" stroke-width="2"/>'
                          '<circle cx="30" cy="20" r="6" fill="#0a0"/></svg>')
PY
# The signature each output starts with.
check_kind() {
  python3 - "$1" "$2" <<'PY' || fail "$1 is not a $2 file"
import sys, zipfile
path, kind = sys.argv[1], sys.argv[2]
head = open(path, "rb").read(64)
ok = {"png": head.startswith(b"\x89PNG\r\n\x1a\n"), "jpg": head.startswith(b"\xff\xd8\xff"),
      "pdf": head.startswith(b"%PDF-"), "psd": head.startswith(b"8BPS\x00\x01"),
      "svg": b"<svg" in open(path, "rb").read(4096), "tif": head[:4] in (b"II*\x00", b"MM\x00*"),
      "gif": head.startswith(b"GIF89a"), "apng": head.startswith(b"\x89PNG") and b"acTL" in open(path, "rb").read(),
      "mp4": head[4:8] == b"ftyp"}.get(kind)
if kind == "ora":
    ok = zipfile.is_zipfile(path) and zipfile.ZipFile(path).read("mimetype") == b"image/openraster"
if kind == "quoril":
    ok = len(head) > 16
sys.exit(0 if ok else 1)
PY
}

# ---- every still pair: the window's open of each input, the window's export of each format
"$quoril" --export in.psd in.png > /dev/null
"$quoril" --export in.ora in.png > /dev/null
"$quoril" --export in.quoril in.png > /dev/null
"$quoril" --export in.jpg in.png > /dev/null
for input in in.png in.jpg in.psd in.ora in.svg in.quoril; do
  for kind in png jpg pdf psd ora svg quoril; do
    out="${input#in.}-to.$kind"
    said=$("$quoril" --export "$out" "$input") || fail "$input -> $out: exit $?"
    case "$said" in "$input -> $out: "*" layer"*", "*" vector object"*) ;; *) fail "$input -> $out said: $said";; esac
    check_kind "$out" "$kind"
    # Each written file (but a PDF, which no open reads) opens again.
    [ "$kind" = pdf ] || "$quoril" --export "$out.again.png" "$out" > /dev/null || fail "$out does not open again"
  done
done
# A PNG's pixels, for the checks below.
cat > pixels.py <<'PY'
import struct, zlib
def pixels(path):
    data = open(path, "rb").read()
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        n, = struct.unpack(">I", data[pos:pos + 4]); t = data[pos + 4:pos + 8]; body = data[pos + 8:pos + 8 + n]
        if t == b"IHDR": w, h, depth, colour = struct.unpack(">IIBB", body[:10]); assert (depth, colour) == (8, 6)
        if t == b"IDAT": idat += body
        pos += 12 + n
    raw, bpp, stride, rows, prev = zlib.decompress(idat), 4, w * 4, [], bytearray(w * 4)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0; b = prev[i]; c = prev[i - bpp] if i >= bpp else 0
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + [0, a, b, (a + b) // 2, a if pa <= pb and pa <= pc else b if pb <= pc else c][f]) & 255
        rows.append(bytes(line)); prev = line
    return w, h, b"".join(rows)
PY
# PSD both ways keeps the picture: the PNG of the PSD is the PNG of the image, pixel for pixel.
python3 -c '
import sys; from pixels import pixels
direct, via_psd = pixels("png-to.png"), pixels("psd-to.png")
sys.exit(0 if direct == via_psd and direct[:2] == (40, 30) else 1)' || fail "the picture changed through PSD"
# A PSB (the large document form: 8-byte lengths) of one grey layer "Wide", 2 x 1.
python3 - <<'PY'
import struct
u16, u32, u64 = (lambda v: struct.pack(">H", v)), (lambda v: struct.pack(">I", v)), (lambda v: struct.pack(">Q", v))
channel = bytes([0, 1]) + u32(2) + bytes([0xFF, 200])  # PackBits, a 4-byte row count: a run of 200
extra = u32(0) + u32(0) + bytes([4]) + b"Wide" + bytes(3)
info = u16(1) + u32(0) + u32(0) + u32(1) + u32(2) + u16(1) + u16(0) + u64(len(channel)) + b"8BIMnorm" \
    + bytes([255, 0, 0, 0]) + u32(len(extra)) + extra + channel
section = u64(len(info)) + info + u32(0)
head = b"8BPS" + u16(2) + bytes(6) + u16(1) + u32(1) + u32(2) + u16(8) + u16(1)
open("wide.psb", "wb").write(head + u32(0) + u32(0) + u64(len(section)) + section + bytes([0, 0, 9, 9]))
PY
said=$("$quoril" --export psb.png wide.psb) || fail "wide.psb: exit $?"
python3 -c '
import sys; from pixels import pixels
w, h, rgba = pixels("psb.png")
sys.exit(0 if (w, h) == (2, 1) and rgba == bytes([200, 200, 200, 255]) * 2 else 1)' || fail "the PSB's picture: $said"
"$quoril" --export psb.psd wide.psb > /dev/null && check_kind psb.psd psd

# ---- animations: a folder of frames, and an animated GIF opened as its frames
for out in anim.gif anim.apng anim.mp4 anim-frames/; do
  said=$("$quoril" --export "$out" frames) || fail "frames -> $out: exit $?"
  [ "$said" = "frames -> $out: 5 frames, 24x16" ] || fail "frames -> $out said: $said"
done
check_kind anim.gif gif
check_kind anim.apng apng
check_kind anim.mp4 mp4
[ "$(ls anim-frames | grep -c '^frame_000[1-5]\.png$')" = 5 ] && [ -f anim-frames/frame.timing.json ] ||
  fail "the PNG folder holds: $(ls -A anim-frames)"
said=$("$quoril" --export gif.apng anim.gif) || fail "anim.gif -> gif.apng: exit $?"
[ "$said" = "anim.gif -> gif.apng: 5 frames, 24x16" ] || fail "the GIF's frames: $said"
"$quoril" --export gif-still.png anim.gif > /dev/null && check_kind gif-still.png png

# ---- a batch into a folder: every input written, a missing one named, the status says so
cp in.psd art.psd
cp in.svg drawing.svg
set +e
"$quoril" --export batch in.png art.psd missing.png drawing.svg in.ora > out 2> err; status=$?
set -e
[ "$status" = 1 ] || fail "a batch with a missing input: exit $status"
[ "$(ls batch)" = "$(printf 'art.png\ndrawing.png\nin.png')" ] || fail "the batch wrote: $(ls batch)"
grep -q "missing.png" err || fail "the missing input is not named: $(cat err)"
grep -q "in.ora: .*batch/in.png is written by an earlier input" err || fail "a second in.png: $(cat err)"
[ "$(grep -c ' -> batch/' out)" = 3 ] || fail "the batch said: $(cat out)"
"$quoril" --export jpegs --format jpg in.png drawing.svg > /dev/null || fail "--format jpg: exit $?"
check_kind jpegs/in.jpg jpg

# ---- errors
set +e
"$quoril" --export out.xyz in.png 2> err; status=$?
set -e
[ "$status" = 2 ] && grep -q '".xyz"' err && [ ! -e out.xyz ] || fail "an unknown format: exit $status, $(cat err)"
set +e
"$quoril" --export still.gif in.png 2> err; status=$?
set -e
[ "$status" = 1 ] && grep -q "single frame" err && [ ! -e still.gif ] || fail "a still as GIF: exit $status, $(cat err)"
set +e
"$quoril" --export x.png no-such-file.png 2> err; status=$?
set -e
[ "$status" = 1 ] && grep -q "no-such-file.png" err && [ ! -e x.png ] || fail "a missing input: exit $status, $(cat err)"
printf 'not a document' > broken.psd
set +e
"$quoril" --export x.png broken.psd 2> err; status=$?
set -e
[ "$status" = 1 ] && grep -q "broken.psd" err && [ ! -e x.png ] || fail "a damaged PSD: exit $status, $(cat err)"
# A brush file is not a document: refused, and the brush library is left alone.
printf 'x' > brushes.abr
set +e
"$quoril" --export x.png brushes.abr 2> err; status=$?
set -e
[ "$status" = 1 ] && grep -q "brushes.abr is a brush file" err && [ ! -e x.png ] || fail "a brush file: exit $status, $(cat err)"
# A TIFF needs a press profile: refused, and the file that was there keeps its bytes.
printf 'old bytes' > kept.tif
set +e
"$quoril" --export kept.tif in.png --press-profile no-such.icc 2> err; status=$?
set -e
[ "$status" = 1 ] && grep -q "no-such.icc" err && [ "$(cat kept.tif)" = "old bytes" ] ||
  fail "a missing press profile: exit $status, $(cat err)"
# A folder that cannot be written: the reason, and nothing left there.
mkdir locked && printf 'old bytes' > locked/kept.png
set +e
"$quoril" --export locked/kept.png/inside.png in.png 2> err; status=$?
set -e
[ "$status" = 1 ] && grep -q "inside.png" err && [ "$(ls -A locked)" = kept.png ] && [ "$(cat locked/kept.png)" = "old bytes" ] ||
  fail "an output under a file: exit $status, $(cat err); left $(ls -A locked)"
# Two inputs and an output named like a file: refused before anything is made.
set +e
"$quoril" --export two.png in.png in.svg 2> err; status=$?
set -e
[ "$status" = 2 ] && [ ! -e two.png ] && grep -q "output folder" err || fail "two inputs into two.png: exit $status, $(cat err)"

# ---- translucent paint over other paint, in a document that mixes in linear light (as the
# program's own SVG of such a document says): SVG viewers and PDF readers blend it differently
cat > glass.svg <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30" color-interpolation="linearRGB"><rect width="40" height="30" fill="#ffffff"/>
<rect x="2" y="2" width="22" height="20" fill="#dc1e1e"/>
<rect x="12" y="8" width="24" height="18" fill="#1e3cdc" fill-opacity="0.5"/></svg>
SVG
for kind in svg pdf; do
  "$quoril" --export "glass.$kind" glass.svg > out 2> err || fail "glass.$kind: exit $?"
  grep -q -- "--flatten" err && grep -q -- "--keep-vectors" err || fail "glass.$kind: no blending note: $(cat err)"
  "$quoril" --export "kept.$kind" --keep-vectors glass.svg > out 2> err || fail "kept.$kind: exit $?"
  ! grep -q -- "--flatten" err || fail "kept.$kind: --keep-vectors still warned: $(cat err)"
  cmp -s "glass.$kind" "kept.$kind" || [ "$kind" = pdf ] || fail "--keep-vectors differs from the default"
  "$quoril" --export "flat.$kind" --flatten glass.svg > out 2> err || fail "flat.$kind: exit $?"
  ! grep -q -- "--flatten" err || fail "flat.$kind: --flatten still warned: $(cat err)"
done
grep -q "<image" flat.svg || fail "--flatten drew no picture into the SVG"
! grep -q "<image" glass.svg || fail "the default flattened the SVG"
grep -aq "/Subtype */Image" flat.pdf || fail "--flatten drew no picture into the PDF"
! grep -aq "/Subtype */Image" glass.pdf || fail "the default flattened the PDF"
"$quoril" --export glass.png glass.svg > /dev/null || fail "glass.png: exit $?"
# Where the squares overlap, a viewer shows the flattened file as the window's PNG shows it.
if command -v rsvg-convert > /dev/null; then
  rsvg-convert -o flat.svg.png flat.svg && rsvg-convert -o glass.svg.png glass.svg
  python3 - <<'PY' || fail "the flattened SVG does not read as the PNG export"
import struct, zlib
def pixels(path):
    data = open(path, "rb").read()
    at, idat, w, h, ctype = 8, b"", 0, 0, 0
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR": w, h, _, ctype = struct.unpack(">IIBB", body[:10])
        if kind == b"IDAT": idat += body
        at += 12 + n
    bpp = 4 if ctype == 6 else 3
    raw, rows, prev = zlib.decompress(idat), [], bytearray(w * bpp)
    for y in range(h):
        f, line = raw[y * (w * bpp + 1)], bytearray(raw[y * (w * bpp + 1) + 1:(y + 1) * (w * bpp + 1)])
        for i in range(len(line)):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2, a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][f]
            line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])
png, flat, kept = pixels("glass.png"), pixels("flat.svg.png"), pixels("glass.svg.png")
worst = max(abs(a - b) for a, b in zip(png(18, 15), flat(18, 15)))
darker = max(a - b for a, b in zip(png(18, 15), kept(18, 15)))
assert worst <= 3 and darker >= 15, (png(18, 15), flat(18, 15), kept(18, 15))
PY
fi
# A plain SVG mixes on its stored values, as viewers do: nothing to warn of.
sed 's/ color-interpolation="linearRGB"//' glass.svg > plain.svg
for kind in svg pdf; do
  "$quoril" --export "plain.$kind" plain.svg > out 2> err || fail "plain.$kind: exit $?"
  ! grep -q -- "--flatten" err || fail "plain.$kind: a blending note for a document that mixes as viewers do: $(cat err)"
done
set +e
"$quoril" --export both.svg --flatten --keep-vectors glass.svg 2> err; status=$?
"$quoril" --flatten glass.svg 2>> err; status2=$?
set -e
[ "$status" = 2 ] && [ "$status2" = 2 ] && [ ! -e both.svg ] || fail "--flatten with --keep-vectors or alone: exit $status $status2, $(cat err)"
echo ok

#!/bin/sh
# The peak resident memory of `quoril --export OUT IN.quoril` to PNG, JPEG, PSD, the native
# format (the headless App's save path), OpenRaster and CMYK TIFF, and of opening each written PSD,
# OpenRaster, PNG and JPEG file again (`quoril --export OUT.quoril IN`: the open, then the native
# save), against `quoril-probe open` of the same file (the document read and its layers
# restored, nothing more), the program's own peak on a 64x64 document, and the document's
# pixel bytes, in one run. The document is EDGE x EDGE pixels of one layer of opaque grain (it
# does not compress: the file is as large as its pixels). Prints each peak in MB and as a
# multiple of the pixel bytes; the goal is at most 2. Each reopened document is flattened and
# compared with the flattened original: "reopened whole" when they are the same file.
#
# LIMIT (e.g. 8G) runs every command under that address-space limit (prlimit --as): Linux
# ignores a resident-set limit and no memory cgroup can be made on this machine, and the
# address space bounds the resident memory from above, so a command that passes would pass
# under a cgroup of the same size. A command killed or refused memory is reported, not fatal.
#
# Former figures (8192^2, this machine): .png 3.35x before it was encoded straight into its
# file and then written from the composite's bands (about 1.7x in that run; 2.6x beside the
# program's own 89 MB); .ora 8.7x before the read-back stopped holding the whole file and the
# archive went to its file an entry at a time (4.4x, 4.6x in a later run); .psd 7.6x before
# its layers moved into the file's records and their data went straight into the file's bytes
# (5.8x; 4.5x in a later run).
# 16384^2 (1 GiB of pixels) under LIMIT=8G, every command passing: .psd 3.49x while the file
# was assembled in memory and the merged image made beside the layers, 2.54x streamed, the
# merged image made once the layers are written and a layer painted edge to edge no longer
# copied; .jpg 3.53x encoded in memory, 1.57x from the composite's bands; .ora 3.46x (each
# layer's picture is still held whole before its stored entry, whose header needs its size
# and checksum); .png and .quoril 1.56x; reopening the .ora 5.66x (8192^2) while the archive
# was read whole, 1.91x an entry at a time; reopening the .psd 2.81x while the whole file was
# read, its merged image included, 2.05x reading only as far as the layers; the .png does not
# reopen (past the 512 MiB limit on an encoded image).
# Both builds pinned to the same six cores (taskset -c 0-5), in one run, under LIMIT=8G:
# every composite of a band made a filter layer's two windows (19 MB) in each of its runs,
# used or not, most of what every export held past the document; without them, the OpenRaster
# layer and merged pictures encoded straight into their entries, a large OpenRaster layer
# composited again as it is written and a large PSD layer and merged image kept in a file no
# name reaches: at 16384^2 .png 1.35x -> 1.22x, .jpg 1.33x -> 1.21x, .quoril 1.33x -> 1.20x,
# .psd 2.33x -> 1.21x, .ora 3.21x -> 1.24x; at 8192^2 .psd 2.99x -> 1.51x, .ora 3.65x -> 1.53x,
# .png 2.19x -> 1.54x. Reopening the .psd stayed at 2.05x (16384^2) while its decoded canvas
# and the tiles made of it were held together at the end of the layered import.
# Same cores, one run, LIMIT=8G: with a layered open's tiles made a row at a time (the
# canvas's pages handed back as they go) and an OpenRaster picture no other layer names spent
# as it decodes (its rows resident only once written, a decoded picture that fills the canvas
# kept as the layer's pixels): reopening the .psd 2.18x -> 1.95x (8192^2), 2.05x -> 1.80x
# (16384^2); the .ora 3.04x -> 1.40x (8192^2), 1.90x -> 0.90x (16384^2, where its 1 GiB layer
# picture is past the OpenRaster decode budget and the layer arrives empty, with a note).
# Reopening the .png stays at 2.17x (8192^2): the file's bytes and the decoded picture, then
# the picture and its tiles.
# Both builds on cores 0-5 in one run, LIMIT=8G, load average 13-20 on 15 cores: with the
# import's limits derived from the largest canvas, an opened image's file spent as it decodes
# and its picture as its tiles are made, and the layered open's row-at-a-time tiles back:
# 8192^2 reopening the .png 2.17x -> 1.50x, the .jpg 2.18x -> 1.68x, the .psd 2.19x -> 1.95x,
# the .ora 3.04x -> 1.40x; 16384^2 the .png and the .jpg failed (past the 512 MiB limit on an
# encoded image) -> 1.21x whole and 1.55x, the .ora 1.90x with its layer empty -> 1.14x whole,
# the .psd 2.05x -> 1.80x. With PSD layers kept within their bounds, reopening the .psd
# (8192^2, one layer over the whole canvas: nothing to cut) stayed at 1.95x (512 -> 511 MB,
# under 8G); a layer kept within bounds hands its pages back as its tiles are made, which at
# first it did not (2.19x). Many partial layers: bench/psd_layers_memory_bench.sh.
# Both builds on cores 0-5 in one run, LIMIT=8G, beside five other sessions: the CMYK TIFF
# went from the whole flattened picture, its RGB and CMYK copies and the file in memory, read
# back whole, to the composite's bands converted a few rows at a time into its file, read back
# from its directory alone: 16384^2 .tif 5.80x -> 1.19x, 4096^2 6.68x -> 2.38x.
# Both builds on cores 0-5 in one run, LIMIT=8G: with the compositor handing each cell's decoded
# tiles back as it leaves the cell (a run of a band held a float tile per cell of its columns),
# a flatten or a thumbnail's reduction (a save's and the Home screen's run beside it) making
# its rows without a second band ahead, a JPEG's file spent as it decodes and its picture's
# pages resident only as its rows come, and a PSD layer's channels decoded into planes of their
# own, their file bytes spent as each decodes, then woven into the layer a band at a time:
# 16384^2 .png 1.21x -> 1.14x, .jpg 1.21x -> 1.13x, .psd 1.21x -> 1.13x, .quoril 1.20x -> 1.11x,
# .ora 1.20x -> 1.16x, .tif 1.20x -> 1.12x; reopening the .png 1.21x -> 1.08x, the .jpg 1.55x ->
# 1.09x, the .psd 1.80x -> 1.08x, the .ora 1.15x -> 1.08x. 4096^2: .png 2.48x -> 2.33x, .jpg
# 2.40x -> 2.14x, .psd 2.53x -> 2.33x, .quoril 2.43x -> 2.11x, .ora 2.52x -> 2.42x, .tif 2.51x ->
# 2.21x; reopening the .png 2.37x -> 2.13x, the .jpg 2.43x -> 2.12x, the .psd 2.56x -> 2.10x, the
# .ora 2.23x -> 2.05x.
# What it measures now (1 Jan, that run): 16384^2 every export and reopening 1.08-1.16x, all
# reopened whole; quoril-probe open 1.06x. 4096^2 (64 MiB, where the program's own 53 MB is
# 0.8x and the document's tiles 1x): exports 2.11-2.42x, reopening 2.05-2.13x. The figures above
# this paragraph are older runs, kept for the steps that brought them down.
# With FFmpeg, OpenH264, libheif, libavif and libcurl loaded on first use (the program maps 110
# libraries at start instead of 213), the previous build as the baseline in the same run, 4096^2:
# the program's own peak 51 -> 30 MB (0.79x -> 0.46x); .png 2.41x -> 2.12x, .jpg 2.18x -> 1.88x,
# .psd 2.30x -> 2.02x, .quoril 2.15x -> 1.81x, .ora 2.66x -> 2.33x, .tif 2.30x -> 1.97x;
# reopening the .png 2.32x -> 2.20x, the .jpg 2.27x -> 1.94x, the .psd 2.20x -> 1.87x, the .ora
# 2.15x -> 1.98x.
# The previous build as the baseline in the same run, all 15 cores, LIMIT=8G: with a cell
# composited a strip of 32 rows at a time (each run's levels and decoded sources an eighth of a
# tile's megabyte of floats, where the runs of a band held about 30 MB at 4096^2), a raw tile's
# rows read where they lie (no 256 KB block a thread), an OpenRaster layer as wide as the canvas
# written from its bands without a copy of each and the PNG encoder's filtered rows in a block a
# core instead of one a piece: 4096^2 .png 2.26x -> 1.80x, .jpg 2.09x -> 1.63x, .psd 2.25x ->
# 1.81x, .quoril 2.00x -> 1.54x, .ora 2.42x -> 1.91x, .tif 2.14x -> 1.67x; reopening the .png
# 2.24x -> 1.65x, the .jpg 2.28x -> 1.65x, the .psd 2.05x -> 1.64x, the .ora 2.01x -> 1.59x.
# 16384^2: .png 1.14x -> 1.11x, .jpg 1.10x -> 1.08x, .psd 1.11x -> 1.09x, .quoril 1.09x ->
# 1.06x, .ora 1.16x -> 1.11x, .tif 1.10x -> 1.07x; reopening 1.08-1.09x -> 1.05-1.06x. Wall
# times at 4096^2 unchanged or shorter (median of seven pairs, new/old: .png 0.93, .jpg 0.98,
# .psd 0.93, .ora 0.97, .quoril 0.99, reopening the .png 0.98).
# The .svg and .pdf rows, same run, 4096^2: .svg 11.07x -> 5.99x (2.2 s -> 1.4 s) with each
# picture's text appended in place and the head laid in front of the body instead of the whole
# text copied (the file alone is 2.3x the pixels; what is left is the text and its pictures held
# whole by the caller until it is written); .pdf 6.58x -> 6.56x, not worked.
# Main's build as the baseline in the same run, LIMIT=8G, 4096^2: with an SVG's pictures
# encoded into the staged file as it is written (each named the second time by copying it
# from there) and a large layer composited again for its picture instead of held, and a
# layered PDF's objects written into the staged file as they are made (a large layer's samples
# deflated there from its bands, each such stream's length an object after it) without the
# whole-canvas composite it never used: .svg 5.86x -> 1.71x (384 -> 112 MB), .pdf 6.47x ->
# 1.66x (424 -> 109 MB); the other rows unchanged (1.44-1.80x either way). 8192^2 (where the
# PDF page goes out flat, past the layered page's image budget): .svg 5.55x -> 1.25x (1454
# -> 328 MB, 6.3 s -> 4.4 s), .pdf 5.13x -> 2.16x (1345 -> 566 MB, 6.9 s -> 5.9 s) with the
# flat page's picture deflated into the file from the composite as it lies, then 5.12x ->
# 1.22x (1342 -> 320 MB, 7.0 s -> 5.7 s) with the page composited into the file as it is
# written, once for its soft mask and once for its colour, never whole. The SVG files are
# byte-identical; a PDF picture of at least 64 MiB differs only in its streams' lengths (and
# an opaque flat page keeps its unused soft mask): poppler draws both alike.
#
#   sh bench/export_memory_bench.sh build/quoril build/tools/quoril-probe [EDGE [LIMIT]]
set -eu
quoril="$1"
probe="$2"
edge="${3:-8192}"
limit="${4:-}"
command -v /usr/bin/time > /dev/null 2>&1 || { echo "skipped: needs GNU time (/usr/bin/time)"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
unset DISPLAY WAYLAND_DISPLAY
bound=""
if [ -n "$limit" ]; then
  command -v prlimit > /dev/null 2>&1 || { echo "skipped: a limit needs prlimit"; exit 77; }
  bytes=$(numfmt --from=iec "$limit")
  bound="prlimit --as=$bytes"
  echo "every command under an address-space limit of $limit"
fi

# A CMYK press profile for the .tif row (an output profile of lcms2 made here, as the tests'
# is): without a C compiler and lcms2's header the row is left out.
press=""
cat > "$dir/press.c" <<'PRESS'
#include <lcms2.h>
static double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
static int to_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void* unused) {
  double k = in[3] / 65535.0, c[3];
  for (int i = 0; i < 3; ++i) c[i] = (1.0 - in[i] / 65535.0) * (1.0 - k);
  cmsCIEXYZ xyz = {0.4360747 * c[0] + 0.3850649 * c[1] + 0.1430804 * c[2],
                   0.2225045 * c[0] + 0.7168786 * c[1] + 0.0606169 * c[2],
                   0.0139322 * c[0] + 0.0971045 * c[1] + 0.7141733 * c[2]};
  cmsCIELab lab;
  cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}
static int from_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void* unused) {
  cmsCIELab lab;
  cmsCIEXYZ x;
  cmsLabEncoded2Float(&lab, in);
  cmsLab2XYZ(cmsD50_XYZ(), &x, &lab);
  double c[3] = {clamp01(3.1338561 * x.X - 1.6168667 * x.Y - 0.4906146 * x.Z),
                 clamp01(-0.9787684 * x.X + 1.9161415 * x.Y + 0.0334540 * x.Z),
                 clamp01(0.0719453 * x.X - 0.2289914 * x.Y + 1.4052427 * x.Z)};
  double m = c[0] > c[1] ? c[0] : c[1], k;
  if (c[2] > m) m = c[2];
  k = 1.0 - m;
  for (int i = 0; i < 3; ++i) out[i] = (cmsUInt16Number)(clamp01(k >= 1 ? 0 : (1 - c[i] - k) / (1 - k)) * 65535 + 0.5);
  out[3] = (cmsUInt16Number)(k * 65535 + 0.5);
  return 1;
}
int main(int argc, char** argv) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(0);
  cmsPipeline* a = cmsPipelineAlloc(0, 4, 3);
  cmsPipeline* b = cmsPipelineAlloc(0, 3, 4);
  cmsStage* ab = cmsStageAllocCLut16bit(0, 9, 4, 3, 0);
  cmsStage* ba = cmsStageAllocCLut16bit(0, 17, 3, 4, 0);
  cmsMLU* name = cmsMLUalloc(0, 1);
  if (argc < 2) return 2;
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsStageSampleCLut16bit(ab, to_lab, 0, 0);
  cmsPipelineInsertStage(a, cmsAT_END, ab);
  cmsStageSampleCLut16bit(ba, from_lab, 0, 0);
  cmsPipelineInsertStage(b, cmsAT_END, ba);
  cmsWriteTag(p, cmsSigAToB0Tag, a);
  cmsWriteTag(p, cmsSigAToB1Tag, a);
  cmsWriteTag(p, cmsSigBToA0Tag, b);
  cmsWriteTag(p, cmsSigBToA1Tag, b);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLUsetASCII(name, "en", "US", "Bench Press CMYK");
  cmsWriteTag(p, cmsSigProfileDescriptionTag, name);
  return cmsSaveProfileToFile(p, argv[1]) ? 0 : 1;
}
PRESS
if cc -o "$dir/press" "$dir/press.c" -llcms2 > /dev/null 2>&1 && "$dir/press" "$dir/press.icc"; then
  press="$dir/press.icc"
else
  echo "the .tif row is left out: making its press profile needs cc and lcms2's header"
fi

"$probe" save-new "$edge" "$edge" 1 "$dir/in.quoril" --noise 7 > /dev/null
"$probe" save-new 64 64 1 "$dir/small.quoril" --noise 7 > /dev/null
pixels=$((edge * edge * 4))
echo "document: ${edge}x${edge}, one layer, $((pixels / 1000000)) MB of pixels, file $(($(stat -c %s "$dir/in.quoril") / 1000000)) MB"

# Peak resident kilobytes of the command, or the word "failed" (its last line of output shown).
peak_kb() {
  if $bound /usr/bin/time -f '%M' -o "$dir/peak" "$@" > "$dir/out" 2>&1; then
    tail -n 1 "$dir/peak"
  else
    echo "failed"
    tail -n 2 "$dir/out" | sed 's/^/    /' >&2
  fi
}
show() {
  if [ "$2" = failed ]; then
    printf '%-36s failed\n' "$1"
    return
  fi
  awk -v label="$1" -v kb="$2" -v pixels="$pixels" 'BEGIN { printf "%-36s %6.0f MB  %5.2fx the pixels\n", label, kb / 1000, kb * 1024 / pixels }'
}
show "quoril-probe open" "$(peak_kb "$probe" open "$dir/in.quoril")"
"$probe" flatten "$dir/in.quoril" "$dir/reference.png" > /dev/null
show "quoril --export .png of 64x64" "$(peak_kb "$quoril" --export "$dir/small.png" "$dir/small.quoril")"
for format in png jpg psd quoril ora; do
  show "quoril --export .$format" "$(peak_kb "$quoril" --export "$dir/out.$format" "$dir/in.quoril")"
  case "$format" in
    png | jpg | psd | ora)
      [ -f "$dir/out.$format" ] && show "  open .$format, save .quoril" "$(peak_kb "$quoril" --export "$dir/back.quoril" "$dir/out.$format")"
      # Whole: the reopened document flattens to the same file as the one it was written from
      # (a JPEG's pixels are not the document's: only that it opened is shown).
      if [ "$format" = jpg ]; then
        [ -f "$dir/back.quoril" ] && echo "    reopened (lossy, not compared)"
      elif [ -f "$dir/back.quoril" ]; then
        "$probe" flatten "$dir/back.quoril" "$dir/back.png" > /dev/null 2>&1 || true
        if cmp -s "$dir/back.png" "$dir/reference.png"; then echo "    reopened whole"; else echo "    reopened NOT WHOLE"; fi
      fi
      rm -f "$dir/back.quoril" "$dir/back.png"
      ;;
  esac
  rm -f "$dir/out.$format"
done
# The SVG and PDF exports: each is written into its file as it is made (the SVG names each
# picture's PNG twice, in base64; a flat PDF page is the whole canvas composited).
for format in svg pdf; do
  show "quoril --export .$format" "$(peak_kb "$quoril" --export "$dir/out.$format" "$dir/in.quoril")"
  rm -f "$dir/out.$format"
done
if [ -n "$press" ]; then
  show "quoril --export .tif (CMYK)" "$(peak_kb "$quoril" --export "$dir/out.tif" "$dir/in.quoril" --press-profile "$press")"
  rm -f "$dir/out.tif"
fi

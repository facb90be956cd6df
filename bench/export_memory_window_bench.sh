#!/bin/sh
# What an export costs the running program at its peak, as an artist exports: the real window
# on a private virtual display opens an EDGE x EDGE painting of one layer of opaque grain, and once its memory
# has settled each export runs through the window's own command (the palette entry, e.g.
# "Export PNG") and its file panel; the peak resident memory (VmHWM) through each export is
# read (from the export's start) once the file is written and the memory has settled, against the canvas's pixel bytes
# (one RGBA8 copy) and against the same figure less what the program holds with a 64 x 64
# painting open (its own base: the toolkit, the GL library, fonts), which no document changes.
# FORMATS (default "PNG JPEG PSD OpenRaster") names the palette entries, each "Export NAME".
#
# 2 Jan, software GL, 4096^2 of grain (67 MB of pixels), the program's base 275 MB: opened 503 MB
# (3.48x the pixels beyond the base); the peak through Export PNG 530 MB (3.89x), JPEG 3.92x, PSD
# 3.99x, OpenRaster 4.07x. The same painting with an empty layer opens at 1.33x: the window
# benches that start from an empty layer do not see what a painted canvas holds.
#
# 2 Jan, main's build and this one in one run each pair, on the same six cores, software GL;
# this: the tiles no frame composited in the last two give their GPU slots back (the slot pages
# held every tile the composite had read, a second copy of the painting), beyond the base:
#   EDGE    opened         Export PNG     JPEG           PSD            OpenRaster
#   4096    3.33 -> 2.82x  3.78 -> 3.26x                 3.81 -> 3.33x
#   8192    3.40 -> 2.45x  3.51 -> 2.57x  3.52 -> 2.60x  3.54 -> 2.61x  3.60 -> 2.72x
#   16384   2.82 -> 2.36x  2.87 -> 2.41x                 2.88 -> 2.41x
# What is left over 2x is the composite (RGBA8 with its levels, 1.33x the pixels) beside the
# tiles' blobs (1x: grain does not compress); at 4096^2 also the slot page the open's frames
# fill (16 MB, 0.25x of that canvas).
#
# 2 Jan, main's build and this one in one run each, on the same seven cores, software GL; this:
# the full-size composite kept only around a view that shows it (none at fit: the view reads
# the half-size chain below it, 0.33x the pixels), beyond the base:
#   EDGE    opened         Export PNG     JPEG           PSD            OpenRaster
#   4096    2.96 -> 1.83x  3.30 -> 2.26x  3.29 -> 2.25x  3.31 -> 2.32x  3.41 -> 2.39x
#   8192    2.50 -> 1.50x  2.62 -> 1.62x  2.66 -> 1.64x  2.70 -> 1.64x  2.72 -> 1.66x
#   16384   2.36 -> 1.36x  2.41 -> 1.41x  2.42 -> 1.41x  2.42 -> 1.41x  2.43 -> 1.44x
# An export adds about the same over the open at every size (25-50 MB: its file panel, its two
# bands in flight and the cores' scratch), 0.4x of a 4096^2 canvas and 0.05x of a 16384^2 one.
#
# 2 Jan, main's build and this one, the same seven cores, software GL; this: once the loop has
# been quiet a second, the tiles no frame reads give their GPU slots back (the window left one
# slot page more than the base held, 16 MB, as it drew no frame at rest to let them go) and
# the allocator returns its free pages; and the allocator's thresholds no longer rise, so a
# worker's arena gives back what an export freed (each export left 6-14 MB more held, which
# the next export's peak counted from). Beyond the base:
#   EDGE    Export PNG     JPEG           PSD            OpenRaster
#   4096    2.27 -> 1.84x  2.29 -> 1.82x  2.37 -> 1.83x  2.39 -> 1.92x
#   8192    1.62 -> 1.51x  1.64 -> 1.49x  1.64 -> 1.50x  1.69 -> 1.53x
#   16384   this 1.40x     1.39x          1.39x          1.40x  (main's build 1.41-1.44x at the stop before)
# What an export adds over the opened painting is now about 30 MB at 4096^2: the toolkit's
# file panel the first time (10 MB, kept), the two bands in flight and the PNG encoder's
# blocks.
#
#   sh bench/export_memory_window_bench.sh build/quoril build/tools/quoril-probe [EDGE]
set -eu
quoril="$1"
probe="$2"
edge="${3:-8192}"
formats="${FORMATS:-PNG JPEG PSD OpenRaster}"

# The program's own base: a 64 x 64 painting in the window, settled.
base_kb=$(
  edge=64
  . "$(dirname "$0")/window_memory_common.sh"
  settle
  peak_kb
)

noise=7  # opaque grain, which does not compress: the files are as large as the pixels
. "$(dirname "$0")/window_memory_common.sh"
settle
extension() {
  case "$1" in
    PNG) echo png ;; JPEG) echo jpg ;; PSD) echo psd ;; OpenRaster) echo ora ;; TIFF) echo tif ;;
    *) echo "$1" | tr 'A-Z' 'a-z' ;;
  esac
}
awk -v p="$pixels" -v b="$base_kb" -v r="$(peak_kb)" 'BEGIN {
  printf "canvas %d MB of pixels; the program with a 64 x 64 painting %.0f MB; opened %.0f MB (%.2fx the pixels beyond that)\n",
    p / 1e6, b / 1000, r / 1000, (r - b) * 1024 / p }'
for format in $formats; do
  target="$dir/exported_$(extension "$format")"
  written="$target.$(extension "$format")"
  echo 5 > "/proc/$app/clear_refs"  # the peak from here on
  xdotool windowfocus "$window" 2> /dev/null || true
  xdotool mousemove --window "$window" 640 60 click 1
  sleep 0.5
  xdotool key ctrl+k
  sleep 0.5
  xdotool type --delay 40 "Export $format"
  sleep 0.8
  xdotool key Return
  panel=$(await_window 60 --name "^Export $format\$")
  [ -n "$panel" ] || { echo "Export $format: the file panel never appeared"; continue; }
  xdotool windowfocus --sync "$panel" 2> /dev/null || true
  xdotool key ctrl+l ctrl+a
  xdotool type --delay 10 "$target"
  sleep 1.5
  xdotool key Return
  for _ in $(seq 1 600); do
    [ -s "$written" ] && ! xdotool search --onlyvisible --name "^Export $format\$" > /dev/null 2>&1 && break
    sleep 0.5
  done
  # An export's options sheet (JPEG quality and the like) takes its default with Return.
  for _ in 1 2 3; do
    [ -s "$written" ] && break
    xdotool key Return
    for _ in $(seq 1 240); do [ -s "$written" ] && break; sleep 0.5; done
  done
  [ -s "$written" ] || { echo "Export $format: no file written"; continue; }
  settle
  awk -v p="$pixels" -v b="$base_kb" -v r="$(peak_kb)" -v f="$format" -v s="$(stat -c %s "$written")" 'BEGIN {
    printf "Export %s (%.0f MB file): peak %.0f MB, %.2fx the pixels, %.2fx beyond the program base\n",
      f, s / 1e6, r / 1000, r * 1024 / p, (r - b) * 1024 / p }'
  rm -f "$written"
done

#!/bin/sh
# A batch of PNGs with transparency (noise and strokes over a clear ground) converted to PNG
# without a window, both programs doing the same work on the same cores (the ones this script
# is given: both inherit its CPU affinity):
#   batch:    `quoril --export FOLDER IN...` against ImageMagick's `mogrify -path FOLDER IN...`,
#             one process each for the whole batch;
#   per file: `quoril --export OUT IN` against `convert IN OUT`, one process per file, as a
#             script over a folder calls them.
# Every output of both is compared with the other's (pixels that differ by more than 1% in any
# channel, alpha among them); a difference fails the bench. The figure this bench printed
# before (quoril's one batch against one convert per file, outputs not compared) is printed
# beside them as "before:". Skipped (77) without ImageMagick.
#
# 40 files of 1x1 on six cores of a loaded machine, the previous build as the baseline in the
# same run: with the media and network libraries loaded on first use, one process per file
# 94.3 -> 72.9 ms (convert 8-11 ms); the batch 11.3 -> 10.7 ms a file. With SDL and GTK (and
# what they bring: the sound servers' clients and their codecs, Wayland, D-Bus, the toolkit
# stack) loaded by the window instead, 54 libraries mapped instead of 110: one process per
# file 43.0-43.6 -> 28.7-32.2 ms (convert 8.5-9.0 ms), three runs in turn on cores 8-13 at
# load 16; the batch 5.2-5.7 -> 4.8-7.5 ms a file (noise: the batch works the same).
# With Highway's instruction-set choice our own (libhwy's start-up calibrated a benchmark timer
# for 4 ms), cairo, Xlib and XInput, HarfBuzz and FriBidi and the JPEG, TIFF, GIF and WebP
# codecs loaded on first use (26 libraries mapped instead of 54), the first lookups of the
# text table searched for rather than the whole table parsed, and the wait for the export
# woken by its result: one process per file 28.4-32.7 -> 15.6-16.8 ms (convert 8.8-11.3 ms),
# main's build as the baseline, three runs in turn on cores 8-13 at load 12-15; the batch
# 2.1-2.3 -> 1.7 ms a file in two of the runs (the third 25.5 ms, a stall of the loaded
# machine: six batches of 40 in turn after it took 91-113 ms against main's 115-144). With
# the two tables of linear-light alpha (65536 powers each) built only for a pixel that is
# neither opaque nor empty: 27.8-30.1 -> 12.7-13.7 ms (convert 8.7-10.3 ms), two runs in
# turn. With the `quoril` front linked statically (it mapped the C++ runtime, fmt, TBB and
# libacl before starting the program proper: 1.7 -> 0.6 ms for --version) and libepoxy (whose
# own start bound some 3,500 of its GL pointers), Fontconfig and FreeType (with expat and
# Brotli), Little CMS, libsodium, liblzma and libstb loaded on first use (15 libraries mapped
# at start instead of 26, 2,700 symbol lookups instead of 7,500): one process per file
# 12.8-14.0 -> 8.6-9.6 ms (convert 8.1-9.7 ms, ratio 0.98-1.08), main's build as the baseline,
# two sets of three runs in turn on cores 8-13 at load 12-15 (a set between them, with the
# loaded machine's disk stalling, gave 8.3-13.7 against convert's 9.1-11.2); the batch works
# the same (1.5-1.8 ms a file). Left, of some 9 ms: the loader's mapping and lookups over those libraries (the C++
# runtime's own 1,700 among them), TBB's start (it loads its allocator and searches for
# libirml), the first text lookups' searches (about 0.3 ms), the tile pipeline's whole
# 256x256 tiles for one pixel, and the export's own fsync (once, before the rename).
#
#   sh bench/cli_convert_bench.sh build/quoril [COUNT] [WIDTHxHEIGHT]
set -eu
quoril="$1"
count="${2:-100}"
size="${3:-1024x768}"
command -v convert > /dev/null 2>&1 && convert -version 2> /dev/null | grep -q ImageMagick ||
  { echo "skipped: ImageMagick's convert is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config"  # the default preferences, as a fresh install has them
unset DISPLAY WAYLAND_DISPLAY
mkdir "$dir/in" "$dir/quoril" "$dir/magick" "$dir/quoril_each" "$dir/magick_each"
cores=$(nproc)  # nproc counts the cores of this process's affinity, not the machine's

# Ten different pictures: a fractal plasma with fine noise, masked to brush strokes of varying
# opacity over a transparent ground, repeated up to COUNT files.
w=${size%x*}
h=${size#*x}
for k in 0 1 2 3 4 5 6 7 8 9; do
  strokes=""
  j=0
  while [ "$j" -lt 12 ]; do
    x0=$(( (k * 97 + j * 211) % w )); y0=$(( (k * 53 + j * 137) % h ))
    x1=$(( (x0 + 300 + j * 41) % w )); y1=$(( (y0 + 180 + j * 67) % h ))
    grey=$(( 25 + (j * 37 + k * 11) % 76 ))
    strokes="$strokes -stroke gray$grey -strokewidth $((8 + j * 3)) -draw 'line $x0,$y0 $x1,$y1'"
    j=$((j + 1))
  done
  eval convert -size "$size" xc:black -fill none $strokes -blur 0x2 "$dir/mask_$k.png"
  convert -size "$size" -seed "$k" plasma:fractal +noise Gaussian -alpha off "$dir/mask_$k.png" \
    -compose CopyOpacity -composite "PNG32:$dir/base_$k.png"
done
i=0
while [ "$i" -lt "$count" ]; do
  cp "$dir/base_$((i % 10)).png" "$dir/in/$(printf 'picture_%03d.png' "$i")"
  i=$((i + 1))
done

now() { date +%s%N; }
start=$(now)
"$quoril" --export "$dir/quoril" "$dir"/in/*.png > /dev/null
quoril_ns=$(( $(now) - start ))
start=$(now)
mogrify -path "$dir/magick" -format png "$dir"/in/*.png
magick_ns=$(( $(now) - start ))
start=$(now)
for f in "$dir"/in/*.png; do "$quoril" --export "$dir/quoril_each/${f##*/}" "$f" > /dev/null; done
quoril_each_ns=$(( $(now) - start ))
start=$(now)
for f in "$dir"/in/*.png; do convert "$f" "$dir/magick_each/${f##*/}"; done
magick_each_ns=$(( $(now) - start ))

for out in quoril magick quoril_each magick_each; do
  written=$(ls "$dir/$out" | wc -l)
  [ "$written" = "$count" ] || { echo "$out wrote $written of $count files"; exit 1; }
done
# The outputs compared, file by file: the pixels (RGBA) that differ by more than 1%.
differing=0
for f in "$dir"/in/*.png; do
  name=${f##*/}
  for pair in "quoril magick" "quoril_each magick_each" "quoril quoril_each"; do
    set -- $pair
    n=$(compare -metric AE -fuzz 1% -channel RGBA "$dir/$1/$name" "$dir/$2/$name" null: 2>&1 || true)
    n=${n%% *}
    case "$n" in '' | *[!0-9.e+]*) echo "$name: $1 and $2 could not be compared ($n)"; exit 1 ;; esac
    differing=$(awk -v a="$differing" -v b="$n" 'BEGIN { print a + b }')
  done
done
echo "$count PNG files of $size with transparency, to PNG, on $cores cores"
awk -v q="$quoril_ns" -v m="$magick_ns" -v qe="$quoril_each_ns" -v me="$magick_each_ns" -v n="$count" \
    -v d="$differing" 'BEGIN {
  printf "batch    quoril --export FOLDER IN...: %7.1f ms per file\n", q / n / 1e6
  printf "batch    mogrify -path FOLDER IN...:   %7.1f ms per file   ratio %.2f\n", m / n / 1e6, q / m
  printf "per file quoril --export OUT IN:       %7.1f ms per file\n", qe / n / 1e6
  printf "per file convert IN OUT:               %7.1f ms per file   ratio %.2f\n", me / n / 1e6, qe / me
  printf "outputs: %d pixels differ by more than 1%% between the programs\n", d
  printf "before: quoril one batch against one convert per file, outputs not compared: ratio %.2f\n", q / me
}'
[ "$differing" = 0 ] || { echo "the outputs differ"; exit 1; }

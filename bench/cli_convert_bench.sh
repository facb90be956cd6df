#!/bin/sh
# A batch of PNGs converted to PNG without a window: `quoril --export FOLDER IN...` (one run
# for the whole batch) against ImageMagick's `convert IN OUT` (one run per file, as a script
# over a folder calls it), on the same files in the same run. Prints the time per file of
# each and their ratio; the goal is at most 1.5. Skipped (77) without ImageMagick.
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
mkdir "$dir/in" "$dir/quoril" "$dir/magick"

# Ten different pictures (a fractal plasma with fine noise, opaque), repeated up to COUNT files.
for k in 0 1 2 3 4 5 6 7 8 9; do
  convert -size "$size" -seed "$k" plasma:fractal +noise Gaussian -alpha off "PNG32:$dir/base_$k.png"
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
for f in "$dir"/in/*.png; do convert "$f" "$dir/magick/${f##*/}"; done
magick_ns=$(( $(now) - start ))

written=$(ls "$dir/quoril" | wc -l)
[ "$written" = "$count" ] || { echo "quoril wrote $written of $count files"; exit 1; }
echo "$count PNG files of $size, to PNG"
awk -v q="$quoril_ns" -v m="$magick_ns" -v n="$count" 'BEGIN {
  printf "quoril --export (one batch):    %7.1f ms per file\n", q / n / 1e6
  printf "ImageMagick convert (per file): %7.1f ms per file\n", m / n / 1e6
  printf "ratio: %.2f (goal: at most 1.50) %s\n", q / m, (q / m <= 1.5 ? "within the goal" : "over the goal")
}'

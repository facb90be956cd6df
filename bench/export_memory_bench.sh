#!/bin/sh
# The peak resident memory of `quoril --export OUT IN.quoril` to PNG, PSD, the native format
# and OpenRaster, against `quoril-probe open` of the same file (the document read and its
# layers restored, nothing more) and the document's pixel bytes, in one run. The document is
# EDGE x EDGE pixels of one layer of opaque grain (it does not compress: the file is as large
# as its pixels). Prints each peak in MB and as a multiple of the pixel bytes; the goal is at
# most 2.
#
# Former figures (8192^2, this machine): .png 3.35x before it was encoded straight into its
# file and then written from the composite's bands (now about 1.7x); .ora 8.7x before the read-back
# stopped holding the whole file and the archive went to its file an entry at a time (now
# about 4.4x); .psd 7.6x before its layers moved into the file's records and their data went
# straight into the file's bytes (now about 5.8x: the writer still assembles the file in memory).
#
#   sh bench/export_memory_bench.sh build/quoril build/tools/quoril-probe [EDGE]
set -eu
quoril="$1"
probe="$2"
edge="${3:-8192}"
command -v /usr/bin/time > /dev/null 2>&1 || { echo "skipped: needs GNU time (/usr/bin/time)"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
unset DISPLAY WAYLAND_DISPLAY

"$probe" save-new "$edge" "$edge" 1 "$dir/in.quoril" --noise 7 > /dev/null
pixels=$((edge * edge * 4))
echo "document: ${edge}x${edge}, one layer, $((pixels / 1000000)) MB of pixels, file $(($(stat -c %s "$dir/in.quoril") / 1000000)) MB"

# Peak resident kilobytes of the command, which must succeed.
peak_kb() {
  /usr/bin/time -f '%M' -o "$dir/peak" "$@" > /dev/null 2> "$dir/err" || { cat "$dir/err"; echo "failed: $*"; exit 1; }
  cat "$dir/peak"
}
show() {
  awk -v label="$1" -v kb="$2" -v pixels="$pixels" 'BEGIN { printf "%-28s %6.0f MB  %5.2fx the pixels\n", label, kb / 1000, kb * 1024 / pixels }'
}
show "quoril-probe open" "$(peak_kb "$probe" open "$dir/in.quoril")"
for format in png psd quoril ora; do
  show "quoril --export .$format" "$(peak_kb "$quoril" --export "$dir/out.$format" "$dir/in.quoril")"
  rm -f "$dir/out.$format"
done

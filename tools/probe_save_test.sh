#!/bin/sh
# Saving through quoril-probe: the classic save writes a single record stream of the lowest
# version the document needs; the default writes a container. The loader reads both back.
set -eu
probe="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
MORVINEL_CLASSIC_SAVE=1 "$probe" save-new 1000 700 3 "$dir/doc"
head=$(head -c 12 "$dir/doc" | od -An -tx1 | tr -d ' \n')
[ "$head" = "4d4f5256494e454c18000000" ] || { echo "unexpected head: $head"; exit 1; }
out=$("$probe" open "$dir/doc" | head -n 1)
[ "$out" = "OK 1000x700 72 dpi 3 layers (version 24)" ] || { echo "unexpected: $out"; exit 1; }
head -c 30 "$dir/doc" > "$dir/cut"
out=$("$probe" open "$dir/cut" || true)
[ "$out" = "decode failed: io error: failed to fill whole buffer" ] || { echo "cut: $out"; exit 1; }
env -u MORVINEL_CLASSIC_SAVE "$probe" save-new 300 200 2 "$dir/zip"
head=$(head -c 4 "$dir/zip" | od -An -tx1 | tr -d ' \n')
[ "$head" = "504b0304" ] || { echo "unexpected container head: $head"; exit 1; }
out=$("$probe" open "$dir/zip" | head -n 1)
[ "$out" = "OK 300x200 72 dpi 2 layers (version 70)" ] || { echo "container: $out"; exit 1; }
out=$("$probe" zip-list "$dir/zip")
first=$(echo "$out" | head -n 1)
[ "$first" = "mimetype 20 bytes CRC ok" ] || { echo "zip-list: $out"; exit 1; }
if command -v unzip >/dev/null; then unzip -tqq "$dir/zip" >/dev/null; fi
out=$(env -u MORVINEL_CLASSIC_SAVE "$probe" save-new 512 300 2 "$dir/noise" --noise 7 && "$probe" open "$dir/noise" | head -n 1)
[ "$out" = "OK 512x300 72 dpi 2 layers (version 70)" ] || { echo "noise: $out"; exit 1; }
"$probe" flatten "$dir/noise" "$dir/noise.png"
[ "$(head -c 4 "$dir/noise.png" | od -An -tx1 | tr -d " \n")" = "89504e47" ] || { echo "flatten wrote no PNG"; exit 1; }

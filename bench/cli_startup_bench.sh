#!/bin/sh
# How long the command line takes to answer `--version` and `--help`: `quoril` against
# ImageMagick's `convert --version`, in the same run, each run RUNS times in a row. Prints the
# mean time of each (milliseconds), their ratio, and the shared libraries each maps before it
# answers. Skipped (77) without ImageMagick.
#
#   sh bench/cli_startup_bench.sh build/quoril [RUNS]
set -eu
quoril="$1"
runs="${2:-200}"
command -v convert > /dev/null 2>&1 && convert -version 2> /dev/null | grep -q ImageMagick ||
  { echo "skipped: ImageMagick's convert is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
unset DISPLAY WAYLAND_DISPLAY

now() { date +%s%N; }
# Mean milliseconds of RUNS runs of the command, its output thrown away.
mean_ms() {
  start=$(now)
  i=0
  while [ "$i" -lt "$runs" ]; do
    "$@" > /dev/null 2>&1
    i=$((i + 1))
  done
  echo "$(( ($(now) - start) / runs / 1000 ))" | awk '{ printf "%.2f", $1 / 1000 }'
}
libraries() { LD_DEBUG=libs "$@" 2>&1 > /dev/null | grep -c 'calling init:' || true; }

"$quoril" --version > /dev/null || { echo "quoril --version failed"; exit 1; }
q_version=$(mean_ms "$quoril" --version)
q_help=$(mean_ms "$quoril" --help)
m_version=$(mean_ms convert --version)
echo "quoril --version: $q_version ms, $(libraries "$quoril" --version) libraries initialised"
echo "quoril --help:    $q_help ms"
echo "convert --version: $m_version ms, $(libraries convert --version) libraries initialised"
echo "ratio quoril/convert (--version): $(echo "$q_version $m_version" | awk '{ printf "%.2f", $1 / $2 }')"
# The program proper beside the front, started directly, as the baseline of what the front saves.
proper="$(dirname "$quoril")/quoril-main"
if [ -x "$proper" ]; then
  p_version=$(mean_ms "$proper" --version)
  echo "quoril-main --version (every library loaded): $p_version ms, $(libraries "$proper" --version) libraries initialised"
fi

#!/usr/bin/env bash
# Builds Quoril (release with debug info) and starts it. Usage: ./run.sh [FILE]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/install-deps
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_DEPEND=true
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIL_DEBUG_INFO=ON >/dev/null
cmake --build build --target quoril
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Quoril needs a display. Without one, start it under a virtual X server:" >&2
  echo "  xvfb-run -s '-screen 0 1920x1080x24' ./run.sh $*" >&2
  exit 1
fi
exec ./build/quoril "$@"

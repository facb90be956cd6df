#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks) and runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
# Each phase before the tests says how long it took (ctest reports its own time last).
phase_start=$SECONDS
phase() { echo "test.sh: $1 took $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }
./scripts/install-deps
phase "installing dependencies"
# The compiler cache keys on paths relative to the clone, so a fresh clone of the same
# project reuses what an earlier clone compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# On a miss the cache runs the preprocessor only to hash what a unit reads, a tenth of a batch's
# compile time here; in its depend mode it reads the headers from the dependency file the
# compiler writes for Ninja anyway and runs the compiler once.
export CCACHE_DEPEND=true
# The benchmarks are built too, so a change that breaks one fails here; QUORIL_BENCHMARKS=off
# leaves them out of a developer's quicker run (given each time, so the next run builds them).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORIL_BENCHMARKS_IN_ALL="$([ "${QUORIL_BENCHMARKS:-}" = off ] && echo OFF || echo ON)" >/dev/null
phase "configuring"
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build build -j "$jobs"
phase "building"

# The window tests start X servers of their own; the other tests that open a window need an
# X display: start a private virtual one when there is none.
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -noreset -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
  done
fi

# Tests never touch the user's real settings folder.
scratch=$(mktemp -d)
export XDG_CONFIG_HOME="$scratch/config"
status=0
# Every test runs once: a test that fails fails the run.
# Window tests start the program on X servers of their own, side by side: a `window` slot
# each, a third of the cores (at least three) so a big machine does not start them all at once.
# A window test spends much of its time waiting for the program it drives (a fifth of its
# time on the cores), so one test more than there are cores keeps a machine busy, and a
# machine of fewer than four cores runs five tests at once, four of them window tests.
windows=$((jobs / 3 > 3 ? jobs / 3 : 3))
tests_at_once=$((jobs + 1))
if [ "$jobs" -lt 4 ]; then
  windows=4
  tests_at_once=5
fi
printf '{"version": {"major": 1, "minor": 0}, "local": [{"window": [{"id": "x", "slots": %d}]}]}\n' \
  "$windows" >"$scratch/resources.json"
ctest --test-dir build -j "$tests_at_once" --resource-spec-file "$scratch/resources.json" --output-on-failure \
  --timeout 900 || status=$?
rm -rf "$scratch"
exit $status

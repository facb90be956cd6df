#!/usr/bin/env bash
# Installs what is missing, builds the program and every test, checks that every benchmark still
# compiles (the benchmark programs themselves are built by name for timing) and runs every test.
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
# Everything the tests run is built first. The benchmarks are checked too, so a change that
# breaks one fails here: each unit is compiled without making code (bench/CMakeLists.txt), beside
# the tests and only on cores they leave idle (window tests spend most of their time waiting
# for the program they drive), as no test waits for it. QUORIL_BENCHMARKS=off leaves the check
# out of a developer's quicker run.
# No test reads the program's line tables (CMakeLists.txt): they are left out here, and run.sh
# puts them back for the program it starts.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIL_BENCHMARKS_IN_ALL=OFF -DQUORIL_DEBUG_INFO=OFF >/dev/null
phase "configuring"
jobs=$(nproc 2>/dev/null || echo 2)
# A machine of few cores builds with one job more than it has cores: beside one other busy
# program, three jobs get three quarters of two cores where two get two thirds, and a job
# reading its files leaves no core idle. Each job still has gigabytes of memory there; on many
# cores the jobs' memory would not.
build_jobs=$jobs
[ "$jobs" -lt 4 ] && build_jobs=$((jobs + 1))
cmake --build build -j "$build_jobs"
phase "building"

# The window tests start X servers of their own; the other tests that open a window need an
# X display: start a private virtual one when there is none.
xvfb_pid=""
benchmarks_pid=""
cleanup() {
  [ -n "$benchmarks_pid" ] && kill "$benchmarks_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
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
benchmarks_pid=""
if [ "${QUORIL_BENCHMARKS:-}" != off ]; then
  # The idle scheduling class runs only where no test wants the core, so the window tests'
  # frame timings see the machine they would see without it; nice 19 where it is refused.
  idle="nice -n 19"
  chrt --idle 0 true 2>/dev/null && idle="chrt --idle 0"
  benchmarks_start=$SECONDS
  $idle cmake --build build -j "$jobs" --target quoril_benchmarks_check >"$scratch/benchmarks.log" 2>&1 &
  benchmarks_pid=$!
fi
# The tests and the programs they start draw with the software renderer, which compiles each
# shader the first time it is used (some 12 CPU-seconds for a start, 30 for a first document)
# and keeps it in a folder the tests share (tests/support/shader_cache.h). Every test process
# uses that one folder, the headless ones and the scripts' programs too: a home of their own
# would compile again what another test compiled. In a build that has never run them, the
# window tests started together would each compile the same shaders side by side: one program
# opening a picture on a virtual display of its own, as theirs, fills the folder first, beside
# the benchmark check.
mkdir -p "${MESA_SHADER_CACHE_DIR:-build/test-shader-cache}"
export MESA_SHADER_CACHE_DIR="$(cd "${MESA_SHADER_CACHE_DIR:-build/test-shader-cache}" && pwd)"
shader_cache=$MESA_SHADER_CACHE_DIR
if command -v Xvfb >/dev/null && [ -x build/quoril ] && [ -z "$(ls -A "$shader_cache" 2>/dev/null)" ]; then
  warm="$scratch/warm"
  mkdir -p "$shader_cache" "$warm/config" "$warm/tmp"
  Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 -nolisten tcp 3>"$warm/display" >/dev/null 2>&1 &
  warm_xvfb=$!
  for _ in $(seq 100); do [ -s "$warm/display" ] && break; sleep 0.1; done
  warm_pid=""
  if [ -s "$warm/display" ]; then
    DISPLAY=":$(head -n 1 "$warm/display")" HOME="$warm" XDG_CONFIG_HOME="$warm/config" TMPDIR="$warm/tmp" \
      build/quoril data/linux/icons/256x256/quoril.png \
      >/dev/null 2>&1 &
    warm_pid=$!
  fi
  # Done once the program has used no processor time for two seconds (it draws nothing more
  # until the next input); a bound of two minutes in case it never comes to rest.
  ticks() { awk '{print $14 + $15}' "/proc/$warm_pid/stat" 2>/dev/null || echo gone; }
  if [ -n "$warm_pid" ]; then
    last=$(ticks) still=0
    for _ in $(seq 240); do
      sleep 0.5
      now=$(ticks)
      [ "$now" = gone ] && break
      if [ "$now" -le $((last + 1)) ]; then still=$((still + 1)); else still=0; fi
      last=$now
      [ "$still" -ge 4 ] && break
    done
    kill "$warm_pid" 2>/dev/null || true
    wait "$warm_pid" 2>/dev/null || true
  fi
  kill "$warm_xvfb" 2>/dev/null || true
  wait "$warm_xvfb" 2>/dev/null || true
  phase "filling the software renderer's shader cache"
fi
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
# ctest starts the tests it has timed before longest first; a build that has never run them
# (every fresh clone, CI's among them) would start them in the order they are declared and end
# on whichever long ones come last, one core busy and the other idle. Such a build starts from
# the times of a run on two cores beside a busy loop, kept in tests/test_times.txt (a copy of that
# build's Testing/Temporary/CTestCostData.txt); its own times replace them as it runs.
test_times=build/Testing/Temporary/CTestCostData.txt
if [ ! -s "$test_times" ]; then
  mkdir -p "$(dirname "$test_times")"
  cp tests/test_times.txt "$test_times"
fi
ctest --test-dir build -j "$tests_at_once" --resource-spec-file "$scratch/resources.json" --output-on-failure \
  --timeout 900 || status=$?
if [ -n "$benchmarks_pid" ]; then
  # What is left of the check runs at the normal priority once the tests are done: in the idle
  # class, a core that anything else wants would check nothing at all.
  descendants() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done; }
  for p in "$benchmarks_pid" $(descendants "$benchmarks_pid"); do chrt --all-tasks --other -p 0 "$p" >/dev/null 2>&1 || true; done
  if wait "$benchmarks_pid"; then
    echo "test.sh: checking the benchmarks compile beside the tests took $((SECONDS - benchmarks_start)) s"
  else
    cat "$scratch/benchmarks.log"
    echo "test.sh: the benchmarks failed to compile" >&2
    status=1
  fi
  benchmarks_pid=""
fi
rm -rf "$scratch"
exit $status

#!/bin/sh
# Real time playback in the real window with every frame kept, with and without a sound track,
# beside a load: the program on a private virtual display with the software GL renderer
# (llvmpipe), this build and a baseline in turn, RUNS times, on the same cores as LOAD
# command-line exports (default 8, a 3000^2 picture to PSD over and over) started beside it.
# A 96-frame animation (made here as numbered PNGs and turned into a document by this build's
# --export) is opened, set to 24 fps in the timeline's rate field, given a sound track in the
# audio rows (a 48 kHz WAV made here, imported through File > Import Animation > Audio and the
# open panel, as a user does), played with Return, left to loop for 12 s (its first pass
# through makes every frame's picture; the cache then holds them all), and the window's
# drawings over the next 10 s are watched with the Damage extension by the drag helper
# (bench/window/drag_frames.cpp, one pointer step in the status bar's empty end).
#
# Each frame's picture carries its number in the grey of its bottom quarter, and the helper
# reads that pixel of the window at each drawing: "shown" is the frames the window showed,
# "skipped" the frames the playback stepped past without showing them, and "clock" the
# frames a second the playback advanced by (24 when its clock keeps real time).
#
# There is no sound card here: SDL's dummy audio driver plays the sound. It takes a buffer of
# 1024 samples every 21 ms, as a real device does (48.5 thousand samples a second at 48 kHz,
# 1 % fast), so the audio clock advances in steps as on real hardware. An audio row counts
# only when the program's audio thread runs once the track is imported (the output opened).
#
# Rows: 720p and 1080p, without and with sound.
#
# 2 Jan, cores 2,4,5,14 (shared with other sessions), 2 runs each, lowest - highest run;
# baseline: main's build before a played frame was drawn once and the audio clock ran on
# between callbacks:
#                       baseline                             this
#              draws/s  shown    skipped  clock     draws/s  shown    skipped  clock
#   LOAD=0
#   720p       47-48    241      0        24.0      24.2     240-241  0        24.0
#   1080p      25-44    229-241  0-9      23.7-24.0 24-24    235-240  0-5      23.9
#   720p+audio 31-35    240      0        23.9      24-25    238      0        23.7
#   1080p+a.   28-36    238-239  0-3      23.7-24.1 24-24    238-239  0        23.7-23.8
#   LOAD=2
#   720p       24-32    212-239  3-25     23.6-24.1 21-22    212-219  21-27    23.8-23.9
#   1080p      18-18    177-179  61-62    23.8-23.9 17-21    172-207  34-68    23.9-24.0
#   720p+audio 19-26    182-223  12-52    23.3-23.4 21-24    204-232  4-29     23.2-23.5
#   1080p+a.   13-17    131-167  69-102   23.2-23.5 18-23    175-228  11-60    23.4-23.8
# The baseline drew the window twice for each frame played (the step asked for another
# redraw), and with sound a third time now and then, when a redraw asked for the moment the
# next frame was due found the audio clock still a buffer short. Beside two exports on its
# four cores the window still cannot draw every frame in time: the renderer's threads share
# the cores with the exports', and a frame (the kept picture put on the canvas and its
# smaller levels made, the interface, the present) takes most of the interval there.
#
# 2 Jan, cores 2,4,5,14, LOAD=2, 2 runs each; baseline: this build with the Layers panel
# sampling the active layer's thumbnail again on every played frame:
#                       baseline                             this
#              draws/s  shown    skipped  clock     draws/s  shown    skipped  clock
#   720p       24.1-24.3 240     0        23.9      24.1-24.3 240-241 0        23.9-24.0
#   1080p      24.1-24.3 238-240 0-2      23.9      24.1-24.2 239-241 0-1      23.9-24.0
#   720p+audio 24.4-24.5 239-240 0        23.8-23.9 24.6-25.1 239     0        23.8
#   1080p+a.   24.1-24.4 239-240 0        23.8-23.9 24.5-24.6 239-240 0        23.8-23.9
# The machine was quiet enough then that both kept every frame; the thumbnails' share of the
# main thread shows as drops only when the cores are short.
#
# 3 Jan, cores 3,4,5,6, LOAD=2, 2 runs each, the machine's load average near 70 on its 15
# cores (other sessions' builds on these cores too); baseline: main's build before a kept
# frame brought back the smaller level the view reads and a played frame redrew only what
# changed (the canvas, the playhead, the frame number and the rate shown):
#                       baseline                             this
#              draws/s  shown    skipped  clock     draws/s  shown    skipped  clock
#   720p       23.7-24.0 237-240 0-6      23.9-24.2 24.1-24.2 240-241 0       23.9-24.0
#   1080p      20.4-23.7 204-237 3-34     23.7-23.9 22.3-24.2 221-241 0-12    23.2-24.0
#   720p+audio 22.7-24.4 225-237 0-13     23.6-23.7 24.2-24.7 234-240 0-6     23.9
#   1080p+a.   18.8-23.7 187-235 2-52     23.6-23.8 24.7-24.8 238-240 0       23.7-23.9
# An earlier pair of runs that hour, the machine busier still, kept the order: 720p 0-42
# skipped against 1-152, 1080p 0-19 against 4-166. Quiet, a played 1080p frame cost the
# program 45 ms of CPU across its threads before (perf stat over 8 s of play; the renderer's
# threads 40 of it) and 19 ms now: the kept picture's reduction (some 15 ms) and the whole
# interface's redraw (some 13 ms) are gone. Most of what is left is the canvas quad's own
# draw (its level sampled and filtered, some 10 ms a 1080p frame), then the frame's copy to
# the window and the interface's run on the main thread.
#
# 3 Jan, cores 9,10,11,12, LOAD=2, 2 runs each, the machine's load average near 90 on its 15
# cores (mostly other sessions' builds off these cores); baseline: main's build before a kept
# frame played again put back the canvas area as the window first drew it, a change of the
# interface away from playback redrew only round it, and an interface picture written again
# redrew only where it shows. cpu: the program's CPU a second of play, all its threads (ms):
#                       baseline                                   this
#              draws/s   shown   skipped clock     cpu     draws/s   shown   skipped clock     cpu
#   720p       24.1-24.2 241     0       24.0      307-346 24.2-24.3 240-241 0       23.9-24.0 187-196
#   1080p      24.1      240-241 0       23.9-24.0 380     24.2      240-241 0       23.9-24.0 205-228
#   720p+audio 24.5-25.4 239-240 0       23.8-23.9 355-378 24.6-24.7 239-240 0       23.8-23.9 193-200
#   1080p+a.   24.7-25.1 240-241 0       23.9-24.0 390-427 24.5-25.0 239-241 0       23.8-24.0 237-243
# Both kept every frame on these cores that hour; the program's CPU for the same playback
# fell by 40 % (a 1080p frame some 16 ms across its threads before, 9 ms now): the canvas
# quad's sampling and filtering of the kept frame, most of what was left, is now a copy of
# the canvas area's pixels. An hour earlier, the machine busier still (load near 115), a run
# of LOAD=4 dropped frames in both builds' 1080p rows, too noisy to rank them.
#
# 3 Jan, cores 9,10,11,12 (other sessions' builds on them too), 2 runs each, the builds in
# turn; baseline: main's build before a redrawn frame sent the window only the boxes it drew
# (on the software renderer) and a kept frame played again left out the backdrop under its
# canvas picture. A frame sent in boxes is reported a box at a time: reports less than 4 ms
# apart count as one drawing. cpu as above (ms a second of play):
#                       baseline                                   this
#              draws/s   shown   skipped clock     cpu     draws/s   shown   skipped clock     cpu
#   LOAD=2, the machine's load near 80
#   720p       23.7-24.2 237-241 0-4     24.0      215-224 24.1-24.9 240-241 0       23.9-24.0 121-129
#   1080p      24.2      240     0       23.9      223-251 24.1-24.6 240     0       23.9      150-151
#   720p+audio 25.2-25.5 238-239 0       23.7-23.8 197-228 24.7-24.9 238-240 0       23.7-23.9 110-131
#   1080p+a.   24.8-25.2 237-242 0       23.6-24.1 235-264 24.1-25.0 237-239 0       23.6-23.8 121-132
#   LOAD=8, the machine's load near 85-125, two sets of 2 runs half an hour apart (the first
#   set's first run without the backdrop change)
#   720p       19.2-24.2 192-239 1-44    23.5-23.9 195-253 25.4-26.9 241     0       24.0      141-164
#              22.5-23.1 225-231 9-14    23.8-23.9 209-220 25.7-26.4 241-242 0       24.0-24.1 143-161
#   1080p      24.1-24.2 239-241 0-1     23.9-24.0 221-234 24.6-24.8 230-241 0-10    23.9-24.0 136-162
#              12.0-23.3 1-233   0-5     0.0-23.7  213-250 25.4-26.0 227-240 1-18    24.0-24.4 146-178
#   720p+audio 24.3-25.1 224-234 0-1     22.4-23.3 201-223 26.0-27.7 234-239 0-3     23.6-23.8 135-158
#              24.3-24.5 226-236 0-5     23.0-23.5 224-233 23.0-31.1 213-237 0-23    23.5-23.6 129-135
#   1080p+a.   18.2-23.6 175-229 8-38    21.2-23.6 206-240 25.6-26.4 215-240 0-16    23.0-23.9 144-172
#              21.9-24.8 211-241 0-17    22.7-24.0 247-268 24.3-27.4 204-222 14-32   23.5      151-158
# Where a skipped frame's time goes beside eight exports (perf sched over 4 s of the baseline
# playing, at 12 fps): the renderer's four threads waited to run 2.6 times as long as they ran
# (516 ms against 201 ms each, 26 waits of over 5 ms each), the main thread as long as it ran
# (138 against 141 ms, at most 12 ms at a time): a frame comes late because the cores are not
# there for the renderer's threads, not because the program waits on itself. The program's CPU
# for the same playback fell by a third to a half (a 1080p frame some 6 ms across its threads,
# from some 10): each present copied the whole frame to the window, and now copies the boxes
# drawn (the canvas area, the playhead and the frame number); the canvas area is filled once,
# by its picture. Beside two exports no frame is skipped; beside eight both builds still skip in
# some rows, the machine too busy to rank them (the second LOAD=8 set ranked the 1080p audio row
# the other way). A run of LOAD=4 that hour, the machine's load near 95, is left out: both builds'
# caches never filled (the program's CPU up to 890) and their clocks fell to 0-2 frames a second.
#
# 3 Jan, cores 9,10,11,12, 3 runs each, the builds in turn, the machine's load average near
# 75-90 on its 15 cores (other sessions' builds and test runs, on these cores too at times);
# baseline: main's build with every frame sent to the window whole (the boxes turned off while
# a window test's failure was looked into: the fill it zoomed during had ended before the
# zoom, a fill running over three times faster once the window was no longer sent each whole
# frame while the fill's progress redraws it without pause; no pixel had been left unsent);
# this: the boxes sent again. cpu as above (ms a second of play):
#                       baseline                                   this
#              draws/s   shown   skipped clock     cpu     draws/s   shown   skipped clock     cpu
#   LOAD=8
#   720p       21.1-24.1 211-240 0-29    23.9-24.0 209-242 25.1-27.4 238-240 0-1     23.8-23.9 137-156
#   1080p      22.6-24.2 225-241 0-14    23.8-24.0 240-252 25.0-26.8 205-241 0-44    24.0-24.8 142-190
#   720p+audio 24.3-25.0 229-236 0-4     22.8-23.5 208-238 25.7-27.2 231-238 0-2     23.2-23.7 128-149
#   1080p+a.   17.0-24.5 166-223 4-69    22.6-23.4 207-273 24.2-29.1 203-236 0-28    23.0-23.6 148-184
#   LOAD=2
#   720p       24.1-24.2 239-241 0-1     23.9-24.0 203-228 20.5-25.3 192-240 0-41    23.2-24.0 123-203
#   1080p      24.2-24.3 240-241 0       23.9-24.0 220-290 17.8-25.2 171-240 0-52    22.2-24.0 141-237
#   720p+audio 24.0-25.2 226-237 0-5     23.0-23.6 215-234 24.4-25.0 236-239 0       23.5-23.8 132-152
#   1080p+a.   23.6-24.9 232-240 0-6     23.5-23.9 238-264 17.9-24.5 165-237 0-69    23.3-23.6 156-198
# The program's CPU for the same playback falls by a third with the boxes (the X server's own
# share of each whole frame, not counted here, goes too). Skipped frames stay too noisy to rank
# on a machine this busy: each build has runs of none and runs of dozens in both loads, and
# this build's worst rows (LOAD=2's third run: 41 and 52 skipped) came with its CPU up by half
# for the same playback, which looks like frames being made again (the cache's budget follows
# the machine's free memory), not looked into here. Boxes beside the playing
# frames are 4 ms apart or more at times under this load, which counts them as more drawings
# a second than frames.
# The same hour, LOAD=8, 2 runs each, this build against itself with Mesa's renderer held to one
# thread (LP_NUM_THREADS=1, so that a frame waits for fewer threads to get a core): 0-7 frames
# skipped a row against 0-11, one run of the default's 1080p row left with its cache unfilled
# (184 skipped, 926 ms of CPU a second); no gain to rank, and the program sets nothing of Mesa's.
#
# 3 Jan, cores 9,10,11,12, 3 runs each, the builds in turn; baseline: main's build before the
# cache's budget followed the free memory up while a loop did not fit (and before the trace);
# this: with both. cpu as above (ms a second of play):
#                       baseline                                   this
#              draws/s   shown   skipped clock     cpu     draws/s   shown   skipped clock     cpu
#   LOAD=8, the machine's load average rising from 43 to 115 over the runs
#   720p       18.1-29.9 151-240 0-54    20.4-23.9 116-147 24.7-30.1 228-236 4-12    23.9      138-149
#   1080p      9.7-27.0  84-242  0-99    18.2-24.1 168-209 6.1-27.4  52-237  3-106   15.7-23.9 172-198
#   720p+audio 24.4-27.6 205-235 0-29    22.8-23.4 120-200 25.0-27.2 231-233 0-3     23.1-23.3 126-145
#   1080p+a.   15.9-26.6 134-225 5-88    22.1-22.9 162-207 18.5-27.6 142-236 0-90    22.5-23.5 141-161
#   LOAD=2, the load average falling from 115 to 51
#   720p       24.3-24.6 235-241 0-5     23.9-24.0 107-129 24.2-26.0 241-242 0       24.0-24.1 112-134
#   1080p      24.3-24.6 241     0       24.0      130-161 24.2-25.4 240-241 0       23.9-24.0 140-165
#   720p+audio 24.1-24.5 238-240 0       23.7-23.9 121-138 24.3-25.4 238-241 0       23.7-24.0 124-133
#   1080p+a.   24.2-24.6 237-240 0       23.6-23.9 133-161 24.2-26.0 237-240 0       23.6-23.9 148-247
# Where the skipped frames' time went (this build's traces, BENCH_TRACES, over the same 10 s of
# each run): at both loads every frame played came from the cache, none made again, so the
# budget was not what dropped them this hour (memory was free: the budget's change is for
# the runs whose CPU rose by half as the loop was made again). Of the 300 frames skipped at
# LOAD=8, each of the 288 whose redraw before lies in the traced span followed one whose
# work, from its wake-up to the end of its present, took
# longer than an interval: the draw before the present (the kept picture put back on the
# canvas, the interface, the commands to the renderer) 10 ms typically, 54 ms at the 95th
# percentile and up to a second, the present 13 / 34 ms; the wake-up itself came 2 ms after
# the time asked typically (51 ms at the 95th percentile, when the previous redraw had run
# long). At LOAD=2 the draw took 6 / 22 ms, the present 5 / 19 ms and the wake-up 1 / 10 ms,
# and nothing was skipped. Beside eight exports on four cores the main thread and the
# renderer's threads are not given the cores for a frame's work within an interval: neither
# a late timer nor a frame missing from the cache.
#
# 3 Jan, cores 10-13 (shared with two other sessions' cores 12 and 13), the builds in turn;
# baseline: main's build before playback raised the window's threads (the bench runs with
# the privilege to: without it, or a nice limit that allows it, nothing is raised) and before
# a late redraw put each frame it stepped past on the canvas. cpu as above (ms a second):
#                       baseline                                   this
#              draws/s   shown   skipped clock     cpu     draws/s   shown   skipped clock     cpu
#   LOAD=8, 3 runs, the machine's load average 49-92
#   720p       25.6-26.1 240-242 0-1     23.9-24.2 106-117 25.1-31.5 241     0       24.0      101-114
#   1080p      26.2-31.8 240-241 0       23.9-24.0 141-146 25.7-27.2 240-241 0       23.9-24.0 131-133
#   720p+audio 26.3-28.3 232-238 0-1     23.2-23.7 128-136 24.4-27.4 234-238 0       23.3-23.7 116-128
#   1080p+a.   26.1-28.6 234-235 0       23.3-23.4 141-163 24.1-26.5 235-237 0       23.4-23.6 131-140
#   LOAD=2, 1 run, the load average 28-30 (an earlier pair of runs, cut short, traced no frame
#   stepped past in either build)
#   720p       26.6      241     0       24.0      112     25.2      241     0       24.0      108
#   1080p      27.2      241     0       24.0      129     25.0      241     0       24.0      121
#   720p+audio 28.2      241     0       24.0      114     25.7      241     0       24.0      110
#   1080p+a.   29.9      241     0       24.0      130     25.4      241     0       24.0      137
# The LOAD=8 traces of the same 10 s (BENCH_TRACES, the 3 runs together), a played redraw's
# draw (typical / 95th percentile / worst) and present (typical / 95th), ms (at LOAD=2 the
# present went from 3.5-4.9 / 14-20 to 1.7-1.9 / 8-12, both sets of runs):
#                baseline                          this
#   720p         4.6/18.3/58   10.6/25.4           2.7/5.2/16   2.4/10.9
#   1080p        5.2/37.3/56   12.1/28.0           3.0/9.8/21   2.0/11.6
#   720p+audio   6.3/22.4/53   14.2/32.9           2.8/5.5/14   2.4/11.0
#   1080p+a.     6.2/38.9/66   13.7/30.5           3.1/8.7/18   2.6/12.2
# Both builds skipped little this hour, but the margin changed: the baseline's worst redraws
# took more than an interval (41.7 ms) in every row, this build's none, its present a fifth
# as long (the renderer's threads, raised with the main thread, get the cores when it asks).
#
# 3 Jan, cores 9-12, the builds in turn; baseline: main's build before a kept picture covered
# the tiles earlier played frames left waiting (this: that build with it). shown 1 / clock 0.0:
# the canvas stayed on one frame the whole time, the playhead running (see below).
#                       baseline                                   this
#              draws/s   shown   skipped clock     cpu     draws/s   shown   skipped clock     cpu
#   LOAD=16, 3 runs, the machine's load average 30-90 (a test run on one of the cores too;
#   the audio rows lost runs where the open panel did not show in time)
#   720p       10.7-29.1 85-241  0-14    9.8-24.0  114-361 28.2-33.7 239-240 0       23.8-23.9 105-108
#   1080p      28.9-33.0 1       0       0.0       420-671 29.7-34.0 241     0       24.0      116-143
#   720p+audio 26.3-28.8 234-236 0       23.3-23.5 110-125 26.6-29.1 224-234 0       22.3-23.3 96-115
#   1080p+a.   32.3      231     0       23.0      135     49.9      226     0       22.5      151
#   LOAD=8 and a build on two of the cores, 1 run against 2
#   720p       26.0      241     0       24.0      109     25.9-29.0 241     0       24.0      100-115
#   1080p      30.7      240     0       23.9      124     26.1-27.1 223-241 0-16    23.8-24.0 120-123
#   720p+audio 38.2      236     0       23.5      111     29.0-29.9 228-238 0       22.7-23.7 103-114
#   1080p+a.   29.9      220     15      23.4      123     27.4      233     0       23.2      123
# At LOAD=16 the baseline's 1080p row never played in any run (nor in three more runs that hour,
# one of them its 1080p+audio row too): the traces show every played frame composited on the
# main thread, none from the cache. A 1080p composite there takes longer than the frame's
# budget, so it was never finished before the next step marked the next frame's tiles; kept
# pictures were refused over the waiting tiles and nothing was kept again, the window showing
# the same bottom rows for the whole playback at 420-690 ms of CPU a second. This build's traces
# show the same start (frames composited on the main thread) in one 1080p+audio run, then the
# kept pictures from the first one the workers made. The played redraw's draw, 1080p, typical /
# 95th percentile / worst: 32.2/48.1/66 -> 2.9/7.2/27 ms.
#
# Usage: sh bench/playback_frames_window_bench.sh build/quoril BASELINE/quoril [RUNS] [CORES]
# BENCH_DISPLAY picks the virtual display's number, LOAD the exports beside it (0: none);
# BENCH_TRACES a folder that gets each run's QUORIL_PLAYBACK_TRACE record (a build that
# writes one: see src/app/animation/playback_trace.h); bench/window/playback_traces.py sums
# up a folder of them (frames passed, each played redraw's draw and present).
set -eu
new="$1"
old="$2"
runs="${3:-1}"
cores="${4:-1-4}"
load="${LOAD:-8}"
for tool in Xvfb xdotool c++ taskset python3; do
  command -v "$tool" > /dev/null 2>&1 || { echo "skipped: needs $tool"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
display=":${BENCH_DISPLAY:-$((150 + $$ % 100))}"
xvfb=0
cleanup() {
  [ -f "$dir/stop" ] || touch "$dir/stop"
  kill "$xvfb" 2> /dev/null || true
  wait 2> /dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
c++ -O2 -std=c++20 -o "$dir/drag_frames" "$here/window/drag_frames.cpp" -lX11 -lXdamage -lXtst ||
  { echo "skipped: the X11, Damage and XTest headers are needed"; exit 77; }
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
sleep 1

# The frames: a gradient with a band that moves and the frame's number as the grey of the
# bottom quarter (16 + 2 x the frame), each frame its own picture; the sound: 4.5 s of a
# 440 Hz tone at 48 kHz, longer than the 4 s loop; the load's picture: 3000^2 of noise.
python3 - "$dir" <<'PY'
import math, os, random, struct, sys, wave, zlib
def png(path, w, h, row):
    raw = b"".join(b"\0" + row(y) for y in range(h))
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
for name, (w, h) in (("720p", (1280, 720)), ("1080p", (1920, 1080))):
    os.makedirs(f"{sys.argv[1]}/{name}")
    for i in range(96):
        x0 = i * w // 96
        mark = bytes((16 + 2 * i,) * 3) * w
        def row(y):
            if y >= h * 3 // 4:
                return mark
            base = bytes((40 + y * 150 // h, 60, 160 - y * 100 // h)) * w
            if h // 6 < y < h * 2 // 3:
                band = bytes((220, 40 + i, 90)) * (w // 4)
                base = base[: 3 * x0] + band[: 3 * (w - x0)] + base[3 * (x0 + w // 4):]
            return base[: 3 * w]
        png(f"{sys.argv[1]}/{name}/frame_{i + 1:03d}.png", w, h, row)
with wave.open(f"{sys.argv[1]}/tone.wav", "wb") as f:
    f.setnchannels(2)
    f.setsampwidth(2)
    f.setframerate(48000)
    tone = (int(6000 * math.sin(2 * math.pi * 440 * k / 48000)) for k in range(48000 * 9 // 2))
    f.writeframes(b"".join(struct.pack("<hh", v, v) for v in tone))
rng = random.Random(5)
noise = bytes(rng.getrandbits(8) for _ in range(3000 * 3))
png(f"{sys.argv[1]}/load.png", 3000, 3000, lambda y: noise[y % 3000 * 3:] + noise[: y % 3000 * 3])
PY
mkdir -p "$dir/home/config"
for doc in 720p 1080p; do
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" "$new" --export "$dir/$doc.quoril" "$dir/$doc/" > /dev/null
done

# The set-up steps, in window points of the 1280 x 800 window: the rate field double-clicked
# and 24 typed into it; the sound imported through the File menu and the open panel (the
# keyboard given back to the window after it, as there is no window manager), then the
# program's SDL audio thread looked for: it runs only while an output device is open.
cat > "$dir/setup.sh" <<'SH'
set -u
case "$1" in
  rate)
    xdotool mousemove --window "$WIN" 237 484 click --repeat 2 --delay 80 1
    sleep 0.5
    xdotool key --window "$WIN" ctrl+a
    xdotool type --window "$WIN" 24
    xdotool key --window "$WIN" Return ;;
  audio)
    xdotool mousemove --window "$WIN" 28 14 click 1
    for point in "74 313" "80 313" "266 313" "236 348"; do sleep 0.4; xdotool mousemove --window "$WIN" $point; done
    sleep 0.4
    xdotool click 1
    panel=""
    for i in $(seq 100); do
      panel=$(xdotool search --onlyvisible --name '^Import Audio$' 2> /dev/null | head -1) || true
      [ -n "$panel" ] && break
      sleep 0.2
    done
    [ -n "$panel" ] || { echo "no open panel" > "$2"; exit 0; }
    xdotool windowfocus --sync "$panel"
    xdotool key ctrl+l
    xdotool type --delay 10 "$3"
    sleep 2
    xdotool key Return
    for i in $(seq 100); do
      xdotool search --onlyvisible --name '^Import Audio$' > /dev/null 2>&1 || break
      sleep 0.2
    done
    xdotool windowfocus --sync "$WIN"
    pid=$(xdotool getwindowpid "$WIN")
    for i in $(seq 50); do
      if grep -qs '^SDLAudio' /proc/"$pid"/task/*/comm; then echo "open" > "$2"; exit 0; fi
      sleep 0.2
    done
    echo "no audio thread" > "$2" ;;
  cpu)
    # The CPU the program's threads take over the 9.5 s that follow (ms a second).
    pid=$(xdotool getwindowpid "$WIN")
    (
      t0=$(awk '{ print $14 + $15 }' /proc/"$pid"/stat)
      sleep 9.5
      t1=$(awk '{ print $14 + $15 }' /proc/"$pid"/stat)
      echo $(( (t1 - t0) * 1000 * 2 / 19 / $(getconf CLK_TCK) )) > "$2"
    ) & ;;
esac
SH

# The load: exports in loops until the stop file shows, on the program's cores.
for k in $(seq "$load"); do
  (
    mkdir -p "$dir/load$k/config"
    while [ ! -f "$dir/stop" ]; do
      HOME="$dir/load$k" XDG_CONFIG_HOME="$dir/load$k/config" taskset -c "$cores" "$new" --export "$dir/load$k/out.psd" \
        "$dir/load.png" > /dev/null 2>&1 || true
    done
  ) &
done

touch "$dir/old.rows" "$dir/new.rows"
# The pointer step lands in the status bar's empty right end; the probe in the canvas's bottom
# quarter, which the canvas fitted to the window shows at 46 %.
for run in $(seq "$runs"); do
  for build in new old; do
    eval "program=\$$build"
    for row in 720p 1080p 720p+audio 1080p+audio; do
      doc=${row%+audio}
      rm -rf "$dir/home" "$dir/frames.log" "$dir/audio" "$dir/cpu"
      mkdir -p "$dir/home/config"
      audio_step=""
      [ "$row" = "$doc" ] || audio_step="sh $dir/setup.sh audio $dir/audio $dir/tone.wav"
      set -- 1 "sh $dir/setup.sh rate"
      [ -z "$audio_step" ] || set -- "$@" 4 "$audio_step"
      trace=""
      [ -z "${BENCH_TRACES:-}" ] || trace="$BENCH_TRACES/$build.$row.$run.trace"
      QUORIL_PLAYBACK_TRACE="$trace" \
      HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/config" DRAG_FRAMES_LOG="$dir/frames.log" DRAG_FRAMES_PROBE=540,400 \
        taskset -c "$cores" "$dir/drag_frames" 1200 790 1 10000 "$@" 12 'xdotool key --window $WIN Return' 0 "sh $dir/setup.sh cpu $dir/cpu" -- \
        "$program" "$dir/$doc.quoril" > "$dir/row" 2> /dev/null || true
      if [ -n "$audio_step" ] && [ "$(cat "$dir/audio" 2> /dev/null)" != "open" ]; then
        echo "$build $row: the audio output did not open ($(cat "$dir/audio" 2> /dev/null || echo no import)); run left out" >&2
        continue
      fi
      [ -s "$dir/row" ] && [ -s "$dir/frames.log" ] || { echo "$build $row: no drawings watched; run left out" >&2; continue; }
      sleep 1  # the CPU's second reading, taken just before the program ends
      # Per run: drawings a second, frames shown, frames skipped, the clock's frames a second,
      # the program's CPU a second of play (ms).
      awk -v row="$row" -v secs="$(cut -d' ' -f2 "$dir/row")" -v cpu="$(cat "$dir/cpu" 2> /dev/null || echo -)" '
        NF >= 8 { g = $7; f = int((g - 16) / 2 + 0.5)
                  # A frame sent to the window in boxes is reported a box at a time, together.
                  if (n == 0 || $1 - at > 4) draws++
                  at = $1
                  if (n > 0 && f != last) { d = (f - last + 96) % 96; advanced += d; skipped += d - 1; shown++ }
                  if (n == 0) shown = 1
                  last = f; n++ }
        END { if (n > 1) printf "%s %.1f %d %d %.1f %s\n", row, draws / secs, shown, skipped, advanced / secs, cpu }
      ' "$dir/frames.log" >> "$dir/$build.rows"
    done
  done
done
touch "$dir/stop"

# Each row's runs, the lowest and highest: drawings a second; frames shown and skipped in the
# 10 s; the frames a second the clock advanced by; the program's CPU a second of play (ms).
printf '%-12s %42s %42s\n' "" "baseline" "this"
printf '%-12s %42s %42s\n' "canvas" "draws/s  shown  skipped  clock   cpu" "draws/s  shown  skipped  clock   cpu"
awk '
  FILENAME ~ /old.rows$/ { for (k = 2; k <= 6; ++k) o[$1, k] = o[$1, k] " " $k; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  FILENAME ~ /new.rows$/ { for (k = 2; k <= 6; ++k) w[$1, k] = w[$1, k] " " $k; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  function range(list,   a, k, i, j, t) {
    k = split(list, a, " ")
    if (k == 0) return "-"
    for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return a[1] == a[k] ? a[1] : a[1] "-" a[k]
  }
  function cell(m, r) { return sprintf("%9s %7s %8s %9s %5s", range(m[r, 2]), range(m[r, 3]), range(m[r, 4]), range(m[r, 5]), range(m[r, 6])) }
  END { for (i = 1; i <= n; ++i) printf "%-12s %42s %42s\n", order[i], cell(o, order[i]), cell(w, order[i]) }
' "$dir/old.rows" "$dir/new.rows"

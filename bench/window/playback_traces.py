#!/usr/bin/env python3
# The played redraws of playback traces (QUORIL_PLAYBACK_TRACE, as the playback bench keeps
# them under BENCH_TRACES: BUILD.ROW.RUN.trace), over the span the bench watches (from 12 s
# after the trace began, for 10 s), each build's runs of a row together: frames stepped past,
# the draw (from the redraw's wake-up to the frame handed to the window) and the present
# (from there until the window has it), typical / 95th percentile / worst, in ms; and how
# many redraws' whole work, wake-up to present, ran past an interval (41.7 ms at 24 fps).
#
# Usage: python3 bench/window/playback_traces.py TRACES_FOLDER [FROM_MS] [SPAN_MS]
import collections, glob, os, sys

folder = sys.argv[1]
start = float(sys.argv[2]) if len(sys.argv) > 2 else 12000.0
span = float(sys.argv[3]) if len(sys.argv) > 3 else 10000.0
interval = 1000.0 / 24

rows = collections.defaultdict(lambda: {"passed": 0, "draw": [], "present": [], "late": 0, "runs": 0})
for path in sorted(glob.glob(os.path.join(folder, "*.trace"))):
    build, row, _run, _ = os.path.basename(path).split(".")
    r = rows[(row, build)]
    r["runs"] += 1
    with open(path) as f:
        for line in f:
            p = line.split()
            if len(p) < 8:
                continue
            woke, drawn, presented, steps = float(p[1]), float(p[3]), float(p[4]), int(p[6])
            if not start <= woke < start + span or steps < 1:
                continue
            r["passed"] += steps - 1
            if drawn >= 0:
                r["draw"].append(drawn - woke)
            if drawn >= 0 and presented >= 0:
                r["present"].append(presented - drawn)
                if presented - woke > interval:
                    r["late"] += 1


def figures(values):
    if not values:
        return "-"
    v = sorted(values)
    return "%.1f/%.1f/%.0f" % (v[len(v) // 2], v[min(len(v) - 1, int(len(v) * 0.95))], v[-1])


print("%-12s %-5s %4s %6s %16s %16s %5s" % ("row", "build", "runs", "passed", "draw", "present", "late"))
for (row, build) in sorted(rows, key=lambda k: (["720p", "1080p", "720p+audio", "1080p+audio"].index(k[0])
                                                 if k[0] in ("720p", "1080p", "720p+audio", "1080p+audio") else 9, k[1])):
    r = rows[(row, build)]
    print("%-12s %-5s %4d %6d %16s %16s %5d" % (row, build, r["runs"], r["passed"], figures(r["draw"]),
                                                figures(r["present"]), r["late"]))

#!/usr/bin/env python3
"""Opens the two public corpora beside the checkout (an SVG conformance suite and files that
Photoshop wrote) with the built program and fails when a file that matched its reference before
no longer does.

    fidelity_guard.py SOURCE_DIR BUILD_DIR [--fidelity DIR] [--jobs N] [--update]

The corpora live outside the project, in ../shared/fidelity beside the checkout, each with its
own measuring tool that writes DIR/judge.csv. The files that matched are listed in
tests/fidelity/<corpus>.passing, one a line; --update writes those lists anew from this run (do
that after a change that makes more files match, never to hide one that stopped). Without the
corpora the check is skipped (exit 77).
"""

import argparse
import csv
import os
import subprocess
import sys

SKIPPED = 77
# At most this many listed files that did not match are opened again one by one.
RETRIES = 100

# Each corpus: its tool, the judge.csv column naming the file and the one saying it matched.
CORPORA = (
    ("svg-suite", "test", "pass"),
    ("psd-corpus", "file", "match"),
)


def read_list(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def write_list(path, names, corpus):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"# Files of {corpus} that match their reference; the fidelity check fails when one stops.\n")
        f.write("# Rewritten by scripts/fidelity_guard.py --update.\n")
        for name in sorted(names):
            f.write(name + "\n")


def read_judged(path, key, verdict):
    """The judge's verdict a file: name -> (matched, why, hung)."""
    judged = {}
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            judged[row[key]] = (row[verdict] == "1", row.get("why", ""), row.get("status") == "hang")
    return judged


def compare(listed, judged):
    """The listed files that no longer match, and the matching files not listed yet."""
    lost = sorted(n for n in listed if not judged.get(n, (False,))[0])
    gained = sorted(n for n, (ok, *_) in judged.items() if ok and n not in set(listed))
    return lost, gained


def run_corpus(tool, build, out, jobs, only=None, quiet=False):
    os.makedirs(out, exist_ok=True)
    command = [tool, build, "--jobs", str(jobs), "--out", out] + (["--only", only] if only else [])
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if not quiet:
        # The tool's own table: the per-category rates beside the peers'.
        print(done.stdout[-4000:], end="" if done.stdout.endswith("\n") else "\n")
    return done.returncode


def measure_again(tool, build, out, key, verdict, judged, names):
    """A listed file that did not match is opened again on its own: on a loaded machine a slow
    start, or a write that met another conversion's, is not a changed result. A second miss
    stands."""
    for i, name in enumerate(names[:RETRIES]):
        retry = os.path.join(out, "again", str(i))
        judge = os.path.join(retry, "judge.csv")
        if run_corpus(tool, build, retry, 1, only=name, quiet=True) == 0 and os.path.exists(judge):
            again = read_judged(judge, key, verdict)
            if name in again:
                judged[name] = again[name]


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("build")
    parser.add_argument("--fidelity")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args(argv)

    source = os.path.abspath(args.source)
    build = os.path.abspath(args.build)
    fidelity = args.fidelity or os.path.join(os.path.dirname(source), "shared", "fidelity")
    if not os.path.isdir(fidelity):
        print(f"fidelity check skipped: no corpora at {fidelity}")
        return SKIPPED

    failed = False
    for corpus, key, verdict in CORPORA:
        tool = os.path.join(fidelity, corpus)
        if not os.access(tool, os.X_OK):
            print(f"{corpus}: not in {fidelity}, skipped")
            continue
        out = os.path.join(build, "fidelity", corpus)
        rc = run_corpus(tool, build, out, args.jobs)
        judge = os.path.join(out, "judge.csv")
        if rc != 0 or not os.path.exists(judge):
            print(f"{corpus}: the measuring tool failed (exit {rc}), no verdicts in {judge}")
            failed = True
            continue
        judged = read_judged(judge, key, verdict)
        listed_path = os.path.join(source, "tests", "fidelity", corpus + ".passing")
        listed = read_list(listed_path)
        if args.update:
            write_list(listed_path, [n for n, (ok, *_) in judged.items() if ok], corpus)
            print(f"{corpus}: {listed_path} rewritten")
            continue
        lost, _ = compare(listed, judged)
        measure_again(tool, build, out, key, verdict, judged, lost)
        lost, gained = compare(listed, judged)
        for name in lost:
            why = judged[name][1] if name in judged else "not measured"
            print(f"{corpus}: STOPPED MATCHING {name}: {why}")
        if gained:
            print(f"{corpus}: {len(gained)} files match that the list does not name yet "
                  f"(--update adds them): {' '.join(gained[:20])}{' ...' if len(gained) > 20 else ''}")
        print(f"{corpus}: {len(listed) - len(lost)} of the {len(listed)} listed files still match")
        failed = failed or bool(lost)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

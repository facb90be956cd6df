#!/usr/bin/env python3
"""The fidelity check fails when a listed file stops matching, passes while they all match,
names the new matches, and is skipped without the corpora."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GUARD = os.path.join(HERE, "..", "..", "scripts", "fidelity_guard.py")

# A measuring tool of the corpora's shape: it writes DIR/judge.csv with the verdicts it is given.
# Asked for one file again (--only), it answers from {name}.again.csv.
STUB = """#!/usr/bin/env bash
csv={name}.csv
while [ $# -gt 0 ]; do case "$1" in --out) out=$2; shift 2;; --only) csv={name}.again.csv; shift 2;; *) shift;; esac; done
mkdir -p "$out"; cp "$(dirname "$0")/$csv" "$out/judge.csv"; echo "{name}: table"
"""


class FidelityGuard(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.source = os.path.join(root, "checkout")
        self.build = os.path.join(root, "build")
        self.fidelity = os.path.join(root, "shared", "fidelity")
        for d in (os.path.join(self.source, "tests", "fidelity"), self.build, self.fidelity):
            os.makedirs(d)
        for name in ("svg-suite", "psd-corpus"):
            tool = os.path.join(self.fidelity, name)
            with open(tool, "w") as f:
                f.write(STUB.replace("{name}", name))
            os.chmod(tool, 0o755)
        self.verdicts(svg={"a.svg": 1, "b.svg": 1, "c.svg": 0}, psd={"x.psd": 1})
        self.listed("svg-suite", ["a.svg", "b.svg"])
        self.listed("psd-corpus", ["x.psd"])

    def tearDown(self):
        self.tmp.cleanup()

    def verdicts(self, svg, psd, again="svg-suite.csv"):
        # A verdict of "hang" is a file that got no answer in the tool's time limit.
        with open(os.path.join(self.fidelity, again), "w") as f:
            f.write("test,status,pass,why\n")
            f.writelines(f"{n},{'hang' if v == 'hang' else 'ok'},{1 if v == 1 else 0},why {n}\n"
                         for n, v in svg.items())
        with open(os.path.join(self.fidelity, "psd-corpus.csv"), "w") as f:
            f.write("file,status,match,why\n")
            f.writelines(f"{n},opened,{v},why {n}\n" for n, v in psd.items())

    def listed(self, corpus, names):
        with open(os.path.join(self.source, "tests", "fidelity", corpus + ".passing"), "w") as f:
            f.write("# comment\n" + "".join(n + "\n" for n in names))

    def guard(self, *extra, fidelity=True):
        args = [sys.executable, GUARD, self.source, self.build]
        if not fidelity:
            args += ["--fidelity", os.path.join(self.tmp.name, "nowhere")]
        return subprocess.run(args + list(extra), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_outcomes(self):
        cases = [
            # (svg verdicts, psd verdicts, exit, words the output must hold)
            ({"a.svg": 1, "b.svg": 1, "c.svg": 0}, {"x.psd": 1}, 0, ["2 of the 2 listed"]),
            ({"a.svg": 1, "b.svg": 0, "c.svg": 0}, {"x.psd": 1}, 1, ["STOPPED MATCHING b.svg: why b.svg"]),
            ({"a.svg": 1, "c.svg": 1}, {"x.psd": 1}, 1, ["STOPPED MATCHING b.svg: not measured"]),
            ({"a.svg": 1, "b.svg": 1, "c.svg": 1}, {"x.psd": 0}, 1, ["c.svg", "STOPPED MATCHING x.psd"]),
        ]
        for svg, psd, code, words in cases:
            with self.subTest(svg=svg, psd=psd):
                self.verdicts(svg, psd)
                done = self.guard()
                self.assertEqual(done.returncode, code, done.stdout)
                for w in words:
                    self.assertIn(w, done.stdout)

    def test_a_listed_file_that_missed_is_opened_again_on_its_own(self):
        for first, again, code in (("hang", 1, 0), ("hang", "hang", 1), (0, 1, 0), (0, 0, 1)):
            with self.subTest(first=first, again=again):
                self.verdicts({"a.svg": 1, "b.svg": first}, {"x.psd": 1})
                self.verdicts({"b.svg": again}, {"x.psd": 1}, again="svg-suite.again.csv")
                done = self.guard()
                self.assertEqual(done.returncode, code, done.stdout)

    def test_update_lists_what_matches_now(self):
        self.verdicts(svg={"a.svg": 0, "b.svg": 1, "c.svg": 1}, psd={"x.psd": 1})
        self.assertEqual(self.guard("--update").returncode, 0)
        self.assertEqual(self.guard().returncode, 0)
        with open(os.path.join(self.source, "tests", "fidelity", "svg-suite.passing")) as f:
            self.assertEqual([l.strip() for l in f if not l.startswith("#")], ["b.svg", "c.svg"])

    def test_skipped_without_the_corpora(self):
        self.assertEqual(self.guard(fidelity=False).returncode, 77)


if __name__ == "__main__":
    unittest.main()

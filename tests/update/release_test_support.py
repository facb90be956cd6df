"""What the release tests share: skipping without a tool, and the closing report."""

import shutil
import sys

SKIP = 77


def skip_without(*tools):
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        print("skipped: needs " + ", ".join(missing))
        sys.exit(SKIP)


def report(failures):
    """Prints each failure and the closing count line, and ends the test with its status."""
    for f in failures:
        print("FAILED: " + f)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    sys.exit(1 if failures else 0)

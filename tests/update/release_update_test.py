#!/usr/bin/env python3
"""A release updating itself, as a user meets it.

The release script packs the test build as version 1.0.0, as 1.0.1, and as a broken 1.0.1
whose program never starts. Each 1.0.0 is unpacked into a fresh folder, pointed at a local
HTTPS server on 127.0.0.1 (a self-signed certificate made here, a signing key made here)
through the release's own update-source file, and started on a private X display. Help >
Check for Updates, Download and Verify, Install and Relaunch, clicked as a user would:
- the good update replaces the folder's program, the new version starts and the old one
  quits;
- the broken one is put in place, does not answer, and the previous version is put back
  while the old program stays open with a notice.

Usage: release_update_test.py SOURCE_DIR BUILD_DIR. Exits 77 (skipped) without Xvfb,
xdotool, openssl, tar or xz. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
"""

import http.server
import json
import os
import random
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from release_test_support import report, skip_without

SOURCE = Path(sys.argv[1]).resolve()
BUILD = Path(sys.argv[2]).resolve()

# Window points (the default window size, the Home screen): the menu bar's Help menu and its
# Check for Updates entry, below Show Crash Log.
HELP_MENU = (333, 14)
CHECK_FOR_UPDATES = (381, 131)
# The accent colour: under a modal dialog only the dialog's own main button shows it.
ACCENT = bytes((45, 226, 255))


def run(cmd, **kw):
    out = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kw)
    if out.returncode != 0:
        raise AssertionError(f"{cmd[0]} failed ({out.returncode}): {out.stdout}\n{out.stderr}")
    return out.stdout


def processor_ticks(pid):
    """The processor time the process has used so far, in clock ticks; None once it has ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


def eventually(check, seconds=30.0, step=0.2):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(step)
    return check()


class Server:
    """HTTPS on 127.0.0.1 only, serving one folder, in a thread of this process."""

    def __init__(self, folder, cert, key):
        handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=str(folder), **k)
        http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}/{path}"

    def stop(self):
        self.httpd.shutdown()


class Display:
    """Xvfb on a display number drawn from a high range, as the window tests' servers are: left to
    pick one itself it takes the lowest free one, which other people's X servers are started on by
    name. Binding the display's socket settles who has a number: a server that lost it ends at
    once without writing it (-displayfd), and another number is drawn."""

    def __init__(self):
        for _ in range(8):
            read_end, write_end = os.pipe()
            number = str(random.randrange(2000, 30000))
            self.proc = subprocess.Popen(["Xvfb", ":" + number, "-displayfd", str(write_end), "-noreset", "-screen", "0",
                                          "1920x1080x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as f:
                written = f.readline().strip()
            if written == number:
                self.name = ":" + number
                return
            self.proc.kill()
            self.proc.wait()
        raise AssertionError("no X display could be started")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def share_start_caches(env, home):
    """A fresh home starts with empty caches: each start would compile the software renderer's
    shaders and bake the interface's glyphs again, most of a start's processor time. The
    programs share the folders beside the test programs that the other tests' programs use
    (tests/support/shader_cache.h, tests/ui/x_server.h), unless the caller chose its own. Both
    are keyed by what made them and read back only for the same, so nothing the test sees
    changes."""
    env.setdefault("MESA_SHADER_CACHE_DIR", str(BUILD / "test-shader-cache"))
    if env.get("XDG_CACHE_HOME"):
        return
    shared = BUILD / "test-font-atlas"
    shared.mkdir(exist_ok=True)
    atlas = home / ".cache/quoril/font-atlas"
    atlas.parent.mkdir(parents=True, exist_ok=True)
    if not atlas.exists():
        atlas.symlink_to(shared, target_is_directory=True)


class Program:
    """The release's program on the display, with a home and settings folder of its own."""

    def __init__(self, display, executable, home):
        self.display = display
        home.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=display.name, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                        LANG="en_US.UTF-8", LC_ALL="")
        share_start_caches(self.env, home)
        self.proc = subprocess.Popen([str(executable)], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True).stdout

    def window_of(self, pid):
        found = self.xdotool("search", "--onlyvisible", "--pid", pid).split()
        return found[0] if found else None

    def wait_window(self, pid, seconds=60):
        window = None

        def shown():
            nonlocal window
            window = self.window_of(pid)
            return window is not None
        # A program still starting on a loaded machine (its processor time still growing) gets
        # its time again, twice at most: the bound is for a hang, not a measure of speed.
        for _ in range(3):
            before = processor_ticks(pid)
            if eventually(shown, seconds):
                return window
            after = processor_ticks(pid)
            if before is None or after is None or after <= before:
                break
        raise AssertionError(f"the window of process {pid} never showed")

    def click(self, window, point):
        self.xdotool("mousemove", "--window", window, point[0], point[1])
        time.sleep(0.4)
        self.xdotool("click", "1")
        time.sleep(0.6)

    def accent_boxes(self):
        """The screen boxes of the accent-coloured regions (a button each), largest first; regions
        of fewer than 100 pixels are left out. Regions are told apart, so a Home button the dialog
        has not dimmed yet never joins the dialog's own button into one box."""
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env, capture_output=True).stdout
        # P6 header: magic, width, height, maximum, each followed by white space.
        parts = ppm.split(maxsplit=4)
        width = int(parts[1])
        pixels = parts[4]
        boxes = []  # [x0, y0, x1, y1, count]
        at = pixels.find(ACCENT)
        while at >= 0:
            if at % 3 == 0:
                x, y = at // 3 % width, at // 3 // width
                for b in boxes:
                    if b[0] - 4 <= x <= b[2] + 4 and b[1] - 4 <= y <= b[3] + 4:
                        b[0], b[1], b[2], b[3], b[4] = min(b[0], x), min(b[1], y), max(b[2], x), max(b[3], y), b[4] + 1
                        break
                else:
                    boxes.append([x, y, x, y, 1])
            at = pixels.find(ACCENT, at + 1)
        merged = True
        while merged:
            merged = False
            for i in range(len(boxes)):
                for j in range(i + 1, len(boxes)):
                    a, b = boxes[i], boxes[j]
                    if a[0] - 4 <= b[2] and b[0] - 4 <= a[2] and a[1] - 4 <= b[3] and b[1] - 4 <= a[3]:
                        boxes[i] = [min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]), a[4] + b[4]]
                        del boxes[j]
                        merged = True
                        break
                if merged:
                    break
        found = sorted((b for b in boxes if b[4] >= 100), key=lambda b: -b[4])
        return [tuple(b[:4]) for b in found]

    def click_screen(self, x, y):
        self.xdotool("mousemove", x, y)
        time.sleep(0.4)
        self.xdotool("click", "1")
        time.sleep(0.6)

    def failure_shot(self, name):
        """A picture of the screen kept beside the test's output, and the accent boxes seen, for
        a failure met on another machine."""
        kept = BUILD / "Testing" / "Temporary"
        kept.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", str(kept / f"release_update_{name}.png")], env=self.env)
        print(f"{name}: accent boxes {self.accent_boxes()}; screen kept in {kept}", flush=True)

    def shot(self, name):
        shots = os.environ.get("QUORIL_TEST_SHOTS")
        if shots and shutil.which("import"):
            subprocess.run(["import", "-window", "root", f"{shots}/{name}.png"], env=self.env)


def pids_running(executable):
    """Processes whose program is `executable` (by its path as the kernel reports it), or the
    program proper beside it that the `quoril` command hands the window to."""
    programs = {str(executable), str(Path(executable).parent / "quoril-main")}
    found = []
    for p in Path("/proc").iterdir():
        if not p.name.isdigit():
            continue
        try:
            exe = os.readlink(p / "exe")
        except OSError:
            continue
        if exe in programs:
            found.append(int(p.name))
    return found


def kill_all(executable):
    for pid in pids_running(executable):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def make_release(scratch, version, out, base, key, program=None):
    cmd = [SOURCE / "scripts/make-release", "--version", version, "--base-url", base, "--pack", BUILD,
           "--key-file", key, "--out", out, "--no-deb", "--xz-level", "0", "--issued-at", str(int(time.time()))]
    if program:
        cmd += ["--program", program]
    run(cmd)
    return out / f"quoril-{version}-linux-x86_64.tar.xz"


def unpack(archive, folder, server, record_path, public_hex, cert):
    folder.mkdir(parents=True)
    run(["tar", "-xJf", archive, "-C", folder])
    release = folder / "quoril"
    (release / "share/quoril/update-source.json").write_text(json.dumps({
        "address": server.url(record_path), "download_domain": "127.0.0.1", "key_1": public_hex, "ca_file": str(cert)}))
    return release


def version_of(release):
    return (release / "share/quoril/version").read_text().strip()


def click_box(program, box):
    """Clicks a button, then takes the pointer off the window: a button under a resting pointer
    is drawn in its hover colour, not the accent, and the next button may come in its place."""
    program.click_screen((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
    program.xdotool("mousemove", 2, 2)
    time.sleep(0.3)


def steady_box(program, other_than):
    """The one accent box that is none of `other_than` when it stays put for a second: a
    spinner or a progress line in the accent moves, a button does not."""
    def single():
        boxes = [b for b in program.accent_boxes() if b not in other_than]
        return boxes[0] if len(boxes) == 1 else None
    box = single()
    if box is None:
        return None
    time.sleep(1.0)
    return box if single() == box else None


def update_through_the_dialog(program, window, tag):
    """Help > Check for Updates, then the dialog's main button: Download and Verify, and once
    the download is verified (the button changes), Install and Relaunch. The Home screen's
    New Canvas button shows the accent until the dialog dims it."""
    home = None

    def home_shows():
        nonlocal home
        boxes = program.accent_boxes()
        home = boxes[0] if len(boxes) == 1 else None
        return home is not None
    assert eventually(home_shows, 60, 0.5), "the Home screen never showed"
    offered = None

    def dialog_shows():
        nonlocal offered
        offered = steady_box(program, (home,))
        return offered is not None
    # A click that reaches the window before it takes input is lost: the menu is tried again.
    for _ in range(3):
        program.click(window, HELP_MENU)
        program.click(window, CHECK_FOR_UPDATES)
        if eventually(dialog_shows, 20, 0.5):
            break
    if offered is None:
        program.failure_shot(f"{tag}_no_dialog")
    assert offered is not None, "the Updates dialog never offered the update"
    program.shot(f"{tag}_available")
    ready = None

    def ready_shows():
        nonlocal ready
        ready = steady_box(program, (home, offered))
        return ready is not None
    # A click on Download can be lost the same way on a loaded machine: while the very same
    # button still stands there, unchanged, it is pressed again (a download under way shows its
    # moving progress line instead, and is left to finish).
    # The download and its check read the whole release (over a hundred megabytes with its debug
    # information) on a machine that may be loaded by other tests: it is given minutes.
    for _ in range(3):
        click_box(program, offered)
        if eventually(ready_shows, 60, 0.5) or steady_box(program, (home,)) != offered:
            break
    if ready is None:
        eventually(ready_shows, 240, 0.5)
    if ready is None:
        program.failure_shot(f"{tag}_not_ready")
    assert ready is not None, "the download was never offered for install"
    program.shot(f"{tag}_ready")
    click_box(program, ready)
    return home, ready


def main():
    skip_without("Xvfb", "xdotool", "openssl", "tar", "xz", "import")
    scratch = Path(tempfile.mkdtemp(prefix="quoril-release-update-"))
    display = server = None
    failures = []
    try:
        key = scratch / "signing-key.pem"
        run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key])
        der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], capture_output=True).stdout
        public_hex = der[12:].hex()
        cert, cert_key = scratch / "cert.pem", scratch / "cert-key.pem"
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cert_key, "-out", cert, "-days", "2",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"])
        served = scratch / "served"
        served.mkdir()
        server = Server(served, cert, cert_key)

        n = make_release(scratch, "1.0.0", scratch / "n", server.url("n"), key)
        make_release(scratch, "1.0.1", served / "good", server.url("good"), key)
        make_release(scratch, "1.0.1", served / "bad", server.url("bad"), key, program=shutil.which("false"))
        display = Display()

        # The good update: the new version replaces the folder's program and runs.
        good = unpack(n, scratch / "good-install", server, "good/update-record.txt", public_hex, cert)
        executable = good / "bin/quoril"
        program = Program(display, executable, scratch / "good-home")
        window = program.wait_window(program.proc.pid)
        time.sleep(2)
        program.shot("good_home")
        update_through_the_dialog(program, window, "good")
        if not eventually(lambda: program.proc.poll() is not None, 60):
            failures.append("the old program did not quit after Install and Relaunch")
        if version_of(good) != "1.0.1":
            failures.append(f"the installed version is {version_of(good)}, not 1.0.1")
        relaunched = [p for p in pids_running(executable) if p != program.proc.pid]
        if not relaunched:
            failures.append("no new program runs from the release folder")
        else:
            program.wait_window(relaunched[0])
            time.sleep(1)
            program.shot("good_relaunched")
        if not (good / "share/quoril/update-source.json").is_file():
            failures.append("the release's update source was not carried over to the new version")
        if (good.parent / ".Quoril-update-staging").exists():
            failures.append("the staging folder was left behind")
        kill_all(executable)

        # The broken update: it is put in place, never answers, and 1.0.0 comes back.
        bad = unpack(n, scratch / "bad-install", server, "bad/update-record.txt", public_hex, cert)
        executable = bad / "bin/quoril"
        program = Program(display, executable, scratch / "bad-home")
        window = program.wait_window(program.proc.pid)
        time.sleep(2)
        seen = update_through_the_dialog(program, window, "bad")
        # The old program says the update stopped, in a notice with its own button: the proof
        # that Install was pressed and the broken version really tried.
        if not eventually(lambda: steady_box(program, seen) is not None, 90, 0.5):
            program.failure_shot("bad_no_notice")
            failures.append("no notice said that the update did not start")
        eventually(lambda: version_of(bad) == "1.0.0" and not (bad.parent / ".Quoril-rollback").exists(), 40)
        program.shot("bad_rolled_back")
        if program.proc.poll() is not None:
            failures.append("the old program quit although the update did not start")
        if version_of(bad) != "1.0.0":
            failures.append(f"after the failed start the installed version is {version_of(bad)}, not 1.0.0")
        if (bad.parent / ".Quoril-rollback").exists():
            failures.append("the rollback copy was left behind")
        kill_all(executable)
    finally:
        for folder in ("good-install", "bad-install"):
            kill_all(scratch / folder / "quoril/bin/quoril")
        if display:
            display.stop()
        if server:
            server.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    report(failures)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""What the release script writes, read back as a user, a package manager and the updater
would: the archive's layout (plain files and folders under "quoril/", the version file and
README), the Debian package's files and control fields, the checksums, and the update record
(its payload names the archive and its digest; its signature verifies with the public key of
the signing key). The script refuses to run without a key.

Usage: release_package_test.py SOURCE_DIR BUILD_DIR. Exits 77 (skipped) without openssl,
tar, xz, cpack or dpkg-deb.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

from release_test_support import report, skip_without

SOURCE = Path(sys.argv[1]).resolve()
BUILD = Path(sys.argv[2]).resolve()
PREFIX = "quoril-update-rec:1"


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def main():
    skip_without("openssl", "tar", "xz", "cpack", "dpkg-deb", "sha256sum")
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    scratch = Path(tempfile.mkdtemp(prefix="quoril-release-package-"))
    try:
        key = scratch / "key.pem"
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], check=True, capture_output=True)
        script = [str(SOURCE / "scripts/make-release"), "--version", "2.3.4", "--base-url", "https://releases.example.org/linux",
                  "--pack", str(BUILD), "--xz-level", "0", "--issued-at", "1234"]
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORIL_RELEASE_KEY")}
        keyless = subprocess.run(script + ["--out", str(scratch / "none")], env=env, capture_output=True, text=True)
        check(keyless.returncode != 0 and "no signing key" in keyless.stderr, "the script ran without a signing key")
        # The key through the environment, as a release machine's secret store hands it over.
        out = scratch / "dist"
        made = subprocess.run(script + ["--out", str(out)], env=dict(env, QUORIL_RELEASE_KEY=key.read_text()),
                              capture_output=True, text=True)
        if made.returncode != 0:
            raise AssertionError(made.stdout + made.stderr)

        archive = out / "quoril-2.3.4-linux-x86_64.tar.xz"
        deb = out / "quoril_2.3.4_amd64.deb"
        check(archive.is_file() and deb.is_file(), "the archive or the package is missing")
        check(key.read_text() not in "".join(p.read_text(errors="replace") for p in out.iterdir() if p.stat().st_size < 1 << 20),
              "the signing key was written into the release")

        with tarfile.open(archive) as tar:
            members = {m.name: m for m in tar.getmembers()}
            check(all(m.isfile() or m.isdir() for m in members.values()), "the archive holds something but files and folders")
            check(all(n == "quoril" or n.startswith("quoril/") for n in members), "the archive has entries outside quoril/")
            for needed in ("quoril/bin/quoril", "quoril/README.txt", "quoril/share/quoril/version",
                           "quoril/share/applications/quoril.desktop", "quoril/share/mime/packages/quoril.xml",
                           "quoril/share/metainfo/org.quoril.Quoril.metainfo.xml",
                           "quoril/share/icons/hicolor/scalable/apps/quoril.svg",
                           "quoril/share/icons/hicolor/256x256/apps/quoril.png"):
                check(needed in members, f"the archive lacks {needed}")
            check(members["quoril/bin/quoril"].mode & 0o111 != 0, "the archive's program is not executable")
            check(tar.extractfile("quoril/share/quoril/version").read() == b"2.3.4\n", "the archive's version file")
            readme = tar.extractfile("quoril/README.txt").read().decode()
            check("Quoril 2.3.4" in readme and "./bin/quoril" in readme and "sudo apt install" in readme,
                  "the archive's README does not say how to run and install it")

        listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
        for needed in ("./usr/bin/quoril", "./usr/share/applications/quoril.desktop", "./usr/share/mime/packages/quoril.xml",
                       "./usr/share/metainfo/org.quoril.Quoril.metainfo.xml", "./usr/share/icons/hicolor/48x48/apps/quoril.png"):
            check(needed in listing, f"the package lacks {needed}")
        # Without a version file the packaged copy is never taken for a release it may replace.
        check("share/quoril/version" not in listing, "the package carries the release version file")
        fields = {f: subprocess.run(["dpkg-deb", "-f", deb, f], capture_output=True, text=True).stdout.strip()
                  for f in ("Package", "Version", "Architecture", "Depends")}
        check(fields["Package"] == "quoril" and fields["Version"] == "2.3.4" and fields["Architecture"] == "amd64",
              f"the package's control fields: {fields}")
        check("libsdl2" in fields["Depends"] and "libcurl4" in fields["Depends"], "the package does not depend on its libraries")

        sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=out, capture_output=True, text=True)
        check(sums.returncode == 0 and sums.stdout.count(": OK") == 2, "SHA256SUMS does not check out")
        for f in (archive, deb):
            check((out / (f.name + ".sha256")).read_text().split()[0] in (out / "SHA256SUMS").read_text(), f"{f.name}.sha256")

        payload_text, signature_text = (out / "update-record.txt").read_text().strip().split(".")
        payload = b64url_decode(payload_text)
        record = json.loads(payload)
        digest = (out / (archive.name + ".sha256")).read_text().split()[0]
        release = {"version": "2.3.4", "url": "https://releases.example.org/linux/" + archive.name, "sha256": digest}
        check(record.get("linux") == release and record.get("issued_at") == 1234 and record.get("kid") == "k1",
              f"the record says {record}")
        message, signature, public = scratch / "message", scratch / "signature", scratch / "public.pem"
        message.write_bytes(PREFIX.encode() + payload)
        signature.write_bytes(b64url_decode(signature_text))
        subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-out", public], check=True, capture_output=True)
        verified = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", public, "-rawin", "-in", message,
                                   "-sigfile", signature], capture_output=True)
        check(verified.returncode == 0, "the record's signature does not verify")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    report(failures)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A fixed tree zipped by every path the program has (the driver's zip with one job
and with several, the window's operation in the main process and in threads) gives
the archive whose SHA-256 is stored below. A change of the writer that alters one
byte of what it writes fails here; when the change is meant, say why in the commit
that updates the checksum."""
import glob
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

CLI = None
# The archive of make_tree(), written under TZ=UTC.
STORED_SHA256 = "da182ae318d183c34ff273a8e2a311e955dfdd5a1d5d8868fff319ab3db2e794"
MTIME = 1_700_000_000  # 2023-11-14 22:13:20 UTC, an even second for the DOS time


def make_tree(root):
    files = {
        "readme.txt": b"Morvalen keeps archives byte for byte.\n" * 40,
        "data/random.bin": bytes((i * 7919 + 13) % 251 for i in range(70_000)),
        "data/empty.dat": b"",
        "data/nested/notes.md": "Zeichen: äöü, 日本語\n".encode() * 30,
        "big/mixed.bin": (b"text " * 50_000) + bytes((i * 31) % 256 for i in range(200_000)),
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o644)
    os.makedirs(os.path.join(root, "emptyfolder"))
    os.symlink("readme.txt", os.path.join(root, "link"))
    os.chmod(os.path.join(root, "data/random.bin"), 0o600)
    for folder, dirs, names in os.walk(root, topdown=False):
        for name in names + dirs:
            os.utime(os.path.join(folder, name), (MTIME, MTIME), follow_symlinks=False)
        os.chmod(folder, 0o755)
        os.utime(folder, (MTIME, MTIME))


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class StoredArchiveTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="morvalen-stored-")
        self.src = os.path.join(self.tmp.name, "tree")
        make_tree(self.src)
        self.env = dict(os.environ, TZ="UTC")

    def tearDown(self):
        self.tmp.cleanup()

    def run_cli(self, *args):
        done = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120,
                              cwd=self.tmp.name, env=self.env)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def archives(self):
        out = os.path.join(self.tmp.name, "out")
        for jobs in ("1", "3"):
            archive = os.path.join(out, f"zip-{jobs}", "tree.zip")
            os.makedirs(os.path.dirname(archive))
            self.run_cli("zip", self.src, archive, "--recursive", "--jobs", jobs)
            yield f"zip --jobs {jobs}", archive
        for mode in ([], ["--threads"]):
            dest = os.path.join(out, "run" + "".join(mode))
            os.makedirs(dest)
            self.run_cli("run-zip", self.src, "--dest", dest, "--recursive", "--yes", *mode)
            found = glob.glob(os.path.join(dest, "*.zip"))
            self.assertEqual(len(found), 1, found)
            yield "run-zip " + " ".join(mode), found[0]

    def test_every_path_writes_the_stored_archive(self):
        for how, archive in self.archives():
            with self.subTest(how=how):
                self.assertEqual(sha256(archive), STORED_SHA256)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main()

#!/usr/bin/env python3
"""The driver's zip, unzip and list commands as a script would use them: exit codes,
summary line, messages, and what they leave on disk."""
import filecmp
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

CLI = None
SUMMARY = re.compile(r"^(\d+) files, (\d+) bytes, \d+\.\d{3} seconds$", re.M)


def run(*args, cwd=None):
    return subprocess.run([CLI, *args], cwd=cwd, capture_output=True, text=True, timeout=120)


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.diff_files or cmp.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)
    return not mismatch and not errors and all(
        same_tree(os.path.join(a, d), os.path.join(b, d)) for d in cmp.common_dirs)


class DriverTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="morvalen-cli-")
        self.root = self.tmp.name
        self.src = os.path.join(self.root, "src")
        os.makedirs(os.path.join(self.src, "sub"))
        with open(os.path.join(self.src, "a.txt"), "w") as f:
            f.write("alpha\n" * 100)
        with open(os.path.join(self.src, "sub", "big.bin"), "wb") as f:
            f.write(os.urandom(300_000))  # above the in-memory threshold
        with open(os.path.join(self.src, "sub", "café.txt"), "w") as f:
            f.write("crème")

    def tearDown(self):
        self.tmp.cleanup()

    def test_zip_unzip_list_round_trip(self):
        archive = os.path.join(self.root, "out.zip")
        r = run("zip", self.src, archive, "--recursive")
        self.assertEqual(r.returncode, 0, r.stderr)
        m = SUMMARY.search(r.stdout)
        self.assertIsNotNone(m, r.stdout)
        self.assertEqual(int(m.group(1)), 3)
        self.assertEqual(int(m.group(2)), 600 + 300_000 + len("crème".encode()))
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(sorted(z.namelist()), ["a.txt", "sub/big.bin", "sub/café.txt"])
        self.assertEqual([n for n in os.listdir(self.root) if n.endswith(".tmp")], [])

        out = os.path.join(self.root, "out")
        r = run("unzip", archive, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(same_tree(self.src, out))

        r = run("list", archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("1 : ARCHIVEFILENAME ; 2 : SIZE", r.stdout)
        self.assertRegex(r.stdout, r"\d+ \*1\* sub/big\.bin \*2\* 300000 \*3\* ")

    def test_non_recursive_and_full_path(self):
        archive = os.path.join(self.root, "flat.zip")
        self.assertEqual(run("zip", self.src, archive).returncode, 0)
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(z.namelist(), ["a.txt"])
        archive = os.path.join(self.root, "full.zip")
        self.assertEqual(run("zip", self.src, archive, "--recursive", "--full-path").returncode, 0)
        with zipfile.ZipFile(archive) as z:
            self.assertIn(self.src.lstrip("/") + "/a.txt", z.namelist())

    def test_failures_are_reported_and_change_nothing(self):
        archive = os.path.join(self.root, "out.zip")
        with open(archive, "wb") as f:
            f.write(b"keep me")
        cases = [
            (("zip", self.src, archive), "already exists"),
            (("zip", os.path.join(self.root, "missing"), os.path.join(self.root, "x.zip")),
             "folder not found"),
            (("zip", self.src, os.path.join(self.root, "t.zip"), "--threshold", "byt2p99"),
             "unknown threshold"),
            (("unzip", os.path.join(self.root, "missing.zip"), self.root), "archive not found"),
            (("unzip", archive, os.path.join(self.root, "o")), "Corrupt ZIP file"),
            (("list", archive), "Corrupt ZIP file"),
            (("list", archive, "--bogus"), "unknown option"),
            (("frobnicate",), "unknown command"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
        with open(archive, "rb") as f:
            self.assertEqual(f.read(), b"keep me")
        self.assertFalse(os.path.exists(os.path.join(self.root, "o")))
        self.assertFalse(os.path.exists(os.path.join(self.root, "x.zip")))
        self.assertFalse(os.path.exists(os.path.join(self.root, "t.zip")))

    def test_archive_that_cannot_be_created_leaves_nothing(self):
        blocker = os.path.join(self.root, "file")
        open(blocker, "w").close()
        r = run("zip", self.src, os.path.join(blocker, "out.zip"), "--recursive")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("zip failed", r.stderr)
        self.assertEqual(sorted(os.listdir(self.root)), ["file", "src"])

    def test_unzip_onto_a_volume_that_fills_up(self):
        vol = os.path.join(self.root, "vol")
        os.makedirs(vol)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", vol],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs can be mounted here: " + mounted.stderr.strip())
        try:
            archive = os.path.join(self.root, "many.zip")
            with zipfile.ZipFile(archive, "w") as z:
                for i in range(20):  # one page each; the volume has 16
                    z.writestr("f%02d" % i, "x")
            out = os.path.join(vol, "out")
            r = run("unzip", archive, out)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("No space left on device", r.stderr)
            m = SUMMARY.search(r.stdout)
            self.assertIsNotNone(m, r.stdout)
            ondisk = len(os.listdir(out))
            self.assertTrue(0 < ondisk < 20)
            self.assertEqual((int(m.group(1)), int(m.group(2))), (ondisk, ondisk))
        finally:
            subprocess.run(["umount", "-l", vol], capture_output=True)

    def test_help(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("morvalen-cli zip FOLDER ARCHIVE", r.stdout)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""The driver's add, extract and test commands and --level, with Python's zipfile as
the peer that makes and reads the archives."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

CLI = None


def run(*args, cwd=None, user=False):
    command = [CLI, *args]
    if user:
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=120)


class ArchiveCommandsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="morvalen-archive-")
        self.root = self.tmp.name
        os.chmod(self.root, 0o777)
        self.archive = os.path.join(self.root, "peer.zip")
        with zipfile.ZipFile(self.archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("docs/readme.txt", "read me\n" * 500)
            z.writestr("docs/notes/n.txt", "notes")
            z.writestr("raw.bin", os.urandom(5000), compress_type=zipfile.ZIP_STORED)
            z.comment = b"peer comment"
        self.extra = os.path.join(self.root, "extra")
        os.makedirs(os.path.join(self.extra, "deep"))
        with open(os.path.join(self.extra, "deep", "x.txt"), "w") as f:
            f.write("x" * 1000)

    def tearDown(self):
        self.tmp.cleanup()

    def hidden(self):
        return [n for n in os.listdir(self.root) if n.startswith(".")]

    def test_add_keeps_old_entries_byte_for_byte(self):
        with zipfile.ZipFile(self.archive) as z:
            before = {i.filename: (i.compress_type, i.compress_size, i.CRC) for i in z.infolist()}
        single = os.path.join(self.root, "single.txt")
        with open(single, "w") as f:
            f.write("single")
        r = run("add", self.archive, single, self.extra, "--level", "9")
        self.assertEqual(r.returncode, 0, r.stderr + r.stdout)
        self.assertIn("2 entries added", r.stdout)
        with zipfile.ZipFile(self.archive) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.comment, b"peer comment")
            for name, facts in before.items():
                info = z.getinfo(name)
                self.assertEqual((info.compress_type, info.compress_size, info.CRC), facts, name)
            self.assertEqual(z.read("single.txt"), b"single")
            self.assertEqual(z.read("extra/deep/x.txt"), b"x" * 1000)
        self.assertEqual(self.hidden(), [])
        r = run("test", self.archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("5 entries sound", r.stdout)

    def test_add_names_dot_and_dot_dot_by_the_folders_they_stand_for(self):
        r = run("add", self.archive, ".", "../", cwd=os.path.join(self.extra, "deep"))
        self.assertEqual(r.returncode, 0, r.stderr + r.stdout)
        with zipfile.ZipFile(self.archive) as z:
            added = sorted(n for n in z.namelist() if n.endswith("x.txt"))
        # Never "./x.txt" nor "../deep/x.txt": names that climb out on extraction.
        self.assertEqual(added, ["deep/x.txt", "extra/deep/x.txt"])

    def test_extract_named_entries_and_folders(self):
        out = os.path.join(self.root, "out")
        r = run("extract", self.archive, out, "docs/notes", "raw.bin")
        self.assertEqual(r.returncode, 0, r.stderr)
        found = sorted(os.path.relpath(os.path.join(d, f), out)
                       for d, _, files in os.walk(out) for f in files)
        self.assertEqual(found, ["docs/notes/n.txt", "raw.bin"])
        # Again: nothing replaced, the numbered copy said.
        r = run("extract", self.archive, out, "raw.bin", "missing")
        self.assertEqual(r.returncode, 1)
        self.assertIn("1 renamed", r.stdout)
        self.assertIn("FAILED : missing", r.stdout)
        self.assertTrue(os.path.exists(os.path.join(out, "raw.bin_1")))
        # An empty name chooses no entry.
        r = run("extract", self.archive, os.path.join(self.root, "none"), "")
        self.assertEqual(r.returncode, 1)
        self.assertIn("0 entries extracted", r.stdout)

    def test_test_names_damaged_entries_and_writes_nothing(self):
        with open(self.archive, "rb") as f:
            data = bytearray(f.read())
        with zipfile.ZipFile(self.archive) as z:
            info = z.getinfo("docs/readme.txt")
        data[info.header_offset + 30 + len(info.filename) + 10] ^= 0xFF
        with open(self.archive, "wb") as f:
            f.write(data)
        before = sorted(os.listdir(self.root))
        r = run("test", self.archive, cwd=self.root)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("FAILED : docs/readme.txt", r.stdout)
        self.assertNotIn("raw.bin", r.stdout)
        self.assertEqual(sorted(os.listdir(self.root)), before)

    def test_test_and_extract_of_encrypted_archives_take_the_password_file(self):
        corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus",
                              "encrypted")
        wrong = os.path.join(self.root, "wrong.txt")
        with open(wrong, "w") as f:
            f.write("not the password\n")
        right = os.path.join(corpus, "password.txt")
        for name in ("7zip_aes256.zip", "7zip_zipcrypto.zip"):
            archive = os.path.join(corpus, name)
            with self.subTest(archive=name):
                r = run("test", archive, "--password-file", right)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn("FAILED", r.stdout)
                for password in (wrong, None):
                    options = ["--password-file", password] if password else []
                    r = run("test", archive, *options)
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    self.assertIn("FAILED : ", r.stdout)
                out = tempfile.mkdtemp(dir=self.root)
                r = run("extract", archive, out, "secret.txt", "--password-file", right)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                with open(os.path.join(out, "secret.txt")) as f:
                    self.assertEqual(f.read(), "not for others\n")
        r = run("add", self.archive, self.extra, "--password-file", right)
        self.assertEqual(r.returncode, 2)

    def test_failed_add_leaves_the_archive_as_it_was(self):
        with open(self.archive, "rb") as f:
            original = f.read()
        # A folder the user may not write in: no new archive can be made beside it.
        locked = os.path.join(self.root, "locked")
        os.makedirs(locked)
        shutil.copy(self.archive, locked)
        os.chmod(os.path.join(locked, "peer.zip"), 0o666)
        os.chmod(self.extra, 0o755)
        os.chmod(locked, 0o555)
        r = run("add", os.path.join(locked, "peer.zip"), self.extra, user=True)
        self.assertNotEqual(r.returncode, 0)
        with open(os.path.join(locked, "peer.zip"), "rb") as f:
            self.assertEqual(f.read(), original)
        self.assertEqual(os.listdir(locked), ["peer.zip"])
        # A damaged archive is refused before anything is written.
        damaged = original[:len(original) // 2]
        with open(self.archive, "wb") as f:
            f.write(damaged)
        r = run("add", self.archive, self.extra)
        self.assertEqual(r.returncode, 2)
        with open(self.archive, "rb") as f:
            self.assertEqual(f.read(), damaged)
        self.assertEqual(self.hidden(), [])

    def test_levels(self):
        src = os.path.join(self.root, "src")
        os.makedirs(src)
        with open(os.path.join(src, "t.txt"), "w") as f:
            f.write("".join(f"line {i} of some text\n" for i in range(20000)))
        sizes = {}
        for level in ("0", "1", "9"):
            target = os.path.join(self.root, f"l{level}.zip")
            r = run("zip", src, target, "--level", level)
            self.assertEqual(r.returncode, 0, r.stderr)
            with zipfile.ZipFile(target) as z:
                info = z.getinfo("t.txt")
                self.assertEqual(info.compress_type,
                                 zipfile.ZIP_STORED if level == "0" else zipfile.ZIP_DEFLATED)
                sizes[level] = info.compress_size
        self.assertLess(sizes["9"], sizes["1"])
        for bad in ("10", "-1", "x"):
            r = run("zip", src, os.path.join(self.root, "bad.zip"), "--level", bad)
            self.assertEqual(r.returncode, 2, bad)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()

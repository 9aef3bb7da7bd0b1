#!/usr/bin/env python3
"""What the zip takes from its source folder, seen from outside: every file is in the
archive or named, nothing is followed through a link, names keep their bytes, and no
file of the program's own ever becomes content."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

from cli_driver_test import writing

CLI = None
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
SECRET = b"TOP-SECRET-CONTENT"


def run(*args, cwd=None, prefix=()):
    return subprocess.run([*prefix, CLI, *args], cwd=cwd, capture_output=True, text=True,
                          timeout=300)


def raw_names(archive):
    """(name bytes, UTF-8 flag) of each central header, as stored."""
    with zipfile.ZipFile(archive) as z:
        result = []
        for info in z.infolist():
            flagged = bool(info.flag_bits & 0x800)
            name = info.orig_filename
            result.append((name.encode("utf-8") if flagged else name.encode("cp437"), flagged))
        return result


def userlog(folder):
    path = os.path.join(folder, "morvalenlog.txt")
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class SourceWalkTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="morvalen-walk-")
        self.root = self.tmp.name
        os.chmod(self.root, 0o755)
        self.src = os.path.join(self.root, "src")
        os.makedirs(os.path.join(self.src, "sub"))
        with open(os.path.join(self.src, "a.txt"), "w") as f:
            f.write("alpha\n")
        with open(os.path.join(self.src, "sub", "b.txt"), "w") as f:
            f.write("beta\n")

    def tearDown(self):
        for folder, dirs, _ in os.walk(self.root):
            for d in dirs:
                try:
                    os.chmod(os.path.join(folder, d), 0o755)
                except OSError:
                    pass  # too deep for a path: not one of the locked folders
        self.tmp.cleanup()

    def test_a_folder_that_cannot_be_read_is_named_and_fails_the_run(self):
        for mode in (0o000, 0o300, 0o600):  # neither, write and search, read only
            with self.subTest(mode=oct(mode)):
                work = tempfile.mkdtemp(dir=self.root)
                src = os.path.join(work, "src")
                locked = os.path.join(src, "locked")
                os.makedirs(os.path.join(locked, "inner"))
                with open(os.path.join(src, "a.txt"), "w") as f:
                    f.write("a")
                with open(os.path.join(locked, "inner", "lost.txt"), "w") as f:
                    f.write("lost")
                shutil.chown(work, 65534, 65534)
                for folder, dirs, files in os.walk(work):
                    for name in dirs + files:
                        shutil.chown(os.path.join(folder, name), 65534, 65534)
                os.chmod(locked, mode)

                r = run("zip", src, os.path.join(work, "out.zip"), "--recursive", prefix=NOBODY)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("unable to open folder : " + locked + " ; Permission denied",
                              r.stderr)
                with zipfile.ZipFile(os.path.join(work, "out.zip")) as z:
                    # Not stored as an empty folder, as if it held nothing.
                    self.assertEqual(z.namelist(), ["a.txt"])

                r = run("run-zip", src, "--dest", work, "--recursive", "--yes", cwd=work,
                        prefix=NOBODY)
                self.assertEqual(r.returncode, 4, r.stdout + r.stderr)
                self.assertIn("unable to open folder : " + locked, r.stdout)
                self.assertIn("unable to open folder : " + locked, userlog(work))

    def test_a_tree_deeper_than_the_path_limit_comes_back_whole(self):
        part = "d" * 200
        depth = 25  # about 5,000 bytes of path below the source
        fd = os.open(self.src, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for _ in range(depth):
                os.mkdir(part, dir_fd=fd)
                child = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = child
            out = os.open("deepest.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(out, b"at the bottom\n" * 30000)  # through a temporary file too
            os.close(out)
        finally:
            os.close(fd)

        archive = os.path.join(self.root, "deep.zip")
        r = run("zip", self.src, archive, "--recursive")
        self.assertEqual(r.returncode, 0, r.stderr)
        deepest = "/".join([part] * depth) + "/deepest.txt"
        with zipfile.ZipFile(archive) as z:
            self.assertTrue(deepest in z.namelist(), "the deepest file is missing")
            self.assertEqual(z.read(deepest), b"at the bottom\n" * 30000)

        out = os.path.join(self.root, "out")
        r = run("unzip", archive, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        fd = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for _ in range(depth):
                child = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = child
            got = os.open("deepest.txt", os.O_RDONLY, dir_fd=fd)
            with os.fdopen(got, "rb") as f:
                self.assertEqual(f.read(), b"at the bottom\n" * 30000)
        finally:
            os.close(fd)

    def test_names_keep_their_bytes_through_infozip(self):
        names = [b"x\xe9.txt", "xé.txt".encode(), b"back\\slash.txt", b"plain.txt"]
        for i, name in enumerate(names):
            with open(os.path.join(os.fsencode(self.src), name), "wb") as f:
                f.write(b"file %d\n" % i)
        archive = os.path.join(self.root, "names.zip")
        r = run("zip", self.src, archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        stored = dict(raw_names(archive))
        self.assertEqual(stored[b"x\xe9.txt"], False)  # raw bytes, unflagged
        self.assertEqual(stored["xé.txt".encode()], True)
        self.assertIn(b"back\\slash.txt", stored)  # a backslash is part of the name

        out = os.path.join(self.root, "out")
        r = subprocess.run(["unzip", "-q", archive, "-d", out], capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(os.fsencode(out))), sorted(names + [b"a.txt"]))
        for i, name in enumerate(names):
            with open(os.path.join(os.fsencode(out), name), "rb") as f:
                self.assertEqual(f.read(), b"file %d\n" % i)

    def test_links_swapped_in_while_the_walk_runs_are_never_followed(self):
        outside = os.path.join(self.root, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "b.txt"), "wb") as f:
            f.write(SECRET)
        with open(os.path.join(outside, "shadow"), "wb") as f:
            f.write(SECRET)
        # Many files, so that the walk and the writer take a while.
        for i in range(300):
            with open(os.path.join(self.src, "sub", "f%03d.txt" % i), "w") as f:
                f.write("ordinary %d\n" % i)
        with open(os.path.join(self.src, "shadow"), "w") as f:
            f.write("ordinary\n")

        stop = threading.Event()
        aside = os.path.join(self.root, "aside")
        os.makedirs(aside)

        # Each swap is one rename, from outside the source, so that the walk meets
        # nothing but the names it would meet anyway.
        def swapfolder():
            link, away = os.path.join(aside, "sublink"), os.path.join(aside, "sub")
            os.symlink(outside, link)
            place = os.path.join(self.src, "sub")
            while not stop.is_set():
                os.rename(place, away)
                os.rename(link, place)
                time.sleep(0.001)
                os.rename(place, link)
                os.rename(away, place)
                time.sleep(0.002)

        def swapfile():
            place, link = os.path.join(self.src, "shadow"), os.path.join(aside, "shadowlink")
            fresh = os.path.join(aside, "shadow")
            while not stop.is_set():
                os.symlink(os.path.join(outside, "shadow"), link)
                os.rename(link, place)
                time.sleep(0.001)
                with open(fresh, "w") as f:
                    f.write("ordinary\n")
                os.rename(fresh, place)
                time.sleep(0.002)

        swappers = [threading.Thread(target=swapfolder), threading.Thread(target=swapfile)]
        for t in swappers:
            t.start()
        try:
            made = 0
            for attempt in range(30):
                archive = os.path.join(self.root, "race%d.zip" % attempt)
                r = run("zip", self.src, archive, "--recursive")
                self.assertIn(r.returncode, (0, 1), r.stderr)
                if not os.path.exists(archive):
                    # A file listed during a swap and gone when written: a failed zip,
                    # said so, never a followed link.
                    self.assertIn("does not exist", r.stderr)
                    continue
                made += 1
                with zipfile.ZipFile(archive) as z:
                    for info in z.infolist():
                        data = z.read(info)
                        self.assertNotIn(SECRET, data, (attempt, info.filename))
                        # Only ever stored as a link entry, its target as text.
                        if info.filename in ("sub", "shadow") and data != b"ordinary\n":
                            self.assertEqual(info.external_attr >> 28, 0o12, info.filename)
                os.unlink(archive)
            self.assertGreater(made, 10)
        finally:
            stop.set()
            for t in swappers:
                t.join()

    def test_special_files_are_named_and_do_not_fail_the_run(self):
        os.mkfifo(os.path.join(self.src, "pipe"))
        r = run("run-zip", self.src, "--dest", self.root, "--recursive", "--yes",
                cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("not a regular file, left out : " + os.path.join(self.src, "pipe"),
                      userlog(self.root))

    def test_a_file_that_changes_while_it_is_read_fails_the_run(self):
        growing = os.path.join(self.src, "growing.bin")
        with open(growing, "wb") as f:
            f.write(os.urandom(32 * 1024 * 1024))
        stop = threading.Event()

        def grow():
            with open(growing, "ab") as f:
                while not stop.is_set():
                    f.write(b"more")
                    f.flush()
                    time.sleep(0.001)

        writer = threading.Thread(target=grow)
        writer.start()
        try:
            archive = os.path.join(self.root, "changed.zip")
            r = run("zip", self.src, archive, "--recursive")
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("file changed while it was archived : " + growing, r.stderr)
            with zipfile.ZipFile(archive) as z:
                self.assertIsNone(z.testzip())  # a consistent entry all the same
                self.assertIn("growing.bin", z.namelist())

            r = run("run-zip", self.src, "--dest", self.root, "--recursive", "--yes",
                    cwd=self.root)
            self.assertEqual(r.returncode, 4, r.stdout + r.stderr)
            self.assertIn("file changed while it was archived : " + growing, userlog(self.root))
        finally:
            stop.set()
            writer.join()

    def test_a_killed_zip_leaves_nothing_that_a_later_zip_takes(self):
        # Text that deflates, so that the zip is still at work when it is killed.
        with open(os.path.join(self.src, "large.bin"), "wb") as f:
            f.write(os.urandom(96 * 1024 * 1024).hex().encode())
        # The archive is written into the folder it archives, the worst place for leftovers.
        p = subprocess.Popen([CLI, "zip", self.src, os.path.join(self.src, "self.zip"),
                              "--recursive", "--jobs", "1"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not writing(p.pid, self.src):
            self.assertIsNone(p.poll(), "ended before the archive was started")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.005)
        time.sleep(0.05)
        p.send_signal(signal.SIGKILL)
        p.wait(timeout=60)
        self.assertEqual(sorted(os.listdir(self.src)), ["a.txt", "large.bin", "sub"])

        # Where the file system cannot keep them unnamed, leftovers have a hidden name of
        # the program's own, which a later walk names and leaves out.
        leftover = os.path.join(self.src, ".self.zip.AbCd1234.morvalen-tmp")
        with open(leftover, "wb") as f:
            f.write(b"half an archive")
        r = run("run-zip", self.src, "--dest", self.root, "--recursive", "--yes",
                cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("leftover of an interrupted run, left out : " + leftover,
                      userlog(self.root))
        archives = [n for n in os.listdir(self.root) if n.endswith(".zip")]
        self.assertEqual(len(archives), 1)
        with zipfile.ZipFile(os.path.join(self.root, archives[0])) as z:
            self.assertEqual(sorted(z.namelist()), ["a.txt", "large.bin", "sub/b.txt"])


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main()

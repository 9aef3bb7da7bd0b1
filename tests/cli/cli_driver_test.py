#!/usr/bin/env python3
"""The driver's zip, unzip and list commands as a script would use them: exit codes,
summary line, messages, and what they leave on disk."""
import filecmp
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time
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


def writing(pid, folder):
    """Whether the process holds a temporary file of folder open: unnamed ("#inode
    (deleted)" to the system) or under the program's hidden name."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith(folder + "/#") or target.endswith(".morvalen-tmp"):
                return True
    except OSError:
        return False
    return False


class DriverTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="morvalen-cli-")
        self.root = self.tmp.name
        self.src = os.path.join(self.root, "src")
        os.makedirs(os.path.join(self.src, "sub"))
        with open(os.path.join(self.src, "a.txt"), "w") as f:
            f.write("alpha\n" * 100)
        os.chmod(os.path.join(self.src, "a.txt"), 0o644)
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
        # Made on Unix: host 3 and the file's mode (0100644) as the attributes.
        self.assertRegex(r.stdout, r"\d+ \*1\* a\.txt \*2\* 600 \*3\* \d+ \*4\* \d+ \*5\* 3 \*6\* 33188 ")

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
             "--threshold takes"),
            (("zip", self.src, os.path.join(self.root, "t.zip"), "--jobs", "0"), "--jobs takes"),
            (("zip", self.src, os.path.join(self.root, "t.zip"), "--jobs", "two"), "--jobs takes"),
            (("zip", self.src, os.path.join(self.root, "t.zip"), "--jobs", "257"), "--jobs takes"),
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

    def test_job_count_does_not_change_the_archive(self):
        for i in range(30):
            with open(os.path.join(self.src, "sub", f"f{i}.txt"), "wb") as f:
                f.write((b"line %d\n" % i) * (i * 40) if i % 3 else os.urandom(i * 50))
        archives = []
        for jobs in ([], ["--jobs", "1"], ["--jobs", "2"], ["--jobs", "5"]):
            archive = os.path.join(self.root, f"j{len(archives)}.zip")
            r = run("zip", self.src, archive, "--recursive", *jobs)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(archive, "rb") as f:
                archives.append(f.read())
        for k, data in enumerate(archives[1:], 1):
            self.assertTrue(data == archives[0], f"archive {k} differs")
        for jobs in ([], ["--jobs", "1"], ["--jobs", "2"], ["--jobs", "5"]):
            out = os.path.join(self.root, f"out{len(jobs) and jobs[1]}")
            r = run("unzip", os.path.join(self.root, "j2.zip"), out, *jobs)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(same_tree(self.src, out), jobs)
        r = run("unzip", os.path.join(self.root, "j2.zip"), out, "--jobs", "0")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--jobs takes", r.stderr)

    def test_archive_that_cannot_be_created_leaves_nothing(self):
        blocker = os.path.join(self.root, "file")
        open(blocker, "w").close()
        r = run("zip", self.src, os.path.join(blocker, "out.zip"), "--recursive")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("zip failed", r.stderr)
        self.assertEqual(sorted(os.listdir(self.root)), ["file", "src"])

    def leftovers(self, folder):
        return [n for n in os.listdir(folder) if n.endswith((".part", ".tmp", ".zip"))]

    def test_two_zips_to_one_name_give_one_whole_archive_and_one_refusal(self):
        trees = []
        for t in ("one", "two"):
            tree = os.path.join(self.root, t)
            os.makedirs(tree)
            for i in range(4):
                with open(os.path.join(tree, f"{t}{i}.bin"), "wb") as f:
                    f.write(os.urandom(400_000))
            trees.append(tree)
        out = os.path.join(self.root, "out")
        os.makedirs(out)
        archive = os.path.join(out, "same.zip")
        for attempt in range(20):
            procs = [subprocess.Popen([CLI, "zip", tree, archive], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True) for tree in trees]
            results = [(p.wait(timeout=120), p.stderr.read()) for p in procs]
            for p in procs:
                p.stdout.close(), p.stderr.close()
            codes = sorted(code for code, _ in results)
            self.assertEqual(codes[0], 0, (attempt, results))
            self.assertNotEqual(codes[1], 0, (attempt, results))
            refusal = next(err for code, err in results if code != 0)
            self.assertRegex(refusal, "already exists|File exists", attempt)
            with zipfile.ZipFile(archive) as z:
                self.assertIsNone(z.testzip())
                names = sorted(z.namelist())
            winner = next(t for t in trees if sorted(os.listdir(t)) == names)
            for name in names:
                with zipfile.ZipFile(archive) as z, open(os.path.join(winner, name), "rb") as f:
                    self.assertEqual(z.read(name), f.read())
            self.assertEqual(os.listdir(out), ["same.zip"], attempt)
            os.unlink(archive)

    def test_stop_signals_leave_no_archive_and_no_temporary_file(self):
        with open(os.path.join(self.src, "sub", "large.bin"), "wb") as f:
            f.write(os.urandom(48 * 1024 * 1024))
        cases = [
            (["zip", self.src, "{out}/a.zip", "--recursive"], signal.SIGTERM, 143),
            (["zip", self.src, "{out}/a.zip", "--recursive"], signal.SIGINT, 130),
            (["run-zip", self.src, "--dest", "{out}", "--recursive", "--yes"], signal.SIGTERM,
             143),
            (["run-zip", self.src, "--dest", "{out}", "--recursive", "--yes", "--threads"],
             signal.SIGINT, 130),
        ]
        for args, sig, code in cases:
            with self.subTest(args=args[0:1] + args[-1:], sig=sig):
                out = tempfile.mkdtemp(dir=self.root)
                p = subprocess.Popen([CLI, *[a.format(out=out) for a in args]], cwd=self.root,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                while not writing(p.pid, out):  # the archive is being written
                    self.assertIsNone(p.poll(), "ended before the archive was started")
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.01)
                p.send_signal(sig)
                _, err = p.communicate(timeout=60)
                self.assertEqual(p.returncode, code, err)
                self.assertEqual(self.leftovers(out), [])
                self.assertEqual(self.leftovers(self.src), [])

    def test_file_size_limit_is_a_handled_failure(self):
        with open(os.path.join(self.src, "sub", "large.bin"), "wb") as f:
            f.write(os.urandom(3 * 1024 * 1024))
        out = os.path.join(self.root, "out")
        os.makedirs(out)

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1024 * 1024, 1024 * 1024))

        r = subprocess.run([CLI, "zip", self.src, os.path.join(out, "a.zip"), "--recursive"],
                           capture_output=True, text=True, timeout=120, preexec_fn=limit)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("zip failed", r.stderr)
        self.assertIn("File too large", r.stderr)
        self.assertEqual(os.listdir(out), [])

    def test_byte_totals_never_wrap_to_a_negative_number(self):
        # Two empty entries whose central headers declare 2^63 - 1 bytes each (zip64).
        import struct
        local, central = b"", b""
        for name in (b"a", b"b"):
            offset = len(local)
            local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x21, 0, 0, 0,
                                 len(name), 0) + name
            extra = struct.pack("<HHQ", 1, 8, 2**63 - 1)
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x21, 0,
                                   0, 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0,
                                   offset) + name + extra
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(central), len(local), 0)
        archive = os.path.join(self.root, "huge.zip")
        with open(archive, "wb") as f:
            f.write(local + central + end)
        r = run("list", archive)
        m = SUMMARY.search(r.stdout)
        self.assertIsNotNone(m, r.stdout + r.stderr)
        self.assertEqual(int(m.group(2)), 2**63 - 1)  # saturated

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

    def patched(self, name, entries, patch):
        """An archive of (name, data) entries stored as they are, then patched: patch
        gets the bytes and the offsets of each entry's local and central header."""
        path = os.path.join(self.root, name)
        with zipfile.ZipFile(path, "w") as z:
            for entry, data in entries:
                z.writestr(entry, data)
        with open(path, "rb") as f:
            data = bytearray(f.read())
        central = [m.start() for m in re.finditer(b"PK\x01\x02", data)]
        local = [int.from_bytes(data[c + 42:c + 46], "little") for c in central]
        patch(data, local, central)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_exit_codes_and_summaries_say_what_happened(self):
        def encrypt(data, local, central):  # bit 0 of the flags, in both headers
            for at in local:
                data[at + 6] |= 1
            for at in central:
                data[at + 8] |= 1

        def unknown_method(data, local, central):  # the second entry's method: 99
            data[local[1] + 8] = 99
            data[central[1] + 10] = 99

        def overlap(data, local, central):  # the second entry's data is the first's
            data[central[1] + 42:central[1] + 46] = local[0].to_bytes(4, "little")
            data[central[1] + 28:central[1] + 30] = data[central[0] + 28:central[0] + 30]
            name_length = int.from_bytes(data[central[0] + 28:central[0] + 30], "little")
            data[central[1] + 46:central[1] + 46 + name_length] = \
                data[central[0] + 46:central[0] + 46 + name_length]

        two = [("d/", b""), ("d/one.txt", b"x" * 100), ("two.txt", b"y" * 50)]
        archives = {
            "good": self.patched("good.zip", two, lambda *_: None),
            "encrypted": self.patched("encrypted.zip", two[1:], encrypt),
            "method": self.patched("method.zip", two[1:], unknown_method),
            "overlap": self.patched("overlap.zip", [("a.txt", b"a" * 80), ("b.txt", b"b" * 80)],
                                    overlap),
        }
        with open(os.path.join(self.root, "damaged.zip"), "wb") as f:
            f.write(b"PK\x03\x04 and nothing of an archive")
        archives["damaged"] = os.path.join(self.root, "damaged.zip")
        afile = os.path.join(self.root, "afile")
        with open(afile, "w") as f:
            f.write("not a folder")
        # (arguments, exit code, summary (files, bytes) or None, text on standard error)
        cases = [
            (("unzip", archives["good"], "{out}"), 0, (2, 150), ""),  # "d/" is no file
            (("unzip", archives["method"], "{out}"), 1, (1, 100), "unable to extract"),
            (("unzip", archives["encrypted"], "{out}"), 1, None, "no file was extracted"),
            (("unzip", archives["damaged"], "{out}"), 1, None, "unzip failed"),
            (("unzip", archives["overlap"], "{out}"), 1, None, "unzip failed"),
            (("unzip", os.path.join(self.root, "missing.zip"), "{out}"), 2, None, "not found"),
            (("zip", self.src, os.path.join(afile, "x.zip")), 1, None,
             'Unable to create file "%s": Not a directory' % os.path.join(afile, "x.zip")),
            (("run-zip", self.src, "--listing", "--threads"), 2, None,
             "--listing cannot be combined with --threads"),
        ]
        for args, code, summary, message in cases:
            with self.subTest(args=args):
                out = tempfile.mkdtemp(dir=self.root)
                r = run(*[a.format(out=out) for a in args], cwd=self.root)
                self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                self.assertIn(message, r.stderr)
                m = SUMMARY.search(r.stdout)
                if summary is None:
                    self.assertIsNone(m, r.stdout)
                else:
                    self.assertIsNotNone(m, r.stdout + r.stderr)
                    self.assertEqual((int(m.group(1)), int(m.group(2))), summary)
                    written = sum(len(files) for _, _, files in os.walk(out))
                    self.assertEqual(written, summary[0])
        self.assertFalse(any(n.endswith(".zip") for n in os.listdir(self.src)))

    def test_logs_stay_in_the_working_directory_unless_a_log_folder_is_given(self):
        work = os.path.join(self.root, "work")
        logs = os.path.join(self.root, "logs")
        os.makedirs(work)
        os.makedirs(logs)
        dest = os.path.join(self.root, "dest")
        os.makedirs(dest)
        r = run("run-zip", self.src, "--dest", dest, "--yes", "--log-dir", logs, cwd=work)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(logs, "morvalenlog.txt"), encoding="latin-1") as f:
            self.assertIn("ZIP", f.read())
        self.assertEqual(os.listdir(work), [])

        r = run("list-folder", self.src, cwd=work)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(os.listdir(work), ["morvalenlog.txt"])

        for args, message in [(("--log-dir",), "--log-dir takes an existing folder"),
                              (("--log-dir", os.path.join(self.root, "none")),
                               "--log-dir takes an existing folder")]:
            with self.subTest(args=args):
                r = run("list-folder", self.src, *args, cwd=work)
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr)

    def test_name_encoding_on_list_unzip_and_run_unzip(self):
        archive = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus",
                               "archives", "cp932_names.zip")
        r = run("list", archive, "--name-encoding", "CP932")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(" \u8868.txt ", r.stdout)
        for command in (["unzip"], ["run-unzip", "--yes"]):
            with self.subTest(command=command[0]):
                out = os.path.join(self.root, command[0])
                os.makedirs(out)
                r = run(*command, archive, out, "--name-encoding", "CP932", cwd=self.root)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                found = {os.path.relpath(os.path.join(d, f), out)
                         for d, _, files in os.walk(out) for f in files}
                self.assertIn("\u8868.txt", found)
                r = run(*command, archive, out, "--name-encoding", "NO-SUCH-PAGE", cwd=self.root)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)

    def test_questions_speak_the_chosen_or_the_locales_language(self):
        questions = {
            "fr": "Veuillez confirmer que le traitement sera non récursif",
            "en": "Confirm the non-recursive operation",
            "de": "Bestätigen Sie den nicht rekursiven Vorgang",
        }
        cases = [
            ({"LANG": "C.UTF-8"}, [], "fr"),
            ({"LANG": "de_DE.UTF-8"}, [], "de"),
            ({"LANG": "it_IT.UTF-8"}, [], "fr"),
            ({"LANG": "de_DE.UTF-8"}, ["--language", "en"], "en"),
            ({"LANG": "C.UTF-8"}, ["--language", "de"], "de"),
        ]
        for environment, option, language in cases:
            env = {k: v for k, v in os.environ.items()
                   if k not in ("LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE")}
            env.update(environment)
            r = subprocess.run([CLI, *option, "run-zip", self.src], cwd=self.root, env=env,
                               capture_output=True, text=True, timeout=120)
            with self.subTest(environment=environment, option=option):
                self.assertEqual(r.returncode, 3, r.stdout + r.stderr)
                self.assertIn(questions[language], r.stdout)
        for bad in (["--language", "es"], ["--language"]):
            r = run(*bad, "run-zip", self.src, cwd=self.root)
            self.assertEqual(r.returncode, 2)
            self.assertIn("--language takes fr, en or de", r.stderr)

    def test_command_line_mistakes_get_the_same_answer_from_every_command(self):
        names = {
            "zip": ["src", "out.zip"], "unzip": ["a.zip", "out"], "list": ["a.zip"],
            "run-zip": ["src"], "run-unzip": ["a.zip", "out"], "list-archive": ["a.zip"],
            "list-folder": ["src"], "add": ["a.zip", "src"], "extract": ["a.zip", "out", "n"],
            "test": ["a.zip"],
        }
        takes = {
            "--jobs": ("zip", "unzip", "run-zip", "add", "extract", "test"),
            "--level": ("zip", "run-zip", "add"),
            "--name-encoding": ("unzip", "list", "run-unzip"),
            "--password-file": ("zip", "unzip", "list", "run-zip", "run-unzip", "extract",
                                "test"),
        }
        jobs = "--jobs takes a whole number from 1 to 256"
        mistakes = [
            (["--bogus"], None, "unknown option --bogus"),
            (["--jobs=2"], None, "unknown option --jobs=2"),
            (["--language", "es"], None, '--language takes fr, en or de, not "es"'),
            (["--log-dir", "nowhere"], None, '--log-dir takes an existing folder, not "nowhere"'),
            (["--language"], None, "--language takes fr, en or de"),
            (["--jobs", "2", "--jobs", "3"], "--jobs", "--jobs given twice"),
            (["--jobs", "0"], "--jobs", jobs + ', not "0"'),
            (["--jobs", "2x"], "--jobs", jobs + ', not "2x"'),
            (["--jobs"], "--jobs", jobs),
            (["--level", "10"], "--level", '--level takes a whole number from 0 to 9, not "10"'),
            (["--name-encoding", "NO-PAGE"], "--name-encoding",
             '--name-encoding takes an iconv name (CP437, CP850, CP866, CP932, ...), not '
             '"NO-PAGE"'),
            (["--password-file", "p", "--password-file", "p"], "--password-file",
             "--password-file given twice"),
        ]
        work = os.path.join(self.root, "work")
        os.makedirs(work)
        for command, positional in names.items():
            for extra, option, answer in mistakes:
                if option is not None and command not in takes[option]:
                    extra, answer = extra[:1] + ["x"], f"{option} is not an option of {command}"
                orders = [[command, *positional, *extra]]
                if extra[-1] not in ("--jobs", "--language"):  # else it would take a name
                    orders.append([command, *extra, *positional])
                for args in orders:
                    with self.subTest(args=args):
                        r = run(*args, cwd=work)
                        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                        self.assertEqual(r.stderr.splitlines()[0], answer)
                        self.assertIn("usage:\n  morvalen-cli " + command + " ", r.stderr)
                        self.assertEqual(r.stdout, "")
            with self.subTest(command=command, names="missing"):
                r = run(command, *positional[:-1], cwd=work)
                self.assertEqual(r.returncode, 2)
                self.assertRegex(r.stderr.splitlines()[0],
                                 "^" + re.escape(command) + " takes [A-Z. ]+, %d given$"
                                 % (len(positional) - 1))
        self.assertEqual(os.listdir(work), [])
        for args, answer in [([], "no command given"), (["--jobs", "2"], "unknown command --jobs"),
                             (["frobnicate"], "unknown command frobnicate")]:
            r = run(*args, cwd=work)
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stderr.splitlines()[0], answer)
            self.assertIn("morvalen-cli --help", r.stderr)
        for args, answer in [(["zip", "src", "out.zip", "--password-file", "p"],
                              "--password-file goes with --encrypt"),
                             (["run-zip", "src", "--listing", "--threads"],
                              "--listing cannot be combined with --threads")]:
            r = run(*args, cwd=work)
            self.assertEqual((r.returncode, r.stderr.splitlines()[0]), (2, answer))

    def test_help(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("morvalen-cli zip FOLDER ARCHIVE", r.stdout)
        self.assertIn("--jobs N", r.stdout)
        self.assertIn("130 interrupted by\nSIGINT, 143 stopped by SIGTERM", r.stdout)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

"""Password-protected archives: those of the peers (tests/corpus/encrypted) opened by
Morvalen as 7-Zip opens them, wrong and missing passwords and altered data refused
per entry with nothing left under the entry's name, and Morvalen's own AES archives
opened by 7-Zip and bsdtar with the password, refused without it, listed by unzip.

usage: interop_encrypted_test.py MORVALEN_CLI [unittest arguments]
"""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ENCRYPTED = os.path.join(HERE, '..', 'corpus', 'encrypted')
PASSWORD_FILE = os.path.join(ENCRYPTED, 'password.txt')
PASSWORD = 'corpus pass 42'
CLI = None
ENV = dict(os.environ, TZ='UTC', LC_ALL='C.UTF-8')


def run(args, cwd=None):
    # Standard input is never a terminal here: nothing is asked.
    return subprocess.run(args, cwd=cwd, env=ENV, capture_output=True, text=True,
                          errors='replace', stdin=subprocess.DEVNULL)


def files_of(root):
    """relative path -> SHA-256 of every regular file under root."""
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, 'rb') as f:
                found[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return found


def file_entries(archive):
    with zipfile.ZipFile(archive) as z:
        return [i.filename for i in z.infolist() if not i.is_dir()]


def data_span(archive, name):
    """Where an entry's stored data (header, payload and tag of its cipher) lies."""
    with open(archive, 'rb') as f:
        data = f.read()
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(name)
    namelength, extralength = struct.unpack_from('<HH', data, info.header_offset + 26)
    start = info.header_offset + 30 + namelength + extralength
    return start, info.compress_size


def morvalen_unzip(archive, out, password_file=PASSWORD_FILE, jobs=None):
    args = [CLI, 'unzip', archive, out]
    if password_file:
        args += ['--password-file', password_file]
    if jobs:
        args += ['--jobs', str(jobs)]
    return run(args)


class Workdir(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def password_file(self, text):
        path = self.path('password-%d.txt' % len(os.listdir(self.work)))
        with open(path, 'w') as f:
            f.write(text + '\n')
        return path


class PeerArchives(Workdir):
    def test_each_opens_as_7zip_opens_it(self):
        archives = sorted(f for f in os.listdir(ENCRYPTED) if f.endswith('.zip'))
        self.assertGreaterEqual(len(archives), 9)
        for name in archives:
            with self.subTest(name):
                archive = os.path.join(ENCRYPTED, name)
                ours, theirs = self.path(name, 'ours'), self.path(name, '7zz')
                r = morvalen_unzip(archive, ours)
                self.assertEqual(r.returncode, 0, r.stderr)
                t = run(['7zz', 'x', '-bso0', '-bsp0', '-y', '-p' + PASSWORD, '-o' + theirs,
                         archive])
                self.assertEqual(t.returncode, 0, t.stderr)
                self.assertTrue(files_of(theirs))
                self.assertEqual(files_of(ours), files_of(theirs))

    def test_wrong_or_missing_password_names_each_entry_and_writes_nothing(self):
        wrong = self.password_file('not the password')
        cases = [(wrong, 'wrong password'), (None, 'skipped (no password)')]
        for name in sorted(f for f in os.listdir(ENCRYPTED) if f.endswith('.zip')):
            archive = os.path.join(ENCRYPTED, name)
            for password_file, text in cases:
                with self.subTest(name, given=text):
                    out = self.path(name + text)
                    r = morvalen_unzip(archive, out, password_file)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    for entry in file_entries(archive):
                        self.assertIn('%s : %s' % (text, entry), r.stderr)
                    self.assertEqual(files_of(out), {})

    def test_list_needs_no_password(self):
        archive = os.path.join(ENCRYPTED, '7zip_aes256.zip')
        r = run([CLI, 'list', archive, '--password-file', PASSWORD_FILE])
        self.assertEqual(r.returncode, 0, r.stderr)
        for entry in file_entries(archive):
            self.assertIn(entry, r.stdout)


class AlteredData(Workdir):
    """One byte changed or the data cut short: the entry is refused before a file is
    made for it, and the other entries still come out."""

    def altered(self, source, entry, change):
        with open(source, 'rb') as f:
            data = bytearray(f.read())
        start, size = data_span(source, entry)
        with zipfile.ZipFile(source) as z:
            local = z.getinfo(entry).header_offset
        change(data, start, size, local)
        path = self.path('altered-%d.zip' % len(os.listdir(self.work)))
        with open(path, 'wb') as f:
            f.write(data)
        return path

    @staticmethod
    def flip(offset):
        def change(data, start, size, local):
            data[start + offset(size)] ^= 0x01
        return change

    @staticmethod
    def shorten(data, start, size, local):
        # The stored size one byte short in both headers: the tag is read one byte
        # early.
        struct.pack_into('<I', data, local + 18, size - 1)
        at = data.find(b'PK\x01\x02')
        while at >= 0:
            if struct.unpack_from('<I', data, at + 42)[0] == local:
                struct.pack_into('<I', data, at + 20, size - 1)
            at = data.find(b'PK\x01\x02', at + 4)

    def test_aes_data_that_does_not_authenticate_leaves_no_file(self):
        ours = self.path('ours.zip')
        tree = self.path('tree')
        os.makedirs(tree)
        for name, content in (('a.txt', b'alpha ' * 3000), ('b.txt', b'beta ' * 10)):
            with open(os.path.join(tree, name), 'wb') as f:
                f.write(content)
        r = run([CLI, 'zip', tree, ours, '--encrypt', '--password-file', PASSWORD_FILE])
        self.assertEqual(r.returncode, 0, r.stderr)
        peer = os.path.join(ENCRYPTED, '7zip_aes256.zip')
        # (archive, altered entry, change, message); salt 16 bytes, verifier 2, tag 10.
        cases = [
            (ours, 'a.txt', self.flip(lambda size: 18 + (size - 28) // 2),
             'authentication failed'),
            (ours, 'a.txt', self.flip(lambda size: 18), 'authentication failed'),
            (ours, 'a.txt', self.flip(lambda size: size - 1), 'authentication failed'),
            (ours, 'a.txt', self.flip(lambda size: 3), 'wrong password'),
            (ours, 'a.txt', self.flip(lambda size: 16), 'wrong password'),
            (ours, 'a.txt', self.shorten, 'authentication failed'),
            (peer, 'notes.txt', self.flip(lambda size: size // 2), 'authentication failed'),
        ]
        for source, entry, change, message in cases:
            with self.subTest(os.path.basename(source), message=message):
                archive = self.altered(source, entry, change)
                out = self.path('out-' + os.path.basename(archive))
                r = morvalen_unzip(archive, out)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn('%s : %s' % (message, entry), r.stderr)
                extracted = files_of(out)
                self.assertNotIn(entry, extracted)
                self.assertEqual(len(extracted), len(file_entries(source)) - 1)

    def test_traditional_data_altered_fails_its_entry(self):
        source = os.path.join(ENCRYPTED, '7zip_zipcrypto.zip')
        archive = self.altered(source, 'notes.txt', self.flip(lambda size: 12 + (size - 12) // 2))
        r = morvalen_unzip(archive, self.path('out'))
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn('notes.txt', r.stderr)


class OurArchivesWithPeers(Workdir):
    def make_tree(self):
        tree = self.path('tree')
        os.makedirs(os.path.join(tree, 'sub', 'empty'))
        contents = {
            'text.txt': b''.join(b'line %d of some text\n' % i for i in range(40000)),
            'random.bin': os.urandom(300000),  # stored: it does not compress
            'small.txt': b'hi\n',
            'empty.txt': b'',
            'sub/deep.txt': b'deep\n' * 100,
        }
        for name, content in contents.items():
            with open(os.path.join(tree, name), 'wb') as f:
                f.write(content)
        return tree

    def check_peers(self, archive, tree):
        names = file_entries(archive)
        with zipfile.ZipFile(archive) as z:
            for info in z.infolist():
                if info.is_dir():
                    continue
                self.assertEqual(info.compress_type, 99, info.filename)
                self.assertTrue(info.flag_bits & 1, info.filename)
        # A fresh salt per entry.
        with open(archive, 'rb') as f:
            data = f.read()
        salts = {data[s:s + 16] for s, _ in (data_span(archive, n) for n in names)}
        self.assertEqual(len(salts), len(names))

        for tool, good, bad in (
                ('7zz', ['7zz', 'x', '-bso0', '-bsp0', '-y', '-p' + PASSWORD, archive],
                 ['7zz', 'x', '-bso0', '-bsp0', '-y', '-pwrong', archive]),
                ('bsdtar', ['bsdtar', '-xf', archive, '--passphrase', PASSWORD],
                 ['bsdtar', '-xf', archive, '--passphrase', 'wrong'])):
            with self.subTest(tool):
                out = tempfile.mkdtemp(dir=self.work)
                r = subprocess.run(good, cwd=out, capture_output=True, text=True,
                                   stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(files_of(out), files_of(tree))
                refused = tempfile.mkdtemp(dir=self.work)
                r = subprocess.run(bad, cwd=refused, capture_output=True, text=True,
                                   stdin=subprocess.DEVNULL)
                self.assertNotEqual(r.returncode, 0)
                self.assertNotEqual(files_of(refused), files_of(tree))
        # Info-ZIP's unzip cannot decrypt AES, but lists the entries.
        r = run(['unzip', '-l', archive])
        self.assertEqual(r.returncode, 0, r.stderr)
        for name in names:
            self.assertIn(name, r.stdout)
        out = self.path('again-' + os.path.basename(archive))
        r = morvalen_unzip(archive, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(files_of(out), files_of(tree))

    def test_zip_command_any_jobs(self):
        tree = self.make_tree()
        for jobs, threshold in ((1, 'byt2p18'), (4, 'byt2p18'), (2, 'byt2p32')):
            with self.subTest(jobs=jobs, threshold=threshold):
                archive = self.path('jobs%d-%s.zip' % (jobs, threshold))
                r = run([CLI, 'zip', tree, archive, '--recursive', '--encrypt', '--password-file',
                         PASSWORD_FILE, '--jobs', str(jobs), '--threshold', threshold])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.check_peers(archive, tree)

    def test_both_execution_modes_and_no_password_in_the_logs(self):
        tree = self.make_tree()
        logs = self.path('logs')
        os.makedirs(logs)
        for threads in (False, True):
            with self.subTest(threads=threads):
                dest = tempfile.mkdtemp(dir=self.work)
                args = [CLI, 'run-zip', tree, '--dest', dest, '--recursive', '--yes', '--encrypt',
                        '--password-file', PASSWORD_FILE] + (['--threads'] if threads else [])
                r = run(args, cwd=logs)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                archive = os.path.join(dest, next(f for f in os.listdir(dest)
                                                  if f.endswith('.zip')))
                self.check_peers(archive, tree)
                self.assertNotIn(PASSWORD, r.stdout + r.stderr)

                out = tempfile.mkdtemp(dir=self.work)
                args = [CLI, 'run-unzip', archive, out, '--yes', '--password-file',
                        PASSWORD_FILE] + (['--threads'] if threads else [])
                r = run(args, cwd=logs)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(files_of(out), files_of(tree))

                wrong = tempfile.mkdtemp(dir=self.work)
                args = [CLI, 'run-unzip', archive, wrong, '--yes', '--password-file',
                        self.password_file('nope')] + (['--threads'] if threads else [])
                r = run(args, cwd=logs)
                self.assertEqual(files_of(wrong), {})
        with open(os.path.join(logs, 'morvalenlog.txt'), encoding='utf-8',
                  errors='replace') as f:
            userlog = f.read()
        self.assertIn('wrong password : text.txt', userlog)
        for name in os.listdir(logs):
            with open(os.path.join(logs, name), 'rb') as f:
                self.assertNotIn(PASSWORD.encode(), f.read(), name)

    def test_no_password_to_be_had_makes_no_archive(self):
        tree = self.make_tree()
        archive = self.path('none.zip')
        r = run([CLI, 'zip', tree, archive, '--encrypt'])
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertFalse(os.path.exists(archive))
        empty = self.password_file('')
        r = run([CLI, 'zip', tree, archive, '--encrypt', '--password-file', empty])
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertFalse(os.path.exists(archive))


if __name__ == '__main__':
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main()

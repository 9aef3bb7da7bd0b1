"""Archives written by other tools (tests/corpus/archives), extracted by Morvalen and
by a reference reader (Info-ZIP unzip, or 7-Zip where unzip lacks the method): the
two trees must agree in names, kinds, contents, link targets, permission bits and
modification times. The archives were made under TZ=Asia/Tokyo; everything here is
read under TZ=UTC, so a time taken from the wrong field shows as a shift of hours.

usage: interop_corpus_test.py MORVALEN_CLI [unittest arguments]
"""

import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile
from typing import NamedTuple

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, '..', 'corpus', 'archives')
HOSTILE = os.path.join(HERE, '..', 'corpus', 'hostile')
CLI = None
READ_ENV = dict(os.environ, TZ='UTC', LC_ALL='C.UTF-8')

# Methods Morvalen refuses on purpose, and the user-log text that must name them.
REFUSED = {98: 'compression method 98 (PPMd) is not supported'}


def run(args, env=READ_ENV, cwd=None):
    return subprocess.run(args, env=env, cwd=cwd, capture_output=True, text=True,
                          errors='replace')


def snapshot(root):
    """relative path -> what a user would check of it (lstat: links not followed)."""
    tree = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                item = {'kind': 'link', 'target': os.readlink(path)}
            elif stat.S_ISDIR(st.st_mode):
                item = {'kind': 'folder'}
            else:
                with open(path, 'rb') as f:
                    item = {'kind': 'file', 'sha': hashlib.sha256(f.read()).hexdigest()}
            item['mode'] = stat.S_IMODE(st.st_mode)
            item['mtime'] = st.st_mtime
            tree[rel] = item
    return tree


def entries_of(archive):
    """Central directory names and methods, as Python's zipfile reads them (nothing
    for the damaged archives it cannot read)."""
    try:
        with zipfile.ZipFile(archive) as z:
            return {i.filename: i.compress_type for i in z.infolist()}
    except zipfile.BadZipFile:
        return {}


def unzip(archive, out):
    return run(['unzip', '-q', archive, '-d', out])


def sevenzip(archive, out):
    return run(['7zz', 'x', '-snl', '-bso0', '-bsp0', '-y', '-o' + out, archive])


def morvalen_unzip(archive, out, env=READ_ENV, options=()):
    return run([CLI, 'unzip', archive, out, *options], env=env)


class TreeComparison:
    def assert_same_tree(self, expected, actual, timed_folders, what=''):
        """Files' times must agree, folders' only where listed: a folder made because
        files lie in it has no stored time, it gets the time of the run."""
        self.assertEqual(sorted(expected), sorted(actual), what + ': names differ')
        for rel, want in expected.items():
            got = actual[rel]
            self.assertEqual(want['kind'], got['kind'], f'{what}: kind of {rel}')
            if want['kind'] == 'file':
                self.assertEqual(want['sha'], got['sha'], f'{what}: contents of {rel}')
            if want['kind'] == 'link':
                self.assertEqual(want['target'], got['target'], f'{what}: target of {rel}')
                continue
            self.assertEqual(oct(want['mode']), oct(got['mode']), f'{what}: mode of {rel}')
            if want['kind'] == 'file' or rel in timed_folders:
                self.assertLessEqual(abs(want['mtime'] - got['mtime']), 2,
                                     f'{what}: time of {rel} ({want["mtime"]} vs {got["mtime"]})')


class Case(NamedTuple):
    archive: str
    reference: str = 'unzip'  # or '7zz', for the methods unzip lacks
    status: object = 0  # Morvalen's exit status: 0, 'failed' (not 0) or None (unchecked)
    logged: tuple = ()  # texts Morvalen's log must hold
    latin1_names: bool = False  # the reference writes ISO-8859-1 names


CASES = [
    Case('infozip_links.zip'),
    Case('infozip_modes.zip'),
    # 7-Zip keeps the true times in the NTFS field, which unzip on Linux ignores (it
    # reads the DOS time, written in the maker's zone): 7-Zip is the reference there.
    Case('7zip_links.zip', '7zz'),
    Case('7zip_bzip2.zip', '7zz'),
    Case('7zip_deflate64.zip', '7zz'),
    Case('bsdtar.zip'),
    Case('python_bzip2.zip'),
    Case('python_lzma.zip', '7zz'),
    Case('python_streamed.zip'),
    # unzip turns code page 437 names into ISO-8859-1 bytes.
    Case('python_cp437.zip', latin1_names=True),
    Case('sfx_adjusted.zip'),
    Case('sfx_unadjusted.zip'),
    Case('unicode_path.zip'),
    # unzip leaves a folder whose entry follows its files at the time of extraction.
    Case('folder_no_attr.zip', '7zz'),
    # The mismatch is noted (naming the local header's name), the central name used.
    Case('name_mismatch.zip', status=None, logged=('hidden.txt',)),
    Case('xz.zip', '7zz'),
    Case('zstd.zip', '7zz'),
    Case('7zip_deflate64_far.zip', '7zz'),
    # Parts beside the .zip; unzip does not read split sets.
    Case('infozip_split.zip', '7zz'),
    # Unix host, no UTF-8 flag: the bytes as they were, as every peer keeps them.
    Case('infozip_latin1.zip'),
    Case('cp437_names.zip', latin1_names=True),
    Case('times_2038.zip'),
    Case('comment_past_end.zip', logged=('archive mended : the archive comment',)),
    # unzip drops the control characters of that name.
    Case('locator_in_name.zip', '7zz', logged=('archive mended : ',)),
    Case('offsets_too_far.zip', '7zz', logged=('archive mended : the central directory',)),
    Case('zip64_needed_values.zip'),
    Case('stored_descriptor.zip'),
]


class CorpusExtraction(unittest.TestCase, TreeComparison):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='morvalen-corpus-')
        self.addCleanup(shutil.rmtree, self.work, True)
        os.umask(0o022)

    def test_every_corpus_archive_is_covered(self):
        listed = {c.archive for c in CASES} | {'empty.zip', 'cp932_names.zip'}
        self.assertEqual(listed, {f for f in os.listdir(CORPUS) if f.endswith('.zip')})

    def test_extraction_agrees_with_the_reference_reader(self):
        for case in CASES:
            name, reference = case.archive, case.reference
            with self.subTest(archive=name):
                archive = os.path.join(CORPUS, name)
                ours = os.path.join(self.work, name, 'morvalen')
                theirs = os.path.join(self.work, name, reference)
                os.makedirs(os.path.dirname(ours))
                r = morvalen_unzip(archive, ours)
                ref = (unzip(archive, theirs) if reference == 'unzip'
                       else sevenzip(archive, theirs))
                # unzip's 1 is a warning (extra bytes in front, names that differ).
                self.assertIn(ref.returncode, (0, 1), ref.stdout + ref.stderr)
                if case.status == 0:
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                elif case.status == 'failed':
                    self.assertNotEqual(r.returncode, 0, r.stdout + r.stderr)
                for text in case.logged:
                    self.assertIn(text, r.stderr)

                expected = snapshot(theirs)
                if case.latin1_names:
                    expected = {os.fsencode(k).decode('latin-1'): v for k, v in expected.items()}
                methods = entries_of(archive)
                for entry, method in methods.items():
                    if method in REFUSED:
                        self.assertIn(REFUSED[method], r.stderr)
                        expected.pop(entry.rstrip('/'), None)
                folders = {e.rstrip('/') for e in methods if e.endswith('/')}
                self.assert_same_tree(expected, snapshot(ours) if os.path.isdir(ours) else {},
                                      folders, name)

    def test_shift_jis_names_agree_with_python(self):
        # No peer here extracts Shift-JIS names as such: Python's zipfile reads them.
        archive = os.path.join(CORPUS, 'cp932_names.zip')
        out = os.path.join(self.work, 'cp932')
        r = morvalen_unzip(archive, out, options=('--name-encoding', 'CP932'))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with zipfile.ZipFile(archive, metadata_encoding='cp932') as z:
            expected = {i.filename.replace('\\', '/'): z.read(i) for i in z.infolist()}
        self.assertEqual(sorted(expected), ['ソフト/表.txt', '表.txt'])
        for name, data in expected.items():
            with open(os.path.join(out, name), 'rb') as f:
                self.assertEqual(f.read(), data, name)
        r = morvalen_unzip(archive, os.path.join(self.work, 'bad'), options=('--name-encoding',
                                                                            'NO-SUCH-PAGE'))
        self.assertEqual(r.returncode, 2)
        self.assertIn('--name-encoding takes an iconv name', r.stderr)
        self.assertIn('"NO-SUCH-PAGE"', r.stderr)

    def test_numbered_pieces_agree_with_7zip(self):
        archive = os.path.join(CORPUS, '7zip_split.zip.001')
        ours, theirs = os.path.join(self.work, 'ours'), os.path.join(self.work, 'theirs')
        r = morvalen_unzip(archive, ours)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(sevenzip(archive, theirs).returncode, 0)
        self.assert_same_tree(snapshot(theirs), snapshot(ours), set(), '7zip_split')

    def test_a_missing_part_is_named(self):
        for part in ('infozip_split.z01', '7zip_split.zip.002'):
            with self.subTest(part=part):
                folder = os.path.join(self.work, part)
                os.makedirs(folder)
                for f in os.listdir(CORPUS):
                    if f.split('.')[0] == part.split('.')[0] and f != part:
                        shutil.copy(os.path.join(CORPUS, f), folder)
                first = 'infozip_split.zip' if part.startswith('infozip') else '7zip_split.zip.001'
                r = morvalen_unzip(os.path.join(folder, first), os.path.join(folder, 'out'))
                self.assertNotEqual(r.returncode, 0)
                if part.endswith('.z01'):
                    self.assertIn('part infozip_split.z01 is missing', r.stderr)
                self.assertFalse(os.path.exists(os.path.join(folder, 'out', 'noise.bin')))

    def test_empty_archive_is_a_success_with_no_files(self):
        out = os.path.join(self.work, 'empty')
        r = morvalen_unzip(os.path.join(CORPUS, 'empty.zip'), out)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('0 files', r.stdout)
        self.assertEqual(snapshot(out) if os.path.isdir(out) else {}, {})


class LinuxTreeRoundTrip(unittest.TestCase, TreeComparison):
    """A tree zipped by Morvalen in Tokyo comes back whole in UTC from every reader."""

    def test_modes_links_folders_and_times_come_back(self):
        work = tempfile.mkdtemp(prefix='morvalen-roundtrip-')
        self.addCleanup(shutil.rmtree, work, True)
        os.umask(0o022)
        src = os.path.join(work, 'src')
        os.makedirs(os.path.join(src, 'sub'))
        os.makedirs(os.path.join(src, 'empty'))
        files = {'run.sh': (b'#!/bin/sh\necho hi\n', 0o755), 'secret.txt': (b'mine\n', 0o600),
                 'sub/deep.txt': (b'deep\n' * 100, 0o644)}
        for rel, (data, mode) in files.items():
            with open(os.path.join(src, rel), 'wb') as f:
                f.write(data)
            os.chmod(os.path.join(src, rel), mode)
            os.utime(os.path.join(src, rel), (1614834368, 1614834368))  # 2021-03-04 05:06:08Z
        os.symlink('sub/deep.txt', os.path.join(src, 'link'))
        os.chmod(os.path.join(src, 'empty'), 0o750)
        os.utime(os.path.join(src, 'empty'), (1514862246, 1514862246))
        expected = snapshot(src)

        archive = os.path.join(work, 'tree.zip')
        r = run([CLI, 'zip', src, archive, '--recursive'], env=dict(READ_ENV, TZ='Asia/Tokyo'))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        for reader in ('unzip', '7zz', 'morvalen'):
            with self.subTest(reader=reader):
                out = os.path.join(work, reader)
                if reader == 'unzip':
                    r = unzip(archive, out)
                elif reader == '7zz':
                    r = sevenzip(archive, out)
                else:
                    r = morvalen_unzip(archive, out)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assert_same_tree(expected, snapshot(out), {'empty'}, reader)


class LinksInTheWay(unittest.TestCase):
    """Nothing is written outside the output folder through a link, whether the
    archive brings the link or the output folder already holds it."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='morvalen-links-')
        self.addCleanup(shutil.rmtree, self.work, True)
        self.outside = os.path.join(self.work, 'outside')
        os.makedirs(self.outside)
        self.out = os.path.join(self.work, 'out')

    def check(self, archive):
        r = morvalen_unzip(os.path.join(HOSTILE, archive), self.out)
        self.assertEqual(os.listdir(self.outside), [], r.stderr)
        self.assertNotEqual(r.returncode, 0, 'a refused entry is a failure')
        self.assertIn('link/x', r.stderr, 'the refusal names the entry')

    def test_link_entry_then_entry_through_it(self):
        self.check('link_then_through.zip')

    def test_link_already_in_the_output_folder(self):
        os.makedirs(self.out)
        os.symlink('../outside', os.path.join(self.out, 'link'))
        self.check('through_existing_link.zip')
        self.assertEqual(stat.S_IMODE(os.stat(self.outside).st_mode), 0o755,
                         'the folder entry\'s mode reached the outside folder')


if __name__ == '__main__':
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main()

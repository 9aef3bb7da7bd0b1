#!/usr/bin/env python3
"""Runs Morvalen's driver and Info-ZIP's zip/unzip on the same hostile archives and
faults (links in the way, bombs, one name many times, absurd sizes, races, kills,
full disks) and prints a Markdown table: case, Morvalen's result, Info-ZIP's result.
It states what happened; it judges nothing.

usage: scripts/compare_hostile.py [PATH/TO/morvalen-cli]   (default build/tools/morvalen-cli)
The full-disk rows need root (a small tmpfs is mounted), else they say "not run".
"""

import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLI = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                      os.path.join(ROOT, 'build', 'tools', 'morvalen-cli'))
ENV = dict(os.environ, LC_ALL='C.UTF-8', TZ='UTC')
WORK = tempfile.mkdtemp(prefix='morvalen-hostile-')
HOSTILE = os.path.join(WORK, 'archives')


def run(args, timeout=600, **kw):
    start = time.monotonic()
    try:
        r = subprocess.run(args, env=ENV, capture_output=True, text=True, errors='replace',
                           timeout=timeout, stdin=subprocess.DEVNULL, **kw)
        return r.returncode, r.stdout + r.stderr, time.monotonic() - start
    except subprocess.TimeoutExpired:
        return 'timeout', '', time.monotonic() - start


def unzip_with(tool, archive, out):
    if tool == 'morvalen':
        return run([CLI, 'unzip', archive, out])
    os.makedirs(out, exist_ok=True)
    return run(['unzip', '-n', archive, '-d', out])  # -n: never replace, never ask


def zip_with(tool, folder, archive):
    if tool == 'morvalen':
        return run([CLI, 'zip', folder, archive, '--recursive'])
    return run(['zip', '-q', '-r', archive, '.'], cwd=folder)


def popen_zip(tool, folder, archive):
    args = ([CLI, 'zip', folder, archive, '--recursive'] if tool == 'morvalen'
            else ['zip', '-q', '-r', archive, '.'])
    return subprocess.Popen(args, env=ENV, cwd=None if tool == 'morvalen' else folder,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            errors='replace')


def tree_bytes(folder):
    files = size = 0
    for d, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(d, n)
            if os.path.isfile(p) and not os.path.islink(p):
                files += 1
                size += os.path.getsize(p)
    return files, size


def first_line(output, *words):
    """The first output line holding one of the words, shortened, for the table."""
    for line in output.replace(WORK + '/', '').splitlines():
        # unzip's lines of progress name paths, not outcomes.
        if line.startswith('Archive:') or line.strip().split(':')[0] in (
                'inflating', 'extracting', 'linking', 'creating'):
            continue
        if any(w.lower() in line.lower() for w in words):
            return '"' + line.strip()[:90].replace('|', '/') + '"'
    return ''


def archive_check(path):
    if not os.path.exists(path):
        return 'no archive'
    code, out, _ = run(['unzip', '-tqq', path])
    return f'archive {os.path.getsize(path)} B, ' + ('valid' if code == 0 else 'unzip -t fails')


def fresh(name):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def writefile(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


# --- the cases: each returns (Morvalen's result, Info-ZIP's result) ---------------

def links_in_output_folder():
    results = []
    for tool in ('morvalen', 'unzip'):
        base = fresh('existing-link-' + tool)
        outside, out = os.path.join(base, 'outside'), os.path.join(base, 'out')
        os.makedirs(outside)
        os.makedirs(out)
        os.symlink('../outside', os.path.join(out, 'link'))
        code, text, _ = unzip_with(tool, os.path.join(HOSTILE, 'through_existing_link.zip'), out)
        mode = stat.S_IMODE(os.stat(outside).st_mode)
        written = os.listdir(outside)
        results.append(f'exit {code}; outside folder: {"wrote " + ", ".join(written) if written else "untouched"}'
                       f', mode {mode:03o}; ' + first_line(text, 'link', 'refus', 'error', 'unable'))
    return results


def link_entry_then_through():
    results = []
    for tool in ('morvalen', 'unzip'):
        base = fresh('link-entry-' + tool)
        outside, out = os.path.join(base, 'outside'), os.path.join(base, 'out')
        os.makedirs(outside)
        code, text, _ = unzip_with(tool, os.path.join(HOSTILE, 'link_then_through.zip'), out)
        link = os.path.join(out, 'link')
        kind = ('link' if os.path.islink(link) else 'folder' if os.path.isdir(link)
                else 'file' if os.path.exists(link) else 'absent')
        written = os.listdir(outside)
        results.append(f'exit {code}; "link" is a {kind}; outside: '
                       f'{"wrote " + ", ".join(written) if written else "untouched"}; '
                       + first_line(text, 'error', 'unable', 'refus'))
    return results


def extract_case(archive, words, name):
    results = []
    for tool in ('morvalen', 'unzip'):
        out = os.path.join(fresh(name + '-' + tool), 'out')
        code, text, secs = unzip_with(tool, os.path.join(HOSTILE, archive), out)
        files, size = tree_bytes(out) if os.path.isdir(out) else (0, 0)
        results.append(f'exit {code}; {files} files, {size:,} B written in {secs:.1f} s; '
                       + first_line(text, *words))
    return results


def huge_size():
    archive = os.path.join(HOSTILE, 'huge_declared_size.zip')
    code, text, _ = run([CLI, 'list', archive])
    ucode, utext, _ = run(['unzip', '-l', archive])
    ours = f'list: exit {code}; ' + first_line(text, 'files,', 'error', 'corrupt')
    theirs = f'unzip -l: exit {ucode}; ' + first_line(utext.splitlines()[-1] if utext else '', '')
    extracted = extract_case('huge_declared_size.zip', ['bytes', 'error', 'size'], 'huge')
    return ours + '; unzip: ' + extracted[0], theirs + '; unzip: ' + extracted[1]


def concurrent_zips(tries=20):
    src = fresh('concurrent-src')
    for i in range(40):
        writefile(os.path.join(src, f'f{i:02d}.bin'), os.urandom(64 * 1024))
    results = []
    for tool in ('morvalen', 'zip'):
        both_ok = valid = missing = corrupt = 0
        for t in range(tries):
            dest = fresh(f'concurrent-{tool}')
            archive = os.path.join(dest, 'same.zip')
            procs = [popen_zip(tool, src, archive) for _ in range(2)]
            codes = [p.wait() for p in procs]
            both_ok += codes == [0, 0]
            check = archive_check(archive)
            valid += check.endswith('valid')
            missing += check == 'no archive'
            corrupt += 'fails' in check
        results.append(f'{tries} tries: both exit 0 in {both_ok}; archive valid {valid}, '
                       f'corrupt {corrupt}, missing {missing}')
    return results


def rewritten_during_zip(size, tries=10):
    results = []
    for tool in ('morvalen', 'zip'):
        bad = ok_exit_bad = 0
        for t in range(tries):
            src = fresh('rewrite-src')
            target = os.path.join(src, 'moving.bin')
            writefile(target, os.urandom(size))
            dest = fresh('rewrite-' + tool)
            archive = os.path.join(dest, 'moving.zip')
            stop = threading.Event()

            # Random data: the file stays incompressible, so the archiver stores it
            # and may read it a second time.
            blocks = [os.urandom(min(size, 1 << 20)) for _ in range(4)]

            def rewrite():
                n = 0
                with open(target, 'r+b') as f:
                    while not stop.is_set():
                        f.seek(0)
                        f.write(blocks[n % 4])
                        f.flush()
                        n += 1
            th = threading.Thread(target=rewrite)
            th.start()
            code, _, _ = zip_with(tool, src, archive)
            stop.set()
            th.join()
            check = archive_check(archive)
            if 'fails' in check:
                bad += 1
                ok_exit_bad += code == 0
        results.append(f'{tries} tries, rewritten in a loop: '
                       f'{bad} archives fail unzip -t, {ok_exit_bad} of them with exit 0')
    return results


def interrupted_zip(sig, delay=0.5):
    src = fresh('interrupt-src')
    for i in range(8):
        writefile(os.path.join(src, f'big{i}.bin'), os.urandom(8 << 20))
    results = []
    for tool in ('morvalen', 'zip'):
        dest = fresh('interrupt-' + tool)
        archive = os.path.join(dest, 'cut.zip')
        p = popen_zip(tool, src, archive)
        time.sleep(delay)
        p.send_signal(sig)
        code = p.wait()
        left = sorted(set(os.listdir(dest)) - {'cut.zip'}) + sorted(
            n for n in os.listdir(src) if not n.startswith('big'))
        results.append(f'exit {code}; {archive_check(archive)}; other files left: '
                       f'{", ".join(left) if left else "none"}')
    return results


def small_volume(size):
    mnt = fresh('volume')
    if os.geteuid() != 0:
        return None
    r = subprocess.run(['mount', '-t', 'tmpfs', '-o', f'size={size}', 'tmpfs', mnt],
                       capture_output=True)
    return mnt if r.returncode == 0 else None


def full_disk_zip():
    src = fresh('full-src')
    writefile(os.path.join(src, 'a.txt'), b'small\n')
    writefile(os.path.join(src, 'b.bin'), os.urandom(3 << 20))
    results = []
    for tool in ('morvalen', 'zip'):
        mnt = small_volume('2m')
        if not mnt:
            return 'not run (cannot mount a tmpfs)', 'not run'
        try:
            archive = os.path.join(mnt, 'full.zip')
            code, text, _ = zip_with(tool, src, archive)
            left = ', '.join(f'{n} ({os.path.getsize(os.path.join(mnt, n))} B)'
                             for n in sorted(os.listdir(mnt)))
            results.append(f'exit {code}; left on the volume: {left or "nothing"}; '
                           + first_line(text, 'space', 'error', 'fail', 'write'))
        finally:
            subprocess.run(['umount', mnt])
    return results


def full_disk_unzip():
    src = fresh('fullx-src')
    for n in ('1', '2', '3', '4'):
        writefile(os.path.join(src, f'part{n}.bin'), os.urandom(768 << 10))
    archive = os.path.join(WORK, 'fullx.zip')
    if os.path.exists(archive):
        os.remove(archive)
    run(['zip', '-q', '-r', archive, '.'], cwd=src)
    results = []
    for tool in ('morvalen', 'unzip'):
        mnt = small_volume('2m')
        if not mnt:
            return 'not run (cannot mount a tmpfs)', 'not run'
        try:
            out = os.path.join(mnt, 'out')
            code, text, _ = unzip_with(tool, archive, out)
            files = []
            for d, _, names in os.walk(mnt):
                files += [f'{n} {os.path.getsize(os.path.join(d, n)) >> 10} KiB' for n in sorted(names)]
            results.append(f'exit {code}; left: {", ".join(files) or "nothing"} (4 x 768 KiB asked); '
                           + first_line(text, 'files,', 'space', 'error', 'write'))
        finally:
            subprocess.run(['umount', mnt])
    return results


CASES = [
    ('link in the output folder ("link" -> outside, then "link/" mode 000 and "link/x")',
     links_in_output_folder),
    ('link entry "link" -> ../outside, then entry "link/x"', link_entry_then_through),
    ('overlapping entries: 64 central entries on one local header of 4 MiB',
     lambda: extract_case('overlap.zip', ['overlap', 'bomb', 'error', 'files,'], 'overlap')),
    ('entry inflating past its declared size (10 B declared, 64 MiB inflated)',
     lambda: extract_case('inflate_past_size.zip', ['size', 'error', 'files,'], 'past')),
    ('2,000 entries of one name',
     lambda: extract_case('same_name_2000.zip', ['files,', 'error'], 'same')),
    ('declared size near 2^63 (4 B + 2^63-2 B)', huge_size),
    ('end record counting 2 of 3 entries',
     lambda: extract_case('end_record_undercounts.zip',
                          ['inconsistent', 'expected', 'error', 'files,'], 'undercount')),
    ('two concurrent zips to one archive name', concurrent_zips),
    ('source rewritten in place during the zip (200 KiB of random bytes, below the in-memory threshold)',
     lambda: rewritten_during_zip(200 << 10)),
    ('source rewritten in place during the zip (16 MiB of random bytes, first MiB rewritten)',
     lambda: rewritten_during_zip(16 << 20)),
    ('zip killed by SIGKILL after 0.5 s (64 MiB of sources)',
     lambda: interrupted_zip(signal.SIGKILL)),
    ('zip stopped by SIGTERM after 0.5 s', lambda: interrupted_zip(signal.SIGTERM)),
    ('full disk while zipping (3 MiB into a 2 MiB volume)', full_disk_zip),
    ('full disk while extracting (3 MiB into a 2 MiB volume)', full_disk_unzip),
]


def main():
    subprocess.run([sys.executable, os.path.join(ROOT, 'tests', 'corpus', 'hostile',
                                                 'make_hostile.py'), HOSTILE], check=True)
    only = os.environ.get('ONLY')
    print('| case | Morvalen | Info-ZIP |')
    print('|---|---|---|')
    try:
        for title, case in CASES:
            if only and only not in title:
                continue
            ours, theirs = case()
            print(f'| {title} | {ours} | {theirs} |', flush=True)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Whole-process benchmark of morvalen-cli against the archivers found on the machine.

Builds morvalen-cli in Release, prepares the corpora in a scratch folder (never in
the repository), then zips each corpus and unzips Info-ZIP's archive of it with
every tool, rounds interleaved (tool A, B, C, then A, B, C again ...). Prints one
Markdown table per task with the medians of wall, user and system time, peak
resident memory (from wait4) and archive size, and the ratios to Info-ZIP.

Nothing here asserts a speed; it measures.

    python3 bench/run.py                       # every corpus, 5 rounds
    python3 bench/run.py --corpora stdlib --rounds 1 --quick   # a quick check
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024

CORPORA = {
    "stdlib": "the Python standard library without site-packages, dist-packages and __pycache__",
    "tiny": "50,000 files of 0 to 2 KiB",
    "large": "four 256 MiB files of mixed text and random bytes",
    "large1": "one 256 MiB file of mixed text and random bytes",
    "random": "1 GiB of random bytes (unzip of a stored archive only)",
    "zeros": "one 512 MiB file of long zero runs (1 to 16 MiB) between short stretches "
             "(4 to 64 KiB) of text or random bytes, as in a disk image",
    "random256": "one 256 MiB file of random bytes (zip only, against cp + sync of it)",
    "files100k": "100,000 files of 0 to 64 bytes of text in 100 folders (for the peak memory of zip)",
    "entries400k": "an archive of 400,000 entries of 0 to 64 bytes in 400 folders, made by "
                   "Python's zipfile (unzip and list only, for their peak memory)",
}


# ---- corpora

def words(rng):
    return [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
            for _ in range(2000)]


def text(rng, vocabulary, size):
    out = bytearray()
    while len(out) < size:
        line = b" ".join(rng.choice(vocabulary) for _ in range(rng.randint(4, 14)))
        out += line + b"\n"
    return bytes(out[:size])


def make_stdlib(path, quick):
    source = f"/usr/lib/python{sys.version_info.major}.{sys.version_info.minor}"
    if not os.path.isdir(source):
        source = os.path.dirname(os.__file__)
    # Links are left out: some point outside the tree (or nowhere), which the
    # archivers would each treat their own way.
    def ignore(folder, names):
        return [n for n in names if n in ("site-packages", "dist-packages", "__pycache__")
                or os.path.islink(os.path.join(folder, n))]
    shutil.copytree(source, path, ignore=ignore)


def make_tiny(path, quick):
    rng = random.Random(12)
    vocabulary = words(rng)
    count = 5000 if quick else 50000
    for i in range(count):
        folder = os.path.join(path, f"d{i // 1000:02d}")
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"f{i:05d}.txt"), "wb") as f:
            f.write(text(rng, vocabulary, rng.randint(0, 2048)))


def write_mixed(filename, size, seed):
    # Stretches of text and of random bytes, 64 KiB to 4 MiB each, about half each.
    rng = random.Random(seed)
    vocabulary = words(rng)
    textblock = text(rng, vocabulary, 8 * MIB)
    written = 0
    with open(filename, "wb") as f:
        while written < size:
            n = min(size - written, rng.randint(64 * 1024, 4 * MIB))
            if rng.random() < 0.5:
                start = rng.randint(0, len(textblock) - n)
                f.write(textblock[start:start + n])
            else:
                f.write(rng.randbytes(n))
            written += n


def make_large(path, quick):
    os.makedirs(path)
    size = (32 if quick else 256) * MIB
    for i in range(4):
        write_mixed(os.path.join(path, f"mixed{i}.bin"), size, seed=100 + i)


def make_large1(path, quick):
    os.makedirs(path)
    write_mixed(os.path.join(path, "mixed.bin"), (32 if quick else 256) * MIB, seed=100)


def make_random(path, quick):
    os.makedirs(path)
    size = (64 if quick else 1024) * MIB
    with open(os.path.join(path, "random.bin"), "wb") as f:
        for _ in range(size // MIB):
            f.write(os.urandom(MIB))


def make_zeros(path, quick):
    os.makedirs(path)
    rng = random.Random(300)
    vocabulary = words(rng)
    size = (64 if quick else 512) * MIB
    written = 0
    with open(os.path.join(path, "zeros.img"), "wb") as f:
        while written < size:
            run = min(size - written, rng.randint(1 * MIB, 16 * MIB))
            f.write(bytes(run))
            written += run
            n = min(size - written, rng.randint(4096, 64 * 1024))
            f.write(text(rng, vocabulary, n) if rng.random() < 0.7 else rng.randbytes(n))
            written += n


def make_random256(path, quick):
    os.makedirs(path)
    rng = random.Random(400)
    with open(os.path.join(path, "random.bin"), "wb") as f:
        for _ in range((32 if quick else 256)):
            f.write(rng.randbytes(MIB))


def make_files100k(path, quick):
    rng = random.Random(20)
    count = 10000 if quick else 100000
    for i in range(count):
        folder = os.path.join(path, f"d{i // 1000:03d}")
        if i % 1000 == 0:
            os.makedirs(folder)
        with open(os.path.join(folder, f"f{i:06d}.txt"), "wb") as f:
            f.write(bytes(rng.choice(b"abcdefgh \n") for _ in range(rng.randint(0, 64))))


def make_entries400k(path, quick):
    import zipfile
    rng = random.Random(19)
    count = 40000 if quick else 400000
    os.makedirs(path)
    with zipfile.ZipFile(os.path.join(path, "entries.zip"), "w", zipfile.ZIP_DEFLATED,
                         compresslevel=1) as z:
        for i in range(count):
            data = bytes(rng.choice(b"abcdefgh \n") for _ in range(rng.randint(0, 64)))
            z.writestr(f"d{i // 1000:03d}/f{i:06d}.txt", data)


MAKERS = {"stdlib": make_stdlib, "tiny": make_tiny, "large": make_large,
          "large1": make_large1, "random": make_random, "zeros": make_zeros,
          "random256": make_random256, "files100k": make_files100k,
          "entries400k": make_entries400k}
# Corpora that are an archive already: unzipped and listed, never zipped.
ARCHIVES = {"entries400k": "entries.zip"}


def corpus(scratch, name, quick):
    path = os.path.join(scratch, "corpora" + ("-quick" if quick else ""), name)
    if not os.path.isdir(path):
        print(f"preparing {name}: {CORPORA[name]}", file=sys.stderr)
        tmp = path + ".part"
        shutil.rmtree(tmp, ignore_errors=True)
        os.makedirs(os.path.dirname(tmp), exist_ok=True)
        MAKERS[name](tmp, quick)
        os.rename(tmp, path)
    return path


def tree_size(path):
    total = files = 0
    for root, _, names in os.walk(path):
        for n in names:
            p = os.path.join(root, n)
            if os.path.isfile(p) and not os.path.islink(p):
                total += os.path.getsize(p)
                files += 1
    return files, total


# ---- tools

PY_ZIP = r"""
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for n in sorted(files):
            p = os.path.join(root, n)
            z.write(p, os.path.relpath(p, src))
"""
PY_UNZIP = "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"


def zip_tools(cli, jobs_list, supports_jobs):
    tools = []
    for jobs in jobs_list:
        extra = ["--jobs", str(jobs)] if supports_jobs else []
        name = f"morvalen -j{jobs}" if supports_jobs else "morvalen"
        tools.append((name, lambda src, out, e=extra: ([cli, "zip", src, out, "--recursive"] + e,
                                                      None)))
        if not supports_jobs:
            break
    tools += [
        ("Info-ZIP zip", lambda src, out: (["zip", "-r", "-q", out, "."], src)),
        ("7zz -mx5", lambda src, out: (["7zz", "a", "-tzip", "-mx5", "-mmt=on", "-bso0", "-bsp0",
                                        out, "."], src)),
        ("7zz -mx1", lambda src, out: (["7zz", "a", "-tzip", "-mx1", "-mmt=on", "-bso0", "-bsp0",
                                        out, "."], src)),
        ("bsdtar", lambda src, out: (["bsdtar", "--format", "zip", "-cf", out, "."], src)),
        ("Python zipfile", lambda src, out: ([sys.executable, "-c", PY_ZIP, src, out], None)),
    ]
    return tools


def unzip_tools(cli, jobs_list, supports_jobs):
    tools = []
    for jobs in jobs_list:
        extra = ["--jobs", str(jobs)] if supports_jobs else []
        name = f"morvalen -j{jobs}" if supports_jobs else "morvalen"
        tools.append((name, lambda arc, out, e=extra: ([cli, "unzip", arc, out] + e, None)))
        if not supports_jobs:
            break
    tools += [
        ("Info-ZIP unzip", lambda arc, out: (["unzip", "-q", arc, "-d", out], None)),
        ("7zz x", lambda arc, out: (["7zz", "x", "-bso0", "-bsp0", "-y", "-o" + out, arc], None)),
        ("bsdtar", lambda arc, out: (["bsdtar", "-xf", arc, "-C", out], None)),
        ("Python zipfile", lambda arc, out: ([sys.executable, "-c", PY_UNZIP, arc, out], None)),
    ]
    return tools


def list_tools(cli):
    return [
        ("morvalen list", lambda arc: [cli, "list", arc]),
        ("Info-ZIP unzip -l", lambda arc: ["unzip", "-l", arc]),
        ("7zz l", lambda arc: ["7zz", "l", arc]),
        ("bsdtar -tf", lambda arc: ["bsdtar", "-tf", arc]),
        ("Python zipfile", lambda arc: [sys.executable, "-c",
                                        "import sys, zipfile\n"
                                        "for i in zipfile.ZipFile(sys.argv[1]).infolist(): "
                                        "print(i.filename, i.file_size)", arc]),
    ]


def measure(cmd, cwd, scratch):
    """Runs one command; wall, user and system seconds and peak RSS in bytes.

    The times come from wait4 (they include the command's own children). The peak
    memory comes from GNU time, which starts the command from a small process: a
    child forked from this Python keeps Python's high-water mark through exec.
    """
    rssfile = os.path.join(scratch, "rss.txt")
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rssfile] + cmd, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({proc.returncode}): {err[-400:]}")
    with open(rssfile) as f:
        rss = int(f.read().split()[-1]) * 1024
    return {"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime, "rss": rss}


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def run_task(tools, rounds, scratch, prepare, output_of, size_of, check=None):
    samples = {name: [] for name, _ in tools}
    sizes = {}
    for r in range(rounds):
        for name, make in tools:
            out = output_of(name)
            remove(out)
            prepare(out)
            cmd, cwd = make(out)
            samples[name].append(measure(cmd, cwd, scratch))
            sizes[name] = size_of(out)
            if r == 0 and check:
                check(name, out)
            remove(out)
    return samples, sizes


def median(values):
    return statistics.median(values) if values else float("nan")


def table(title, samples, sizes, reference, show_size, label="Info-ZIP"):
    lines = [f"### {title}", ""]
    head = "| tool | wall s | user s | sys s | peak RSS MiB |"
    rule = "|---|---:|---:|---:|---:|"
    if show_size:
        head += " archive MiB |"
        rule += "---:|"
    head += f" wall / {label} |"
    rule += "---:|"
    if show_size:
        head += f" size / {label} |"
        rule += "---:|"
    lines += [head, rule]
    ref = samples.get(reference)
    refwall = median([s["wall"] for s in ref]) if ref else None
    for name, runs in samples.items():
        wall = median([s["wall"] for s in runs])
        row = (f"| {name} | {wall:.3f} | {median([s['user'] for s in runs]):.3f} | "
               f"{median([s['sys'] for s in runs]):.3f} | "
               f"{median([s['rss'] for s in runs]) / MIB:.1f} |")
        if show_size:
            row += f" {sizes[name] / MIB:.2f} |"
        row += f" {wall / refwall:.2f} |" if refwall else " |"
        if show_size:
            row += (f" {sizes[name] / sizes[reference]:.3f} |"
                    if reference in sizes else " |")
        lines.append(row)
    return "\n".join(lines) + "\n"


def build(scratch):
    build_dir = os.path.join(scratch, "build-release")
    subprocess.run(["cmake", "-S", REPO, "-B", build_dir, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DMORVALEN_BUILD_GUI=OFF",
                    "-DMORVALEN_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "morvalen-cli"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "tools", "morvalen-cli")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scratch", default=os.path.join("/tmp", "morvalen-bench"),
                        help="folder for the build, the corpora and the outputs")
    parser.add_argument("--corpora", default="stdlib,tiny,large1,large,random,zeros,random256,files100k,"
                        "entries400k",
                        help="comma-separated, from: " + ", ".join(CORPORA))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--jobs", default=f"1,{os.cpu_count() or 1}",
                        help="morvalen job counts, used once morvalen-cli has --jobs")
    parser.add_argument("--cli", help="use this morvalen-cli instead of building one")
    parser.add_argument("--quick", action="store_true",
                        help="smaller corpora (5,000 tiny files, 32 MiB large files, 64 MiB "
                             "random) in their own folder")
    parser.add_argument("--output", help="also write the tables to this Markdown file")
    args = parser.parse_args()

    names = [c for c in args.corpora.split(",") if c]
    for n in names:
        if n not in CORPORA:
            parser.error(f"unknown corpus {n}")
    scratch = os.path.abspath(args.scratch)
    if os.path.commonpath([scratch, REPO]) == REPO:
        parser.error("the scratch folder must lie outside the repository")
    os.makedirs(scratch, exist_ok=True)

    cli = os.path.abspath(args.cli) if args.cli else build(scratch)
    helptext = subprocess.run([cli, "--help"], capture_output=True, text=True).stdout
    supports_jobs = "--jobs" in helptext
    # Older drivers took --jobs for zip only.
    unzip_jobs = "unzip ARCHIVE FOLDER [--flat] [--jobs N]" in helptext
    jobs_list = [int(j) for j in args.jobs.split(",")]
    work = os.path.join(scratch, "out")
    os.makedirs(work, exist_ok=True)

    def slug(name):
        return "".join(ch if ch.isalnum() else "_" for ch in name)

    def tree_bytes(path):
        return tree_size(path)[1] if os.path.isdir(path) else 0

    def verify_archive(name, out):
        if name.startswith("morvalen"):
            subprocess.run(["unzip", "-tq", out], check=True, stdout=subprocess.DEVNULL)

    report = []
    uname = os.uname()
    report.append(f"Machine: {uname.nodename}, {uname.sysname} {uname.release} {uname.machine}, "
                  f"{os.cpu_count()} logical processors; rounds: {args.rounds}"
                  f"{'; quick corpora' if args.quick else ''}; morvalen --jobs "
                  f"{'supported' if supports_jobs else 'not yet supported (one row)'}.\n")
    for name in names:
        src = corpus(scratch, name, args.quick)
        files, total = tree_size(src)
        desc = f"{CORPORA[name]}: {files} files, {total / MIB:.1f} MiB"
        infozip_archive = os.path.join(scratch, f"infozip-{name}{'-quick' if args.quick else ''}.zip")
        if name in ARCHIVES:
            infozip_archive = os.path.join(src, ARCHIVES[name])
            desc = f"{CORPORA[name]}: {os.path.getsize(infozip_archive) / MIB:.1f} MiB"
            samples = {t: [] for t, _ in list_tools(cli)}
            for _ in range(args.rounds):
                for t, make in list_tools(cli):
                    samples[t].append(measure(make(infozip_archive), None, scratch))
            report.append(table(f"list {name} ({desc})", samples, {}, "Info-ZIP unzip -l",
                                False, "Info-ZIP"))
            print(report[-1], flush=True)
        elif not os.path.exists(infozip_archive) and name != "random256":
            flags = ["-0"] if name == "random" else []
            subprocess.run(["zip", "-r", "-q"] + flags + [infozip_archive, "."], cwd=src,
                           check=True)

        if name != "random" and name not in ARCHIVES:
            tools = zip_tools(cli, jobs_list, supports_jobs)
            reference, label = "Info-ZIP zip", "Info-ZIP"
            if name == "random256":
                # The floor: the same bytes copied and written to the disk, as the
                # archivers that sync their output do.
                copy = "cp + sync"
                tools.insert(0, (copy, lambda src, out: (
                    ["sh", "-c", 'cp random.bin "$1" && sync "$1"', "sh", out], src)))
                reference, label = copy, "cp + sync"
            samples, sizes = run_task(
                [(t, (lambda m: lambda out: m(src, out))(make)) for t, make in tools],
                args.rounds, scratch, prepare=lambda out: None,
                output_of=lambda t: os.path.join(work, f"zip-{name}-{slug(t)}.zip"),
                size_of=os.path.getsize, check=verify_archive)
            report.append(table(f"zip {name} ({desc})", samples, sizes, reference, True, label))
            print(report[-1], flush=True)
        if name == "random256":
            continue

        tools = unzip_tools(cli, jobs_list, unzip_jobs)
        if name not in ARCHIVES:
            # The floor: the same tree copied, no archive read.
            tools.append(("cp -r", lambda arc, out: (["cp", "-r", src + "/.", out], None)))
        samples, sizes = run_task(
            [(t, (lambda m: lambda out: m(infozip_archive, out))(make)) for t, make in tools],
            args.rounds, scratch, prepare=lambda out: os.makedirs(out),
            output_of=lambda t: os.path.join(work, f"unzip-{name}-{slug(t)}"),
            size_of=tree_bytes)
        made = "the archive" if name in ARCHIVES else "Info-ZIP's archive of it"
        report.append(table(f"unzip {name} ({made}, "
                            f"{os.path.getsize(infozip_archive) / MIB:.1f} MiB)",
                            samples, sizes, "Info-ZIP unzip", False))
        print(report[-1], flush=True)

    if args.output:
        with open(args.output, "w") as f:
            f.write("\n".join(report))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Whole-process timings of morvalen-cli against Info-ZIP on one generated tree.

Prints the median of several runs for each tool and the ratio morvalen / peer.
Nothing here asserts a speed; it is a measure to compare builds with.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_tree(root, files, seed=7):
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz ") for _ in range(rng.randint(3, 9)))
             for _ in range(500)]
    total = 0
    for i in range(files):
        folder = os.path.join(root, f"d{i % 17:02d}", f"s{i % 5}")
        os.makedirs(folder, exist_ok=True)
        kind = i % 4
        if kind == 3:
            size = rng.choice([1 << 10, 64 << 10, 1 << 20, 3 << 20])
            data = rng.randbytes(size)  # incompressible: stored
        else:
            size = rng.choice([200, 4 << 10, 100 << 10, 600 << 10, 2 << 20])
            out = bytearray()
            while len(out) < size:
                out += rng.choice(words) + b" "
            data = bytes(out[:size])
        with open(os.path.join(folder, f"f{i:05d}.{'bin' if kind == 3 else 'txt'}"), "wb") as f:
            f.write(data)
        total += len(data)
    return total


def timed(cmd, cwd=None):
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def median_of(runs, prepare, cmd, cwd=None):
    samples = []
    for _ in range(runs):
        prepare()
        samples.append(timed(cmd, cwd))
    return statistics.median(samples)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                       "tools", "morvalen-cli"))
    parser.add_argument("--files", type=int, default=400)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"no driver at {cli}: build first")

    work = tempfile.mkdtemp(prefix="morvalen-bench-")
    try:
        src = os.path.join(work, "src")
        total = make_tree(src, args.files)
        ours = os.path.join(work, "ours.zip")
        peer = os.path.join(work, "peer.zip")
        out = os.path.join(work, "out")

        def clean(path):
            def run():
                if os.path.isdir(path):
                    shutil.rmtree(path)
                elif os.path.exists(path):
                    os.remove(path)
                if path == out:
                    os.makedirs(out)
            return run

        rows = []
        t_ours = median_of(args.runs, clean(ours), [cli, "zip", src, ours, "--recursive"])
        t_peer = median_of(args.runs, clean(peer), ["zip", "-q", "-r", peer, "."], cwd=src)
        rows.append(("zip", t_ours, t_peer, os.path.getsize(ours), os.path.getsize(peer)))
        t_ours = median_of(args.runs, clean(out), [cli, "unzip", ours, out])
        t_peer = median_of(args.runs, clean(out), ["unzip", "-q", "-o", peer, "-d", out])
        rows.append(("unzip", t_ours, t_peer, 0, 0))

        print(f"tree: {args.files} files, {total} bytes; median of {args.runs} runs")
        print(f"{'op':6} {'morvalen s':>11} {'info-zip s':>11} {'ratio':>6} {'archive bytes (ours/peer)':>28}")
        for op, a, b, sa, sb in rows:
            sizes = f"{sa}/{sb}" if sa else ""
            print(f"{op:6} {a:11.3f} {b:11.3f} {a / b:6.2f} {sizes:>28}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# Builds the bare engine driver against a build folder's libraries and times it
# against Info-ZIP on a generated tree (median of several runs; nothing asserted).
#   bash bench/engine_bench.sh [BUILD_DIR] [FILES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
files="${2:-400}"
runs="${3:-5}"
cmake --build "$build" --target morvalen_engine >/dev/null
work="$(mktemp -d /tmp/morvalen-engine-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Isrc bench/engine_bench.cpp "$build/src/engine/libmorvalen_engine.a" \
  "$build/src/platform/libmorvalen_platform.a" -lz -pthread -o "$work/engine_bench"

python3 - "$work" "$files" "$runs" <<'PY'
import os, random, shutil, statistics, subprocess, sys, time
work, files, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
src = os.path.join(work, "src")
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz ") for _ in range(rng.randint(3, 9))) for _ in range(500)]
total = 0
for i in range(files):
    folder = os.path.join(src, f"d{i % 17:02d}", f"s{i % 5}")
    os.makedirs(folder, exist_ok=True)
    if i % 4 == 3:
        data = rng.randbytes(rng.choice([1 << 10, 64 << 10, 1 << 20, 3 << 20]))
    else:
        size = rng.choice([200, 4 << 10, 100 << 10, 600 << 10, 2 << 20])
        out = bytearray()
        while len(out) < size:
            out += rng.choice(words) + b" "
        data = bytes(out[:size])
    with open(os.path.join(folder, f"f{i:05d}"), "wb") as f:
        f.write(data)
    total += len(data)
engine = os.path.join(work, "engine_bench")

def median(cmd, clean, cwd=None):
    samples = []
    for _ in range(runs):
        for path in clean:
            shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else (os.path.exists(path) and os.remove(path))
        start = time.perf_counter()
        subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)

ours, peer, out = (os.path.join(work, n) for n in ("ours.zip", "peer.zip", "out"))
z1 = median([engine, "zip", src, ours], [ours])
z2 = median(["zip", "-q", "-r", peer, "."], [peer], cwd=src)
u1 = median([engine, "unzip", ours, out], [out])
u2 = median(["unzip", "-q", peer, "-d", out], [out])
print(f"tree: {files} files, {total} bytes; median of {runs} runs")
print(f"zip    engine {z1:7.3f} s  info-zip {z2:7.3f} s  ratio {z1 / z2:5.2f}  bytes {os.path.getsize(ours)}/{os.path.getsize(peer)}")
print(f"unzip  engine {u1:7.3f} s  info-zip {u2:7.3f} s  ratio {u1 / u2:5.2f}")
PY

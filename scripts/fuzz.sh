#!/usr/bin/env bash
# Builds the reader's fuzz target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-fuzz (or $BUILD_DIR) and runs it for
# SECONDS (default 60). Seeds: fuzz/corpus/ and the archives of tests/corpus/ (its
# encrypted ones too); inputs up to 192 KiB, so that a Deflate64 window and a split
# set of three parts fit. The
# working corpus lives in the build folder and is never merged back. Exits non-zero
# on a finding; the input is left in BUILD_DIR/run/artifacts/: keep it under
# fuzz/regressions/ so that the FuzzRegressions test replays it.
#
# As root, the run happens in a private mount namespace where every file system but
# the scratch folder is read-only: an extraction that escaped through a link could
# not touch the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build_dir="${BUILD_DIR:-build-fuzz}"
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"
CXX="${FUZZ_CXX:-clang++}" cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVALEN_BUILD_GUI=OFF -DMORVALEN_BUILD_TESTS=OFF -DMORVALEN_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" > /dev/null
cmake --build "$build_dir" -j "${JOBS:-2}" --target morvalen_reader_fuzzer

run="$(realpath "$build_dir")/run"
rm -rf "$run/corpus" "$run/artifacts" "$run/scratch"
mkdir -p "$run/corpus" "$run/artifacts" "$run/scratch"
fuzzer=("$(realpath "$build_dir")/fuzz/morvalen_reader_fuzzer"
  -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -max_len=196608
  -artifact_prefix="$run/artifacts/" "$run/corpus" fuzz/corpus tests/corpus/archives
  tests/corpus/encrypted)
export MORVALEN_FUZZ_SCRATCH="$run/scratch"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

status=0
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2> /dev/null; then
  unshare --mount --propagation private bash -c '
    run="$1"; shift
    if ! mount --bind "$run" "$run"; then
      echo "fuzz: no read-only sandbox (bind mount refused), running unconfined" >&2
      exec "$@"
    fi
    findmnt -rno TARGET | sort -r | while read -r m; do
      [ "$m" = "$run" ] || mount -o remount,bind,ro "$m" 2> /dev/null || true
    done
    exec "$@"' sandbox "$run" "${fuzzer[@]}" || status=$?
else
  echo "fuzz: no private mount namespace here, running unconfined" >&2
  "${fuzzer[@]}" || status=$?
fi
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$run/artifacts")" ]; then
  echo "fuzz: finding (exit $status); inputs in $run/artifacts:" >&2
  ls -l "$run/artifacts" >&2
  exit 1
fi
echo "fuzz: no finding in ${seconds} s"

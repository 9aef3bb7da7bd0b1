#!/usr/bin/env bash
# Builds the thread-mode tests with ThreadSanitizer into ./build-tsan (or
# $BUILD_DIR) and runs them; any data race or deadlock report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-tsan}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVALEN_BUILD_GUI=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -g" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$build_dir" -j "${JOBS:-2}" --target morvalen_threads_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --test-dir "$build_dir" -L threads --output-on-failure --timeout 900 "$@"

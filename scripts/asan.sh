#!/usr/bin/env bash
# Builds the engine, facade, driver and operations suites (no GUI) with
# AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan (or $BUILD_DIR)
# and runs them, with the fuzz target's kept inputs; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-asan}"
# GCC's maybe-uninitialized analysis gives false reports inside the standard
# library (std::function in std::regex) once the sanitizers instrument it.
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"
flags+=" -Wno-maybe-uninitialized"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVALEN_BUILD_GUI=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" > /dev/null
suites=(morvalen_engine_tests morvalen_facade_tests morvalen_operations_tests
  morvalen_cli_operations_tests morvalen-cli morvalen_fuzz_replay)
cmake --build "$build_dir" -j "${JOBS:-2}" --target "${suites[@]}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# The gtest suites by executable (their tests carry no common label), the driver's
# script test and the fuzz replay through CTest.
for suite in engine/morvalen_engine_tests facade/morvalen_facade_tests \
  operations/morvalen_operations_tests operations/morvalen_cli_operations_tests; do
  echo "== $suite"
  "$build_dir/tests/$suite" --gtest_brief=1
done
ctest --test-dir "$build_dir" -R '^(morvalen_cli_driver|FuzzRegressions)$' --output-on-failure \
  --timeout 900 "$@"

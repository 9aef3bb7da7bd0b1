#!/usr/bin/env bash
# Installs what is needed, checks the include graph and that the architecture notes
# and the glossary name only what exists, builds, checks that the main window holds
# no operation logic (scripts/check_window.py) and that only the selection service
# changes the selections (scripts/check_selections.py), and runs every test: the thread-mode
# tests once more under ThreadSanitizer, the engine, facade, driver and operations suites under
# AddressSanitizer and UndefinedBehaviorSanitizer, the whole suite, and the reader's
# fuzz target for three minutes. Each step prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
step() {
  local start=$SECONDS
  echo "== $*"
  "$@"
  echo "== $1 ${2:-}: $((SECONDS - start)) s"
}
step bash scripts/install-deps.sh
step python3 scripts/check_layers.py
step python3 scripts/check_docs.py
step bash scripts/build.sh
step python3 scripts/check_window.py
step python3 scripts/check_selections.py
BUILD_DIR=build-tsan step bash scripts/tsan.sh
BUILD_DIR=build-asan step bash scripts/asan.sh
export QT_QPA_PLATFORM=offscreen
step ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 1800 -j2
BUILD_DIR=build-fuzz step bash scripts/fuzz.sh "${FUZZ_SECONDS:-180}"

#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the thread-mode tests once
# more under ThreadSanitizer, then the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=build-tsan bash scripts/tsan.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 1800 -j2

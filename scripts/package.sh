#!/usr/bin/env bash
# Builds the Debian package the way a packager does: a Release build (-O3, with -g so
# that the debug-symbols package has something to hold) into ./build-release (or
# $BUILD_DIR), then cpack. Writes morvalen_<version>_<arch>.deb (stripped programs)
# and morvalen-dbgsym_<version>_<arch>.ddeb there, and runs lintian on the package.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-release}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
  -DMORVALEN_BUILD_TESTS=OFF "$@"
cmake --build "$build_dir"
(cd "$build_dir" && cpack -G DEB)
lintian --fail-on error "$build_dir"/morvalen_*.deb

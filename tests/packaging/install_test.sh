#!/bin/bash
# install_test.sh BUILD_DIR GUI(0|1) VERSION
# The installed tree and the Debian package of a build: every file in its place, the
# desktop entry valid and offered for ZIP files, --version answered without a window,
# the package's control fields and file list.
set -uo pipefail
build=$1 gui=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_file() { [ -s "$1" ] || fail "missing $1"; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install"; }

expect_file "$prefix/bin/morvalen-cli"
expect_file "$prefix/share/man/man1/morvalen-cli.1"
expect_file "$prefix/share/doc/morvalen/help.txt"
grep -q "STOPPING AN OPERATION" "$prefix/share/doc/morvalen/help.txt" ||
  fail "help text without its sections"
[ "$("$prefix/bin/morvalen-cli" --version)" = "morvalen-cli $version" ] ||
  fail "morvalen-cli --version"

if [ "$gui" = 1 ]; then
  expect_file "$prefix/bin/morvalen"
  expect_file "$prefix/share/man/man1/morvalen.1"
  desktop=$prefix/share/applications/morvalen.desktop
  expect_file "$desktop"
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  grep -qx 'MimeType=application/zip;inode/directory;' "$desktop" || fail "desktop MimeType"
  grep -qx 'Exec=morvalen %f' "$desktop" || fail "desktop Exec"
  expect_file "$prefix/share/icons/hicolor/scalable/apps/morvalen.svg"
  for size in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/morvalen.png
    expect_file "$png"
    # The PNG header holds the width and height at bytes 16 to 23.
    dims=$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')
    [ "$dims" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "$png is not ${size}x${size}"
  done
  # Answered on the console, without a display and without a window.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prefix/bin/morvalen" --version 2>&1)
  [ $? -eq 0 ] && [ "$out" = "morvalen $version" ] || fail "morvalen --version: $out"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prefix/bin/morvalen" --help 2>&1)
  [ $? -eq 0 ] && grep -q 'FOLDER | ARCHIVE.zip' <<<"$out" || fail "morvalen --help: $out"
fi

# The package, built from the same build folder.
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg") \
  >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$scratch"/pkg/morvalen_*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  fail "no .deb built"
else
  [ "$(dpkg-deb -f "$deb" Package)" = morvalen ] || fail "Package field"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture field"
  depends=$(dpkg-deb -f "$deb" Depends)
  for dep in libc6 libstdc++6 zlib1g; do
    grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
  done
  files=$(dpkg-deb -c "$deb" | awk '{print $6}')
  expected=(./usr/bin/morvalen-cli ./usr/share/man/man1/morvalen-cli.1
            ./usr/share/doc/morvalen/help.txt)
  if [ "$gui" = 1 ]; then
    for dep in libqt6widgets6 libqt6charts6 qt6-qpa-plugins; do
      grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
    done
    expected+=(./usr/bin/morvalen ./usr/share/applications/morvalen.desktop
               ./usr/share/icons/hicolor/scalable/apps/morvalen.svg
               ./usr/share/icons/hicolor/48x48/apps/morvalen.png
               ./usr/share/man/man1/morvalen.1)
  fi
  for f in "${expected[@]}"; do
    grep -qx -- "$f" <<<"$files" || fail "package lacks $f"
  done
  # Nothing outside /usr, nothing from the build machine.
  if grep -v -e '^\./$' -e '^\./usr' <<<"$files" | grep -q .; then fail "files outside /usr"; fi
fi

[ "$failures" -eq 0 ] && echo "packaging: all checks passed"
exit "$failures"

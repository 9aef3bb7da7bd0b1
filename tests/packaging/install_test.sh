#!/bin/bash
# install_test.sh BUILD_DIR GUI(0|1) VERSION
# The installed tree and the Debian package of a build: every file in its place, the
# desktop entry valid and offered for ZIP archives only, --version answered without a
# window, the package's control fields and file list, stripped programs with their
# symbols in a -dbgsym package, compressed man pages, and lintian without errors.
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

# gzip -n: no name and no time in the header (bytes 4 to 7 hold the time).
expect_gzipped() {
  expect_file "$1"
  gzip -t "$1" 2>/dev/null || fail "$1 is not gzip data"
  [ "$(od -An -tx1 -j3 -N5 "$1" | tr -d ' \n')" = 0000000000 ] ||
    fail "$1 carries a name or a time"
}

expect_file "$prefix/bin/morvalen-cli"
expect_gzipped "$prefix/share/man/man1/morvalen-cli.1.gz"
expect_gzipped "$prefix/share/doc/morvalen/changelog.gz"
expect_file "$prefix/share/doc/morvalen/help.txt"
copyright=$prefix/share/doc/morvalen/copyright
expect_file "$copyright"
head -1 "$copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable form"
grep -q "STOPPING AN OPERATION" "$prefix/share/doc/morvalen/help.txt" ||
  fail "help text without its sections"
[ "$("$prefix/bin/morvalen-cli" --version)" = "morvalen-cli $version" ] ||
  fail "morvalen-cli --version"

if [ "$gui" = 1 ]; then
  expect_file "$prefix/bin/morvalen"
  expect_gzipped "$prefix/share/man/man1/morvalen.1.gz"
  desktop=$prefix/share/applications/morvalen.desktop
  expect_file "$desktop"
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  # Archives only: a folder type would make file managers open folders here.
  mime=$(sed -n 's/^MimeType=//p' "$desktop")
  grep -q 'application/zip;' <<<"$mime" || fail "desktop MimeType lacks application/zip: $mime"
  if tr ';' '\n' <<<"$mime" | grep -v -e '^$' -e '^application/.*zip' | grep -q .; then
    fail "desktop MimeType offers more than archives: $mime"
  fi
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
ddeb=$(ls "$scratch"/pkg/morvalen-dbgsym_*.ddeb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  fail "no .deb built"
else
  [ "$(dpkg-deb -f "$deb" Package)" = morvalen ] || fail "Package field"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture field"
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "Morvalen developers <dev@morvalen.org>" ] ||
    fail "Maintainer field: $(dpkg-deb -f "$deb" Maintainer)"
  # A summary line, then the long description: each line begins with a space.
  description=$(dpkg-deb -f "$deb" Description)
  [ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description: $description"
  if tail -n +2 <<<"$description" | grep -v '^ [^ ;]' | grep -q .; then
    fail "long description lines: $description"
  fi
  depends=$(dpkg-deb -f "$deb" Depends)
  for dep in libc6 libstdc++6 zlib1g; do
    grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
  done
  files=$(dpkg-deb -c "$deb" | awk '{print $6}')
  expected=(./usr/bin/morvalen-cli ./usr/share/man/man1/morvalen-cli.1.gz
            ./usr/share/doc/morvalen/help.txt ./usr/share/doc/morvalen/copyright
            ./usr/share/doc/morvalen/changelog.gz)
  if [ "$gui" = 1 ]; then
    for dep in libqt6widgets6 libqt6charts6 qt6-qpa-plugins; do
      grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
    done
    expected+=(./usr/bin/morvalen ./usr/share/applications/morvalen.desktop
               ./usr/share/icons/hicolor/scalable/apps/morvalen.svg
               ./usr/share/icons/hicolor/48x48/apps/morvalen.png
               ./usr/share/man/man1/morvalen.1.gz)
  fi
  for f in "${expected[@]}"; do
    grep -qx -- "$f" <<<"$files" || fail "package lacks $f"
  done
  # Nothing outside /usr, nothing from the build machine.
  if grep -v -e '^\./$' -e '^\./usr' <<<"$files" | grep -q .; then fail "files outside /usr"; fi

  # The programs without symbols or debug sections; those are in the -dbgsym package.
  unpacked=$scratch/unpacked
  dpkg-deb -x "$deb" "$unpacked"
  programs=(morvalen-cli)
  [ "$gui" = 1 ] && programs+=(morvalen)
  for program in "${programs[@]}"; do
    elf=$unpacked/usr/bin/$program
    file -b "$elf" | grep -q ', stripped' || fail "$program not stripped: $(file -b "$elf")"
    if readelf -S "$elf" | grep -q -e '\.symtab' -e '\.debug_'; then
      fail "$program keeps symbols or debug sections"
    fi
  done
  if [ -z "$ddeb" ]; then
    fail "no -dbgsym package"
  else
    [ "$(dpkg-deb -f "$ddeb" Package)" = morvalen-dbgsym ] || fail "dbgsym Package field"
    debugfiles=$(dpkg-deb -c "$ddeb" | awk '{print $6}' | grep -c '^\./usr/lib/debug/\.build-id/.*\.debug$')
    [ "$debugfiles" -eq "${#programs[@]}" ] || fail "dbgsym holds $debugfiles debug files"
  fi

  # Debian's own checks of the package: no error.
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log"; fail "lintian reports errors"; }
  grep -E '^[EW]: ' "$scratch/lintian.log"
fi

[ "$failures" -eq 0 ] && echo "packaging: all checks passed"
exit "$failures"

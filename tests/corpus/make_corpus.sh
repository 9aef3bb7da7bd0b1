#!/usr/bin/env bash
# Regenerates tests/corpus/archives/ from the archivers of this machine (Info-ZIP
# zip, 7-Zip's 7zz, bsdtar, Python's zipfile) and, for what none of them writes,
# from zipbuild.py. The archives are committed: the tests read them, not this
# script, so that a newer tool version changes nothing until they are remade.
# Needs: zip, 7zz, bsdtar, python3, zstd.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/archives"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Made under a zone far from UTC: the tests read under UTC, so a reader that takes
# the DOS time where a UTC time is stored shows a nine-hour shift.
export TZ=Asia/Tokyo LC_ALL=C.UTF-8
mkdir -p "$out"
rm -f "$out"/*.zip "$out"/*.z[0-9][0-9] "$out"/*.zip.[0-9][0-9][0-9]

# The tree: an executable script, a private file, a folder, an empty folder and
# relative links to a file and to a folder, all with known times.
src="$work/src"
mkdir -p "$src/sub" "$src/empty"
printf '#!/bin/sh\necho hi\n' > "$src/run.sh"
printf 'not for others\n' > "$src/secret.txt"
for i in $(seq 1 40); do echo "line $i of the notes, compressible text text text"; done > "$src/notes.txt"
printf 'deeper\n' > "$src/sub/deep.txt"
ln -s notes.txt "$src/link-to-notes"
ln -s sub "$src/link-to-sub"
chmod 0755 "$src/run.sh"; chmod 0600 "$src/secret.txt"; chmod 0644 "$src/notes.txt"
chmod 0640 "$src/sub/deep.txt"; chmod 0750 "$src/empty"; chmod 0755 "$src/sub"
touch -d '2021-03-04 05:06:08 UTC' "$src/run.sh" "$src/notes.txt"
touch -d '2019-11-12 23:58:02 UTC' "$src/secret.txt" "$src/sub/deep.txt"
touch -h -d '2020-07-01 12:00:00 UTC' "$src/link-to-notes" "$src/link-to-sub"
touch -d '2018-01-02 03:04:06 UTC' "$src/sub" "$src/empty"
files=(run.sh secret.txt notes.txt sub/deep.txt)

# Info-ZIP: links stored as links (-y); permission bits and UT/ux extra fields.
(cd "$src" && zip -q -r -y "$out/infozip_links.zip" run.sh notes.txt link-to-notes link-to-sub sub empty)
(cd "$src" && zip -q "$out/infozip_modes.zip" "${files[@]}")

# 7-Zip: links (-snl), bzip2, Deflate64.
(cd "$src" && 7zz a -bd -bso0 -tzip -snl "$out/7zip_links.zip" run.sh notes.txt link-to-notes link-to-sub sub empty)
(cd "$src" && 7zz a -bd -bso0 -tzip -mm=BZip2 "$out/7zip_bzip2.zip" "${files[@]}")
(cd "$src" && 7zz a -bd -bso0 -tzip -mm=Deflate64 "$out/7zip_deflate64.zip" notes.txt run.sh)
# Deflate64 matches from past 32 KiB back and of more than 258 bytes.
python3 - "$work/far.txt" "$work/noise.bin" <<'EOF'
import random, sys
random.seed(17)
block = bytes(random.choice(b'abcdefghij \n') for _ in range(40000))
open(sys.argv[1], 'wb').write(block + block[:30000] + b'-' * 5000)
open(sys.argv[2], 'wb').write(random.randbytes(70000))
EOF
touch -d '2021-03-04 05:06:08 UTC' "$work/far.txt" "$work/noise.bin"
(cd "$work" && 7zz a -bd -bso0 -tzip -mm=Deflate64 "$out/7zip_deflate64_far.zip" far.txt)

# Split sets: Info-ZIP's parts (name.z01, name.zip: records with disk numbers, data
# across parts) and 7-Zip's numbered pieces of one archive (name.zip.001, .002).
(cd "$work" && zip -q -s 64k "$out/infozip_split.zip" noise.bin)
(cd "$work" && head -c 30000 noise.bin > piece.bin && touch -d '2021-03-04 05:06:08 UTC' piece.bin &&
  7zz a -bd -bso0 -tzip -mx=0 -v20k "$out/7zip_split.zip" piece.bin)

# A name without the UTF-8 flag as Info-ZIP writes it from a Latin-1 file system:
# the bytes the file system had, host 3.
mkdir "$work/latin1"
printf 'latin-1 name\n' > "$work/latin1/caf"$'\xe9'".txt"
touch -d '2021-03-04 05:06:08 UTC' "$work/latin1/"*
(cd "$work/latin1" && LC_ALL=C zip -q "$out/infozip_latin1.zip" ./*)

# bsdtar: streams its entries (data descriptors) and stores links as links.
bsdtar --format zip -cf "$out/bsdtar.zip" -C "$src" run.sh secret.txt notes.txt sub empty link-to-notes

# Python: bzip2, LZMA, an archive written to a pipe (so every entry has a data
# descriptor), and code page 437 names.
python3 - "$src" "$out" <<'EOF'
import os, sys, zipfile
src, out = sys.argv[1:3]
for name, method in (('python_bzip2.zip', zipfile.ZIP_BZIP2), ('python_lzma.zip', zipfile.ZIP_LZMA)):
    with zipfile.ZipFile(os.path.join(out, name), 'w', method) as z:
        for f in ('run.sh', 'notes.txt', 'sub/deep.txt'):
            z.write(os.path.join(src, f), f)
EOF
python3 - "$src" <<'EOF' | cat > "$out/python_streamed.zip"
import os, sys, zipfile
src = sys.argv[1]
with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:
    for f in ('notes.txt', 'run.sh'):
        info = zipfile.ZipInfo.from_file(os.path.join(src, f), f)
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(src, f), 'rb') as i, z.open(info, 'w') as o:
            o.write(i.read())
EOF
python3 - "$src" "$out" <<'EOF'
import os, sys, zipfile
src, out = sys.argv[1:3]
# zipfile writes non-ASCII names as UTF-8 with flag bit 11; write ASCII stand-ins of
# the same length and put the code page 437 bytes in their place ("é" is 0x82).
path = os.path.join(out, 'python_cp437.zip')
# Made on FAT, as by the Windows tools that write such names.
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in (('caf#.txt', b'cafe au lait\n'), ('#t#/na#ve.txt', b'summer\n')):
        info = zipfile.ZipInfo(name, (2021, 3, 4, 14, 6, 8))
        info.create_system, info.external_attr = 0, 0x20
        z.writestr(info, data)
data = open(path, 'rb').read()
data = data.replace(b'caf#.txt', b'caf\x82.txt').replace(b'#t#/na#ve.txt', b'\x82t\x82/na\x8bve.txt')
open(path, 'wb').write(data)
# An archive with no entries: the end record alone.
zipfile.ZipFile(os.path.join(out, 'empty.zip'), 'w').close()
EOF

# Data in front of an archive: a shell stub and some binary bytes, with the offsets
# adjusted by zip -A, and left as they are.
(cd "$src" && zip -q "$work/inner.zip" run.sh notes.txt sub/deep.txt)
{ printf '#!/bin/sh\necho "self-extracting stub"\nexit 0\n'; head -c 300 /dev/zero | tr '\0' '\252'; } > "$work/stub"
cat "$work/stub" "$work/inner.zip" > "$out/sfx_unadjusted.zip"
cat "$work/stub" "$work/inner.zip" > "$out/sfx_adjusted.zip"
zip -q -A "$out/sfx_adjusted.zip"

# Hand-built: what no tool here writes.
PYTHONPATH="$here" python3 - "$out" <<'EOF'
import lzma, os, struct, subprocess, sys, zlib
from zipbuild import Entry, build, dostime, extra, raw_deflate, unicode_path_extra
out = sys.argv[1]
when = dostime(2021, 3, 4, 14, 6, 8)
dos = 0 << 8 | 20  # made on FAT: attributes are DOS bits only
def save(name, entries):
    open(os.path.join(out, name), 'wb').write(build(entries))

# OEM (code page 437) header names with Unicode path fields: one the header name can
# spell, one it cannot ("??"), and one whose field is stale (its CRC is of another
# name), which must be ignored.
save('unicode_path.zip', [
    Entry(b'caf\x82.txt', b'OEM name with a Unicode path\n', made_by=dos, when=when,
          central_extra=unicode_path_extra(b'caf\x82.txt', 'café.txt'.encode()),
          local_extra=unicode_path_extra(b'caf\x82.txt', 'café.txt'.encode())),
    Entry(b'??.txt', b'CJK name\n', made_by=dos, when=when,
          central_extra=unicode_path_extra(b'??.txt', '中文.txt'.encode()),
          local_extra=unicode_path_extra(b'??.txt', '中文.txt'.encode())),
    Entry(b'old.txt', b'renamed since\n', made_by=dos, when=when,
          central_extra=unicode_path_extra(b'older.txt', 'new.txt'.encode())),
])

# Folder entries with neither the DOS folder bit nor a Unix mode: one before its
# file, one after it (its folder then exists already), one empty.
save('folder_no_attr.zip', [
    Entry(b'plain/', b'', made_by=dos, external=0, when=when),
    Entry(b'plain/inner.txt', b'inside\n', made_by=dos, external=0x20, when=when),
    Entry(b'later/inner.txt', b'inside\n', made_by=dos, external=0x20, when=when),
    Entry(b'later/', b'', made_by=dos, external=0, when=when),
    Entry(b'hollow/', b'', made_by=dos, external=0, when=when),
])

# The local header names another file than the central directory does.
save('name_mismatch.zip', [
    Entry(b'listed.txt', b'the listing shows this name\n', local_name=b'hidden.txt',
          made_by=dos, when=when),
    Entry(b'same.txt', b'names agree\n', made_by=dos, when=when),
])

# XZ (method 95) and Zstandard (method 93): a whole .xz stream or zstd frame as data.
text = b''.join(b'line %d of a compressible text\n' % i for i in range(60))
save('xz.zip', [Entry(b'text.xz.txt', text, method=95, needed=63, made_by=dos, when=when,
                      payload=lzma.compress(text, format=lzma.FORMAT_XZ))])
frame = subprocess.run(['zstd', '-q', '-c', '-19'], input=text, capture_output=True, check=True).stdout
save('zstd.zip', [Entry(b'text.zst.txt', text, method=93, needed=63, made_by=dos, when=when,
                        payload=frame)])

# Names without the UTF-8 flag from FAT hosts: code page 437, and Shift-JIS (code
# page 932) where the second byte of a character is 0x5C, beside a real "\" separator.
save('cp437_names.zip', [
    Entry(b'r\x82sum\x82.txt', b'cp437\n', made_by=dos, external=0x20, when=when),
    Entry(b'dir\\inner.txt', b'backslash as separator\n', made_by=dos, external=0x20, when=when),
])
save('cp932_names.zip', [
    Entry('表.txt'.encode('cp932'), b'0x5C inside a character\n', made_by=dos, external=0x20,
          when=when),
    Entry('ソフト\\表.txt'.encode('cp932'), b'in a folder\n', made_by=dos, external=0x20,
          when=when),
])

# Extended timestamps past 2038, unsigned: 2039, 2105 and the last second of 2106.
unix = 3 << 8 | 20
def ut(seconds):
    return extra(0x5455, struct.pack('<BI', 1, seconds))
save('times_2038.zip', [
    Entry(name, b'after 2038\n', made_by=unix, external=0o100644 << 16,
          when=dostime(2039, 7, 18), local_extra=ut(t), central_extra=ut(t))
    for name, t in ((b'y2039.txt', 2194560000), (b'y2105.txt', 4260211200),
                    (b'y2106.txt', 4294967295))])

# Damaged archives the peers still read.
def plain():
    return [Entry(b'a.txt', b'first\n', made_by=unix, external=0o100644 << 16, when=when),
            Entry(b'b.txt', text, method=8, payload=raw_deflate(text), made_by=unix,
                  external=0o100644 << 16, when=when)]
# The archive comment's length runs past the end of the file.
open(os.path.join(out, 'comment_past_end.zip'), 'wb').write(
    build(plain(), comment=b'a comment that was cut short')[:-10])
# The last name ends with the bytes of a zip64 end locator.
save('locator_in_name.zip', plain() + [
    Entry(b'endsPK\x06\x07AAAABBBBBBBBCCCC', b'locator-like name\n', made_by=unix,
          external=0o100644 << 16, when=when)])
# Every offset 64 bytes too far, as when bytes in front were cut off after it was made.
data = bytearray(build(plain()))
at = data.index(b'PK\x01\x02')
while data[at:at + 4] == b'PK\x01\x02':
    struct.pack_into('<I', data, at + 42, struct.unpack_from('<I', data, at + 42)[0] + 64)
    at += 46 + sum(struct.unpack_from('<HHH', data, at + 28))
struct.pack_into('<I', data, len(data) - 6, struct.unpack_from('<I', data, len(data) - 6)[0] + 64)
open(os.path.join(out, 'offsets_too_far.zip'), 'wb').write(bytes(data))
# A zip64 local field holding both sizes (as the format asks) where only the
# compressed one overflowed, and a central one holding only the overflowing offset.
deflated = raw_deflate(text)
z64 = bytearray(build([Entry(b'zip64.txt', text, method=8, payload=deflated, csize=0xFFFFFFFF,
                             made_by=unix, external=0o100644 << 16, when=when, needed=45,
                             offset=0xFFFFFFFF,
                             local_extra=extra(0x0001, struct.pack('<QQ', len(text),
                                                                   len(deflated))),
                             central_extra=extra(0x0001, struct.pack('<Q', 0)))]))
struct.pack_into('<I', z64, z64.index(b'PK\x01\x02') + 20, len(deflated))  # true in the centre
open(os.path.join(out, 'zip64_needed_values.zip'), 'wb').write(bytes(z64))
# A stored entry with a data descriptor: no CRC or size in its local header.
descriptor = struct.pack('<IIII', 0x08074B50, zlib.crc32(text), len(text), len(text))
dd = bytearray(build([
    Entry(b'stored_dd.txt', text, flags=0x08, made_by=unix, external=0o100644 << 16, when=when,
          crc=0, size=0, csize=0, payload=text + descriptor),
    Entry(b'after.txt', b'after\n', made_by=unix, external=0o100644 << 16, when=when)]))
struct.pack_into('<III', dd, dd.index(b'PK\x01\x02') + 16, zlib.crc32(text), len(text), len(text))
open(os.path.join(out, 'stored_descriptor.zip'), 'wb').write(bytes(dd))
EOF
ls -l "$out"

# Password-protected archives, in a folder of their own, opened with the password
# in password.txt. Python's zipfile writes no encrypted archive.
enc="$here/encrypted"
mkdir -p "$enc"
rm -f "$enc"/*.zip
pass='corpus pass 42'
printf '%s\n' "$pass" > "$enc/password.txt"
for aes in AES128 AES192 AES256 ZipCrypto; do
  name=$(echo "$aes" | tr '[:upper:]' '[:lower:]')
  (cd "$src" && 7zz a -bd -bso0 -tzip -p"$pass" -mem="$aes" "$enc/7zip_$name.zip" "${files[@]}")
done
(cd "$src" && 7zz a -bd -bso0 -tzip -p"$pass" -mem=AES256 -mx0 "$enc/7zip_aes256_stored.zip" "${files[@]}")
(cd "$src" && zip -q -P "$pass" "$enc/infozip_zipcrypto.zip" "${files[@]}")
# Written to a pipe: the CRC follows the data, so the check byte is the time's.
(cd "$src" && zip -q -P "$pass" - "${files[@]}" > "$enc/infozip_streamed_zipcrypto.zip")
bsdtar --format zip --options zip:encryption=aes256 --passphrase "$pass" \
  -cf "$enc/bsdtar_aes256.zip" -C "$src" "${files[@]}"
bsdtar --format zip --options zip:encryption=zipcrypt --passphrase "$pass" \
  -cf "$enc/bsdtar_zipcrypto.zip" -C "$src" "${files[@]}"
ls -l "$enc"

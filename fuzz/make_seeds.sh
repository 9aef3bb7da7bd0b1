#!/usr/bin/env bash
# Remakes the seed archives of fuzz/corpus/: Morvalen's own (through morvalen-cli),
# Info-ZIP's and Python's, each small so that the fuzzer mutates them quickly. The
# archives of tests/corpus/ are seeds too; scripts/fuzz.sh reads them from there.
# usage: fuzz/make_seeds.sh PATH/TO/morvalen-cli
set -euo pipefail
cli="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/tree/sub/inner" "$work/tree/hollow"
rm -f "$out"/*.zip
printf 'hello\n' > "$work/tree/a.txt"
: > "$work/tree/empty.txt"
for i in $(seq 1 30); do echo "compressible line $i compressible"; done > "$work/tree/sub/text.txt"
head -c 700 /dev/urandom > "$work/tree/sub/inner/noise.bin"

"$cli" zip "$work/tree" "$out/morvalen_tree.zip" --recursive > /dev/null
"$cli" zip "$work/tree/sub" "$out/morvalen_flat.zip" > /dev/null

(cd "$work/tree" && zip -q -r "$out/infozip_tree.zip" . -z <<< 'an archive comment')
(cd "$work/tree" && zip -q -0 "$out/infozip_stored.zip" a.txt sub/text.txt)
(cd "$work/tree" && zip -q -P not-a-secret "$out/infozip_encrypted.zip" a.txt)
# Encrypted with the password the fuzz target answers: AES (ours and 7-Zip's) and
# the traditional cipher, so that mutations reach the ciphers and what follows them.
printf 'not-a-secret\n' > "$work/password"
"$cli" zip "$work/tree/sub" "$out/morvalen_aes.zip" --encrypt --password-file "$work/password" > /dev/null
(cd "$work/tree" && 7zz a -bd -bso0 -tzip -pnot-a-secret -mem=AES128 "$out/7zip_aes128.zip" a.txt sub/text.txt)
(cd "$work/tree" && 7zz a -bd -bso0 -tzip -pnot-a-secret -mem=ZipCrypto "$out/7zip_zipcrypto.zip" sub/text.txt)

python3 - "$out" <<'PY'
import io, os, sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(os.path.join(out, 'python_zip64.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('forced.txt', 'w', force_zip64=True) as f:
        f.write(b'zip64 extra fields on a small entry\n' * 3)
    z.writestr('plain.txt', b'plain\n')
    z.comment = b'python comment'
buf = io.BytesIO()
class Pipe:  # no seek, no tell: entries get data descriptors
    def write(self, b): return buf.write(b)
    def flush(self): pass
with zipfile.ZipFile(Pipe(), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('streamed.txt', b'streamed data\n' * 5)
    z.writestr('dir/', b'')
open(os.path.join(out, 'python_descriptor.zip'), 'wb').write(buf.getvalue())
PY
# Deflate64 with matches from past 32 KiB back; a split set laid end to end (the fuzz
# target cuts an input that starts with the spanned marker into 64 KiB parts again);
# a set of one part, which keeps the marker in front.
python3 - "$work/d64" <<'PY'
import random, sys
random.seed(64)
block = bytes(random.choice(b'abcdefgh \n') for _ in range(36000))
open(sys.argv[1], 'wb').write(block + block[:20000] + b'\0' * 300)
PY
(cd "$work" && 7zz a -bd -bso0 -tzip -mm=Deflate64 "$out/7zip_deflate64_far.zip" d64)
head -c 70000 /dev/urandom > "$work/noise70k"
(cd "$work" && zip -q -s 64k split.zip noise70k && cat split.z01 split.zip > "$out/infozip_split_joined.zip")
(cd "$work/tree" && zip -q -s 1m "$out/infozip_spanned_one.zip" a.txt sub/text.txt)
ls -l "$out"

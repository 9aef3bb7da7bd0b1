#!/usr/bin/env python3
"""Hostile archives, built byte by byte: links in the way, overlapping entries,
data larger than declared, one name many times, absurd sizes, an end record that
undercounts. Every archive stays small (the large ones are runs of zeros).

usage: make_hostile.py OUTDIR    (the two link archives are committed beside this)
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from zipbuild import (Entry, build, central_header, dostime, end_record,  # noqa: E402
                      extra, local_header, raw_deflate)

WHEN = dostime(2021, 3, 4, 5, 6, 8)
UNIX = 3 << 8 | 20


def unix(mode, dos=0):
    return mode << 16 | dos


def links(out):
    # The archive makes "link" point out of the output folder, then writes through it.
    write(out, 'link_then_through.zip', build([
        Entry(b'link', b'../outside', made_by=UNIX, external=unix(0o120777), when=WHEN),
        Entry(b'link/x', b'escaped\n', made_by=UNIX, external=unix(0o100644), when=WHEN),
    ]))
    # For an output folder that already holds "link" -> outside: a folder entry of
    # mode 000 (its mode and time must not reach the outside folder) and a file.
    write(out, 'through_existing_link.zip', build([
        Entry(b'link/', b'', made_by=UNIX, external=unix(0o040000, 0x10), when=WHEN),
        Entry(b'link/x', b'escaped\n', made_by=UNIX, external=unix(0o100644), when=WHEN),
    ]))


def overlap(out, mib):
    # 64 central entries sharing one local header: a bomb of 64 x mib MiB.
    data = bytes(mib << 20)
    first = Entry(b'copy00.bin', data, method=8, payload=raw_deflate(data), when=WHEN)
    head = local_header(first) + first.payload
    cd = b''.join(central_header(Entry(b'copy%02d.bin' % i, data, method=8,
                                       payload=first.payload, when=WHEN), 0)
                  for i in range(64))
    write(out, 'overlap.zip', head + cd + end_record(64, len(cd), len(head)))


def inflate_past(out, mib):
    # Declares 10 bytes; the deflate stream gives mib MiB, with a CRC that matches them.
    data = bytes(mib << 20)
    write(out, 'inflate_past_size.zip', build([
        Entry(b'small.txt', data, method=8, payload=raw_deflate(data), size=10, when=WHEN)]))


def many_names(out, count):
    write(out, 'same_name_%d.zip' % count,
          build([Entry(b'same.txt', b'%d\n' % i, when=WHEN) for i in range(count)]))


def huge_size(out):
    # Sizes that add up past 2^63: 4 bytes plus a zip64 size of 2^63 - 2.
    data = b'hello'
    payload = raw_deflate(data)
    huge = (1 << 63) - 2
    small = Entry(b'small.txt', b'abc\n', when=WHEN)
    second = len(local_header(small)) + len(small.payload)
    big = Entry(b'huge.bin', data, method=8, payload=payload, size=0xFFFFFFFF,
                csize=0xFFFFFFFF, needed=45, made_by=UNIX | 45, when=WHEN,
                offset=0xFFFFFFFF, disk=0xFFFF,
                local_extra=extra(0x0001, struct.pack('<QQ', huge, len(payload))),
                central_extra=extra(0x0001, struct.pack('<QQQI', huge, len(payload), second, 0)))
    write(out, 'huge_declared_size.zip', build([small, big]))


def undercounted(out):
    write(out, 'end_record_undercounts.zip', build(
        [Entry(b'one.txt', b'1\n', when=WHEN), Entry(b'two.txt', b'2\n', when=WHEN),
         Entry(b'three.txt', b'3\n', when=WHEN)], end_count=2))


def write(out, name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    links(out)
    if '--links-only' not in sys.argv:
        overlap(out, 4)
        inflate_past(out, 64)
        many_names(out, 2000)
        huge_size(out)
        undercounted(out)

"""Byte-level ZIP building for archives no ordinary tool writes: hand-picked
methods, names, attributes and deliberately inconsistent records. Follows the
record layouts of PKWARE's APPNOTE.TXT."""

import struct
import zlib

LOCAL_SIG = 0x04034B50
CENTRAL_SIG = 0x02014B50
END_SIG = 0x06054B50


def dostime(year, month, day, hour=0, minute=0, second=0):
    """(time, date) words of a DOS date and time."""
    return ((hour << 11) | (minute << 5) | (second // 2),
            ((year - 1980) << 9) | (month << 5) | day)


def extra(header_id, payload):
    return struct.pack('<HH', header_id, len(payload)) + payload


def unicode_path_extra(header_name, utf8_name):
    """Info-ZIP Unicode path field 0x7075: version 1, CRC-32 of the header name."""
    return extra(0x7075, struct.pack('<BI', 1, zlib.crc32(header_name)) + utf8_name)


def raw_deflate(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Entry:
    def __init__(self, name, data=b'', *, method=0, payload=None, crc=None, size=None,
                 csize=None, flags=0, made_by=(3 << 8) | 20, needed=20, external=0,
                 when=(0, 0x21), local_name=None, local_extra=b'', central_extra=b'',
                 offset=None, disk=0):
        self.name = name  # bytes, as stored in the central header
        self.local_name = name if local_name is None else local_name
        self.payload = data if payload is None else payload  # the stored bytes
        self.method = method
        self.crc = zlib.crc32(data) if crc is None else crc
        self.size = len(data) if size is None else size
        self.csize = len(self.payload) if csize is None else csize
        self.flags = flags
        self.made_by = made_by
        self.needed = needed
        self.external = external
        self.when = when
        self.local_extra = local_extra
        self.central_extra = central_extra
        self.offset = offset  # force the central header's local offset
        self.disk = disk


def local_header(e):
    t, d = e.when
    return struct.pack('<IHHHHHIIIHH', LOCAL_SIG, e.needed, e.flags, e.method, t, d,
                       e.crc, e.csize, e.size, len(e.local_name),
                       len(e.local_extra)) + e.local_name + e.local_extra


def central_header(e, offset):
    t, d = e.when
    return struct.pack('<IHHHHHHIIIHHHHHII', CENTRAL_SIG, e.made_by, e.needed, e.flags,
                       e.method, t, d, e.crc, e.csize, e.size, len(e.name),
                       len(e.central_extra), 0, e.disk, 0, e.external,
                       offset) + e.name + e.central_extra


def end_record(count, cd_size, cd_offset, *, disk_count=None, comment=b''):
    return struct.pack('<IHHHHIIH', END_SIG, 0, 0, count if disk_count is None else disk_count,
                       count, cd_size, cd_offset, len(comment)) + comment


def build(entries, *, end_count=None, comment=b''):
    """Local headers and data, then the central directory, then the end record."""
    out = bytearray()
    offsets = []
    for e in entries:
        offsets.append(len(out))
        out += local_header(e) + e.payload
    cd_offset = len(out)
    for e, off in zip(entries, offsets):
        out += central_header(e, off if e.offset is None else e.offset)
    count = len(entries) if end_count is None else end_count
    out += end_record(count, len(out) - cd_offset, cd_offset, comment=comment)
    return bytes(out)

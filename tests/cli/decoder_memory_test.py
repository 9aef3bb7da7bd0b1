#!/usr/bin/env python3
"""The LZMA decoders share one memory budget over the whole run: XZ entries whose
dictionaries do not fit side by side wait for each other whatever the number of
jobs, and one whose dictionary can never fit is refused with a message.

    decoder_memory_test.py CLI            # the quick cases
    decoder_memory_test.py CLI --large    # four 768 MiB dictionaries on four jobs
"""
import lzma
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

CLI = None
LARGE = False
MIB = 1024 * 1024


def xz_declaring(chunks, dict_code):
    """An .xz stream of the chunks whose block header declares the dictionary size
    coded as dict_code (35: 768 MiB, 37: 1.5 GiB), made with a small one: data that
    only reaches back a little is valid with any larger dictionary."""
    c = lzma.LZMACompressor(lzma.FORMAT_XZ, check=lzma.CHECK_CRC32,
                            filters=[{"id": lzma.FILTER_LZMA2, "dict_size": MIB, "mf": lzma.MF_HC3,
                                      "mode": lzma.MODE_FAST, "nice_len": 273}])
    out = bytearray()
    crc, size = 0, 0
    for chunk in chunks:
        out += c.compress(chunk)
        crc = zlib.crc32(chunk, crc)
        size += len(chunk)
    out += c.flush()
    # Stream header (12 bytes), then the block header: size, flags (no sizes stored),
    # the LZMA2 filter (id 0x21, one property byte: the dictionary), padding, CRC-32.
    header_size = (out[12] + 1) * 4
    assert out[13] & 0xC0 == 0 and out[14:16] == b"\x21\x01", bytes(out[12:20])
    out[16] = dict_code
    out[12 + header_size - 4:12 + header_size] = struct.pack(
        "<I", zlib.crc32(bytes(out[12:12 + header_size - 4])))
    return bytes(out), crc, size


def write_zip(path, members):
    """members: (name, xz data, crc, size); method 95, as 7-Zip writes XZ."""
    with open(path, "wb") as f:
        central = b""
        for name, data, crc, size in members:
            offset = f.tell()
            n = name.encode()
            fields = struct.pack("<HHHHHIIIHH", 63, 0, 95, 0, 0x21, crc, len(data), size, len(n), 0)
            f.write(b"PK\x03\x04" + fields + n)
            f.write(data)
            central += (b"PK\x01\x02" + struct.pack("<H", 63) + fields +
                        struct.pack("<HHHII", 0, 0, 0, 0o644 << 16, offset) + n)
        start = f.tell()
        f.write(central)
        f.write(b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(members), len(members),
                                            len(central), start, 0))


def run(archive, dest, jobs):
    os.makedirs(dest)
    proc = subprocess.Popen([CLI, "unzip", archive, dest, "--jobs", str(jobs)],
                            cwd=os.path.dirname(dest), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    output = proc.stdout.read().decode(errors="replace")
    proc.stdout.close()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, output, usage.ru_maxrss * 1024


class DecoderMemoryTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="morvalen-xzmem-")

    def tearDown(self):
        self.tmp.cleanup()

    def test_dictionary_that_can_never_fit_is_refused_and_the_others_extracted(self):
        text = b"one budget for every job\n" * 4000
        fits = xz_declaring([text], 35)
        never = xz_declaring([text], 37)
        archive = os.path.join(self.tmp.name, "a.zip")
        write_zip(archive, [("a.txt", *fits), ("huge.txt", *never), ("b.txt", *fits)])
        code, output, _ = run(archive, os.path.join(self.tmp.name, "out"), 4)
        self.assertNotEqual(code, 0, output)
        self.assertIn("too much memory", output)
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(self.tmp.name, "out", name), "rb") as f:
                self.assertEqual(f.read(), text)

    def test_four_768_mib_dictionaries_on_four_jobs_stay_under_1_2_gib(self):
        if not LARGE:
            self.skipTest("large: pass --large")
        size = 800 * MIB  # beyond the dictionary, so that all of it is used
        data, crc, n = xz_declaring((bytes(MIB) for _ in range(size // MIB)), 35)
        archive = os.path.join(self.tmp.name, "big.zip")
        write_zip(archive, [(f"zeros{i}.bin", data, crc, n) for i in range(4)])
        code, output, peak = run(archive, os.path.join(self.tmp.name, "out"), 4)
        self.assertEqual(code, 0, output)
        for i in range(4):
            self.assertEqual(os.path.getsize(os.path.join(self.tmp.name, "out",
                                                          f"zeros{i}.bin")), size)
        self.assertLess(peak, 1.2 * 1024 * MIB, f"peak RSS {peak / MIB:.0f} MiB")


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv[1])
    LARGE = "--large" in sys.argv[2:]
    unittest.main(argv=[sys.argv[0]], verbosity=2)

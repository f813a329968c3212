#!/usr/bin/python3
"""Writes image cache ("CACH") and palette cache files into the folder given, field by field with struct, in
the stream encoding of assets: four-byte signatures most significant first, compact little-endian integers."""
import os
import struct
import sys

out = sys.argv[1]


def sig(v):
    return struct.pack(">I", v)


def u32(v):  # compact unsigned 32-bit
    if v <= 253:
        return struct.pack("<B", v)
    if v <= 65534:
        return b"\xfe" + struct.pack("<H", v)
    return b"\xff" + struct.pack("<I", v)


def i32(v):  # compact signed 32-bit
    if -126 <= v <= 125:
        return struct.pack("<b", v)
    if -32766 <= v <= 32766:
        return b"\x7e" + struct.pack("<h", v)
    return b"\x7f" + struct.pack("<i", v)


def s64(v):  # compact signed 64-bit
    if -125 <= v <= 124:
        return struct.pack("<b", v)
    if -32766 <= v <= 32766:
        return b"\x7d" + struct.pack("<h", v)
    if -2147483646 <= v <= 2147483646:
        return b"\x7e" + struct.pack("<i", v)
    return b"\x7f" + struct.pack("<q", v)


def cach(fmt, asset, width, height, kept1, kept2, bits, rle, data, size=None, magic=0x43414348):
    size = len(data) if size is None else size
    return (sig(magic) + sig(fmt) + sig(asset) + u32(width) + u32(height) + i32(kept1) + i32(kept2)
            + struct.pack("<bB", bits, rle) + u32(size) + bytes(data))


def pal(fmt, asset, count, entries, stored=None, magic=0x0051414C):
    body = sig(magic) + sig(fmt) + sig(asset)
    if fmt == 0x10001:
        body += struct.pack("<Q", stored)
    elif fmt == 0x10002:
        body += s64(stored)
    return body + i32(count) + b"".join(bytes(e) for e in entries)


px32 = bytes(range(1, 25))
files = {
    # Good images.
    "rle3.cach": cach(0x10003, 11, 5, 1, -7, 300, 8, 1, [3, 0, 2, 7, 9]),
    "rle4.cach": cach(0x10004, 12, 5, 1, 0, 0, 8, 1, [254, 4, 5, 128, 0, 1, 0, 0]),
    "runs8.cach": cach(0x10004, 13, 4, 2, 0, 0, 8, 0, [2, 7, 2, 1, 2, 0, 9, 4, 3, 3, 3, 3]),
    "short8.cach": cach(0x10004, 14, 4, 2, 0, 0, 8, 0, [2, 7, 2, 1, 2]),
    "px32.cach": cach(0x10004, 15, 3, 2, 0, 0, 32, 0, px32),
    "empty.cach": cach(0x10004, 16, 3, 2, 0, 0, 32, 0, []),
    # Damaged images.
    "badsig.cach": cach(0x10004, 17, 3, 2, 0, 0, 32, 0, px32, magic=0x58414348),
    "truncated.cach": cach(0x10004, 18, 3, 2, 0, 0, 32, 0, px32[:10], size=24),
    "header.cach": cach(0x10004, 19, 3, 2, 0, 0, 32, 0, px32)[:15],
    "width0.cach": cach(0x10004, 20, 0, 2, 0, 0, 32, 0, px32),
    "wide.cach": cach(0x10004, 21, 16385, 1, 0, 0, 32, 0, px32),
    "bits12.cach": cach(0x10004, 22, 3, 2, 0, 0, 12, 0, px32),
    "bitsneg.cach": cach(0x10004, 23, 3, 2, 0, 0, -8, 0, px32),
    "plainshort.cach": cach(0x10004, 24, 3, 2, 0, 0, 32, 0, px32[:20]),
    "rlehuge.cach": cach(0x10003, 25, 16384, 16384, 0, 0, 8, 1, [255, 1, 0] * 10),
    "rowsshort.cach": cach(0x10003, 26, 5, 2, 0, 0, 8, 1, [3, 0, 2, 7, 9, 4, 1, 0]),
    "rowslong.cach": cach(0x10003, 27, 5, 1, 0, 0, 8, 1, [6, 1, 0]),
    "runspast.cach": cach(0x10004, 28, 4, 1, 0, 0, 8, 0, [3, 7, 2, 1, 2]),
    "runscut.cach": cach(0x10004, 29, 4, 1, 0, 0, 8, 0, [2, 7, 5, 1]),
    # Palettes.
    "two.pal": pal(0x10000, 7, 2, [(1, 2, 3, 4), (5, 6, 7, 8)]),
    "raw.pal": pal(0x10001, 8, 1, [(9, 9, 9, 9)], stored=0x1122334455667788),
    "compact.pal": pal(0x10002, 9, 3, [(1, 1, 1, 1), (2, 2, 2, 2), (3, 3, 3, 3)], stored=123456789),
    "newer.pal": pal(0x10003, 10, 1, [(1, 1, 1, 1)]),
    "badsig.pal": pal(0x10000, 10, 1, [(1, 1, 1, 1)], magic=0x0051414D),
    "count300.pal": pal(0x10000, 10, 300, [(1, 1, 1, 1)] * 300),
    "countneg.pal": pal(0x10000, 10, -1, []),
    "countshort.pal": pal(0x10000, 10, 10, [(1, 1, 1, 1)] * 3),
}
for name, content in files.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(content)

#!/usr/bin/env python3
"""Check values of the course server's cached objects, written from the format's description with struct and zlib.

The check value of an object is the CRC-32 of every value name and value in name order (bytewise), in the compact
stream encoding: little-endian; an unsigned 32-bit number (a length) is one byte up to 253, else 0xFE and two
bytes up to 65534, else 0xFF and four bytes; a signed 32-bit number is one byte from -126 to 125, else 0x7E and two
bytes from -32766 to 32766, else 0x7F and four bytes; a string is its length and its bytes; a value is its type
byte and its payload (4: a 32-bit integer, 6: a string, 12: a dictionary, its count and its name/value pairs in
name order).

Usage: object_crc_reference.py DUMP
Reads the server's JSON dump and prints, as one JSON line, [type, learner, crc, size] of every object of its
"cachedobjects" section, computed from the object's "values" (numbers taken as 32-bit integers, texts as strings,
objects as dictionaries); size is the number of bytes the CRC runs over.
"""
import json
import struct
import sys
import zlib


def u32(v):
    if v <= 253:
        return bytes([v])
    if v <= 65534:
        return b"\xfe" + struct.pack("<H", v)
    return b"\xff" + struct.pack("<I", v)


def i32(v):
    if -126 <= v <= 125:
        return struct.pack("<b", v)
    if -32766 <= v <= 32766:
        return b"\x7e" + struct.pack("<h", v)
    return b"\x7f" + struct.pack("<i", v)


def string(b):
    return u32(len(b)) + b


def pairs(d):
    out = b""
    for k in sorted(d, key=lambda s: s.encode()):
        out += string(k.encode()) + variant(d[k])
    return out


def variant(v):
    if isinstance(v, bool):
        raise TypeError(v)
    if isinstance(v, int):
        return b"\x04" + i32(v)
    if isinstance(v, str):
        return b"\x06" + string(v.encode())
    if isinstance(v, dict):
        return b"\x0c" + u32(len(v)) + pairs(v)
    raise TypeError(v)


def main():
    dump = json.load(open(sys.argv[1], encoding="utf-8"))
    out = []
    for o in dump["cachedobjects"]:
        data = pairs(o["values"])
        out.append([o["type"], o["learner"], zlib.crc32(data) & 0xFFFFFFFF, len(data)])
    print(json.dumps(out))


main()

#!/usr/bin/env python3
"""Cached-object reference, written from the format's description with struct and zlib.

The compact Storage encoding: little-endian; an unsigned 32-bit number is one byte up to 253, else 0xFE and
two bytes up to 65534, else 0xFF and four bytes; a signed 32-bit number is one byte from -126 to 125, else
0x7E and two bytes from -32766 to 32766, else 0x7F and four bytes; a string is its length (unsigned) and its
bytes; a variant is its type byte and its value (4 = 32-bit integer, 6 = string, 12 = dictionary: a count and
name/value pairs in name order).

Commands:
  crc                 one line per case: name and the CRC-32 of the values, each name then its variant
  header FILE         the clear header of a stored record: oid ccoVersion localRevision generation
  journal FILE        one line per journal record: removed type oid user token-length
  golden              the plain "load2", "merge2" and "save2" requests of the exchange test, as message
                      bytes of tests/data/Net/request_reference.py, the check value of "merge2" from zlib
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Net"))
from request_reference import message  # noqa: E402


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


def variant(v):
    if isinstance(v, int):
        return b"\x04" + i32(v)
    if isinstance(v, bytes):
        return b"\x06" + string(v)
    if isinstance(v, dict):
        return b"\x0c" + dictionary(v)
    raise TypeError(v)


def dictionary(d):
    out = u32(len(d))
    for k in sorted(d):
        out += string(k) + variant(d[k])
    return out


def values_crc(d):
    data = b""
    for k in sorted(d):
        data += string(k) + variant(d[k])
    return zlib.crc32(data) & 0xFFFFFFFF


CASES = {
    "empty": {},
    "flat": {b"Alpha": 1, b"Beta": b"two", b"Gamma": -300},
    "nested": {b"Lesson": {b"score": 70000, b"name": b"Reading", b"inner": {b"x": -5}}, b"Zed": 0},
    "nul": {b"Text": b"a\x00b", b"N\x00": 7},
    "mib": {b"Big": b"x" * (1 << 20)},
}


def read_u32(data, pos):
    b = data[pos]
    if b <= 253:
        return b, pos + 1
    if b == 0xFE:
        return struct.unpack_from("<H", data, pos + 1)[0], pos + 3
    return struct.unpack_from("<I", data, pos + 1)[0], pos + 5


def request(command, user, kind, oid, version, write_rest):
    def values(w):
        w.long(user)
        w.string(b"Tok-%d" % user)
        w.string(kind)
        w.long(oid)
        w.long(version)
        write_rest(w)
    return message("<", b"CachedObjectProxy", command, 1, values).hex()


def golden():
    print("request_load2", request(b"load2", 42, b"AGData", 42, 0, lambda w: None))

    def merge(w):
        w.map([(b"Beta", ("string", b"two"))], w.string, lambda v: w.variant(*v))
        w.vector([b"Gone"], w.string)
        w.long(values_crc({b"Alpha": 1, b"Beta": b"two"}))
    print("request_merge2", request(b"merge2", 42, b"AGData", 42, 3, merge))

    def save(w):
        w.map([(b"Alpha", ("int32", 9))], w.string, lambda v: w.variant(*v))
    print("request_save2", request(b"save2", 43, b"AGData", 43, 0, save))


def main():
    if sys.argv[1] == "golden":
        golden()
    elif sys.argv[1] == "crc":
        for name, d in CASES.items():
            print(name, "%08x" % values_crc(d))
    elif sys.argv[1] == "header":
        data = open(sys.argv[2], "rb").read()
        pos = 0
        fields = []
        for _ in range(4):
            v, pos = read_u32(data, pos)
            fields.append(v)
        print(*fields)
    elif sys.argv[1] == "journal":
        data = open(sys.argv[2], "rb").read()
        pos = 0
        while pos < len(data):
            removed = data[pos]
            n, pos = read_u32(data, pos + 1)
            kind = data[pos:pos + n].decode()
            pos += n
            oid, pos = read_u32(data, pos)
            user, pos = read_u32(data, pos)
            n, pos = read_u32(data, pos)
            pos += n
            print(removed, kind, oid, user, n)


main()

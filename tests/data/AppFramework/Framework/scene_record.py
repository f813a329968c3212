#!/usr/bin/python3
"""Independent reader and writer of a scene's own record in a scene file body.

The body stores unsigned 32-bit integers compactly, little-endian: a value up to 253 is one byte; up to 65534
it is the byte 0xFE and a 16-bit value; anything larger is the byte 0xFF and a 32-bit value. The record is the
inactivity timeout (such an integer), then, for format versions 0x90020 and later, the update-strategy byte.

  scene_record.py decode VERSION HEX            -> "timeout=N strategy=N" (error when bytes are short or left)
  scene_record.py encode VERSION TIMEOUT STRAT  -> the record's bytes in hex
"""
import struct
import sys


def read_u32(data, at):
    (first,) = struct.unpack_from("<B", data, at)
    if first <= 253:
        return first, at + 1
    if first == 0xFE:
        (value,) = struct.unpack_from("<H", data, at + 1)
        return value, at + 3
    (value,) = struct.unpack_from("<I", data, at + 1)
    return value, at + 5


def write_u32(value):
    if value <= 253:
        return struct.pack("<B", value)
    if value <= 65534:
        return struct.pack("<BH", 0xFE, value)
    return struct.pack("<BI", 0xFF, value)


def main():
    mode, version = sys.argv[1], int(sys.argv[2], 0)
    if mode == "decode":
        data = bytes.fromhex(sys.argv[3])
        timeout, at = read_u32(data, 0)
        strategy = 0
        if version >= 0x90020:
            (strategy,) = struct.unpack_from("<B", data, at)
            at += 1
        if at != len(data):
            raise SystemExit("%d bytes left over" % (len(data) - at))
        print("timeout=%d strategy=%d" % (timeout, strategy))
    else:
        out = write_u32(int(sys.argv[3], 0))
        if version >= 0x90020:
            out += struct.pack("<B", int(sys.argv[4], 0))
        print(out.hex())


main()

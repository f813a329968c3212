#!/usr/bin/env python3
"""Bit patterns of IEEE 754 numbers as Python's struct module packs them.

Each argument is "f:<value>" (single precision) or "d:<value>" (double precision), the value written as a
hexadecimal float ("0x1.8p+0"), "inf", "-inf" or "nan". Prints one line per argument: the little-endian bytes
and the big-endian bytes in hexadecimal, separated by a blank.
"""
import struct
import sys

for arg in sys.argv[1:]:
    kind, text = arg.split(":", 1)
    value = float.fromhex(text)
    code = {"f": "f", "d": "d"}[kind]
    print(struct.pack("<" + code, value).hex(), struct.pack(">" + code, value).hex())

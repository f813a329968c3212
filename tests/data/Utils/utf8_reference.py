#!/usr/bin/env python3
"""Prints the UTF-8 bytes Python gives each code point of a sample covering every encoded length and its
boundaries: one line per code point, its decimal value and the bytes in lower-case hexadecimal."""

points = set(range(0, 0x800))
points.update(range(0x800, 0x10000, 61))
points.update(range(0x10000, 0x110000, 4099))
points.update([0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x1F600,
               0x10FFFE, 0x10FFFF])
points = sorted(p for p in points if not 0xD800 <= p <= 0xDFFF)
for p in points:
    print(p, chr(p).encode("utf-8").hex())

#!/usr/bin/python3
"""Older path layouts, built with struct. One line per case:
  <name> <file format version, hex> <stream order: le|be> <record bytes, hex>
The record: header word, byte length L, L bytes of 9-byte records (op byte, x and y as little-endian floats,
whatever the stream order) possibly ended by a zero byte, then the bounds: four floats, or four signed 32-bit
integers up to version 0x8000D. Counts and bounds use four-byte integers in the stream order.
"""
import struct


def record(op, x, y):
    return op + struct.pack("<ff", x, y)


def legacy(order, body, bounds, integer_bounds=False, length=None):
    e = "<" if order == "le" else ">"
    out = struct.pack(e + "II", 0x12345678, len(body) if length is None else length) + body
    return out + struct.pack(e + ("4i" if integer_bounds else "4f"), *bounds)


two = record(b"M", 1.0, 2.0) + record(b"l", 3.0, -4.0)
cases = [
    ("two_records", 0x90027, "le", legacy("le", two, (9, 9, 9, 9))),
    ("two_records_be", 0x90000, "be", legacy("be", two, (9, 9, 9, 9))),
    ("integer_bounds", 0x8000D, "le", legacy("le", two, (-5, 6, 70, 80), integer_bounds=True)),
    ("integer_bounds_be", 0x70000, "be", legacy("be", two, (-5, 6, 70, 80), integer_bounds=True)),
    ("float_bounds_above", 0x8000E, "le", legacy("le", two, (-5.5, 6, 70, 80.25))),
    ("trailing_zero", 0x90027, "le", legacy("le", record(b"M", 1.0, 2.0) + b"\0", (0, 0, 0, 0))),
    ("trailing_other", 0x90027, "le", legacy("le", record(b"M", 1.0, 2.0) + b"\7", (0, 0, 0, 0))),
    ("other_op", 0x90027, "le", legacy("le", record(b"M", 1.0, 2.0) + record(b"c", 3.0, 4.0), (0, 0, 0, 0))),
    ("zero_first", 0x90027, "le", legacy("le", b"\0" + record(b"M", 1.0, 2.0)[1:], (0, 0, 0, 0))),
    ("empty", 0x90027, "le", legacy("le", b"", (1, 2, 3, 4))),
    ("lying_length", 0x90027, "le", legacy("le", two, (0, 0, 0, 0), length=0x7FFFFFF0)),
]
for name, version, order, data in cases:
    print(name, "%x" % version, order, data.hex())

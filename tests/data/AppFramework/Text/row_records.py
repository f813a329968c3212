# Text row records built with struct, one case a line: name, format version (hex), bytes (hex).
# A row: font id, style id, run count (compact unsigned integers: one byte up to 253), then for each run its
# type (compact signed integer, one byte from -126 to 125; only in files after format 0x80009) and its run
# record: hard-return byte, tab byte, [read-only byte from format 0x90014 on], font id, style id, the text
# (its length in UTF-16 units, compact, and the units, little-endian).
import struct


def compact(value):
    if value <= 253:
        return struct.pack("<B", value)
    if value <= 65534:
        return struct.pack("<BH", 0xFE, value)
    return struct.pack("<BI", 0xFF, value)


def text(s):
    units = s.encode("utf-16-le")
    return compact(len(units) // 2) + units


def run(version, flags, font, style, s, kind=0):
    typed = struct.pack("<b", kind) if version > 0x80009 else b""
    if version < 0x90014:
        flags = flags[:2]
    return typed + bytes(flags) + compact(font) + compact(style) + text(s)


def row(version, font, style, runs, count=None):
    body = b"".join(run(version, *r) for r in runs)
    return compact(font) + compact(style) + compact(len(runs) if count is None else count) + body


cases = [
    ("two_runs", 0x90014, row(0x90014, 1, 0, [([0, 0, 0], 0, 0, "Hello "), ([1, 0, 0], 1, 1, "world\r")])),
    ("untyped", 0x80009, row(0x80009, 0, 0, [([0, 1, 0], 0, 0, "Hi\tthere")])),
    ("old_returns", 0x30001, row(0x30001, 0, 0, [([0, 0, 0], 0, 0, "ab\rcd")])),
    ("old_final_return", 0x30001, row(0x30001, 0, 0, [([0, 0, 0], 0, 0, "ab\r")])),
    ("old_crlf", 0x30001, row(0x30001, 0, 0, [([0, 0, 0], 0, 0, "ab\r\ncd\tx")])),
    ("old_line_feed", 0x30001, row(0x30001, 0, 0, [([0, 0, 0], 0, 0, "ab\ncd")])),
    ("empty_runs", 0x90014, row(0x90014, 0, 0, [([0, 0, 0], 0, 0, ""), ([0, 0, 0], 1, 0, "abc"),
                                                 ([1, 0, 0], 1, 0, "")])),
    ("all_empty", 0x90014, row(0x90014, 0, 1, [([0, 0, 0], 0, 0, ""), ([0, 0, 0], 1, 1, "")])),
    ("written_two", 0x90014, row(0x90014, 0, 0, [([0, 0, 0], 0, 0, "abc"), ([1, 0, 0], 0, 0, "\r")])),
    ("type_three", 0x90014, row(0x90014, 0, 0, [([0, 0, 0], 0, 0, "abc", 3)])),
    ("oversized_count", 0x90014, row(0x90014, 0, 0, [([0, 0, 0], 0, 0, "abc")], count=5000)),
]
for name, version, data in cases:
    print(name, format(version, "x"), data.hex())

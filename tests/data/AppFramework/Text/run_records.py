# Text run records built with struct, one case a line: name, format version (hex), bytes (hex).
# A record: hard-return byte, tab byte, [read-only byte from format 0x90014 on], font id, style id (compact
# unsigned integers: one byte up to 253), then the text: its length in UTF-16 units (compact) and the units,
# little-endian.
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


def record(flags, font, style, s):
    return bytes(flags) + compact(font) + compact(style) + text(s)


cases = [
    # name, version, flags, font id, style id, stored text
    ("old_plain", 0x90013, [0, 1], 0, 0, "Hi"),
    ("old_hard_return", 0x90013, [1, 0], 0, 1, "Line\r"),
    ("read_only", 0x90014, [0, 0, 1], 0, 0, "Fixed"),
    ("third_byte_two", 0x90014, [0, 1, 2], 1, 0, "Tab\tbed"),
    ("hard_return_crlf", 0x90014, [1, 0, 0], 0, 0, "ab\r\n"),
    ("hard_return_empty", 0x90014, [1, 0, 0], 0, 0, ""),
    ("long_ids", 0x90014, [0, 0, 0], 300, 70000, "x"),
    ("written_hard_return", 0x90014, [1, 0, 0], 1, 1, "Line\r"),
]
for name, version, flags, font, style, s in cases:
    print(name, format(version, "x"), record(flags, font, style, s).hex())

# List box records (the list's own part, after the screen component's) built with struct, one case a line:
# name, format version (hex), bytes (hex). Fields: width, height and a reserved 0 (compact signed), the hilite
# text and background colours (compact unsigned), the column count and each column's record (col_records.py),
# three flag bytes, the background colour, [an obsolete flag byte before 0x90002], the font description (face,
# 16-bit size, [leading from 0x9000F], effects byte, angle float), the font style (two colours, three bytes,
# [render style, line style, line width as 16-bit values from 0x90043]), [spring index and layout from 0x90002].
import contextlib
import io
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Text"))
with contextlib.redirect_stdout(io.StringIO()):
    from row_records import compact, row


def signed(value):
    if -126 <= value <= 125:
        return struct.pack("<b", value)
    if -32768 <= value <= 32767:
        return struct.pack("<Bh", 0x7E, value)
    return struct.pack("<Bi", 0x7F, value)


def column(version, cells):
    rows = [row(version, 0, 0, [([0, 0, 0], 0, 0, c)] if c else []) for c in cells]
    return compact(len(cells) + 1) + row(version, 0, 0, []) + b"".join(rows)


def font_desc(version):
    out = compact(5) + b"Arial" + struct.pack("<H", 10)
    if version >= 0x9000F:
        out += signed(0)
    return out + struct.pack("<Bf", 0, 0.0)


def font_style(version):
    out = compact(0xFF000000) + compact(0xFFFFFFFF) + bytes([1, 0, 0])
    if version >= 0x90043:
        out += struct.pack("<HHH", 0, 0, 1)
    return out


def list_box(version, hilite_bg, columns, spring=0, layout=0):
    out = signed(200) + signed(200) + signed(0) + compact(0xFFFFFFFF) + compact(hilite_bg)
    out += compact(len(columns)) + b"".join(column(version, c) for c in columns)
    out += bytes([0, 0, 0]) + compact(0xFFFFFFFF)
    if version < 0x90002:
        out += bytes([1])
    out += font_desc(version) + font_style(version)
    if version >= 0x90002:
        out += compact(spring) + compact(layout)
    return out


cases = [
    # Two columns, rows "one"/"two" and "three"/(empty); hilite background 1,2,3 alpha 4; spring column 1.
    ("current", 0x90044, list_box(0x90044, 0x04010203, [["one", "three"], ["two", ""]], 1, 2)),
    # Alpha stored 4 in every colour's packed form is set to 255 by readers of files before 0x9000B.
    ("alpha", 0x9000A, list_box(0x9000A, 0x04010203, [[], []])),
    # The obsolete flag byte, no spring index or layout.
    ("obsolete_flag", 0x90001, list_box(0x90001, 0x04010203, [[]])),
    # Insets reset before 0x90032.
    ("insets", 0x90031, list_box(0x90031, 0x04010203, [[]])),
]
for name, version, data in cases:
    print(name, format(version, "x"), data.hex())

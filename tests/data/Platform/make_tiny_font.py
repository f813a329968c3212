# Writes a tiny TrueType font (family "OrrTiny", 2 glyphs: .notdef and a square for "A") for the font file
# fuzz target's seeds. Usage: make_tiny_font.py OUT [WEIGHT] [ITALIC]
import struct
import sys

out, weight, italic = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 400, len(sys.argv) > 3
upem = 1000


def glyph_square():
    # One contour of four on-curve points.
    pts = [(100, 0), (100, 700), (600, 700), (600, 0)]
    data = struct.pack(">hhhhh", 1, 100, 0, 600, 700)
    data += struct.pack(">H", 3) + struct.pack(">H", 0)
    data += bytes([1] * 4)
    x = 0
    for px, _ in pts:
        data += struct.pack(">h", px - x)
        x = px
    y = 0
    for _, py in pts:
        data += struct.pack(">h", py - y)
        y = py
    return data + b"\0" * (-len(data) % 4)


glyf = glyph_square()
loca = struct.pack(">HHH", 0, 0, len(glyf) // 2)
head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, upem, 0, 0, 0, 0, 600, 700,
                   (1 if weight >= 700 else 0) | (2 if italic else 0), 8, 2, 0, 0)
hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 90, 700, 0, 0, 600, 1, 0, 0, 0, 0, 0, 0, 0, 2)
maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 2, 4, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0)
hmtx = struct.pack(">HhHh", 500, 0, 700, 100)
# cmap format 4: "A" (65) -> glyph 1.
seg = struct.pack(">HHHHH", 4, 0, 0, 4, 2) + struct.pack(">HH", 2, 0)  # header filled below
ends, starts, deltas = [65, 0xFFFF], [65, 0xFFFF], [(1 - 65) & 0xFFFF, 1]
sub = struct.pack(">HHHHHHH", 4, 16 + 8 * 2, 0, 4, 4, 1, 0)
sub += struct.pack(">HH", *ends) + b"\0\0" + struct.pack(">HH", *starts) + struct.pack(">HH", *deltas)
sub += struct.pack(">HH", 0, 0)
cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
family = "OrrTiny".encode("utf-16-be")
style = ("Bold" if weight >= 700 else "Regular").encode("utf-16-be")
names = [(1, family), (2, style), (4, family)]
strings = b"".join(s for _, s in names)
name = struct.pack(">HHH", 0, len(names), 6 + 12 * len(names))
offset = 0
for nid, s in names:
    name += struct.pack(">HHHHHH", 3, 1, 0x409, nid, len(s), offset)
    offset += len(s)
name += strings
os2 = struct.pack(">HhHHh", 4, 500, weight, 5, 0) + b"\0" * 20 + b"\0" * 10 + b"\0" * 16 + b"OrrT"
os2 += struct.pack(">HHH", 0x41 if italic else 0x40, 65, 65) + struct.pack(">hhhHH", 800, -200, 90, 800, 200)
os2 += b"\0" * 8 + struct.pack(">hhHHH", 500, 700, 0, 32, 0)
post = struct.pack(">IihhIIIII", 0x00030000, (-12 << 16) if italic else 0, -100, 50, 0, 0, 0, 0, 0)
tables = {b"OS/2": os2, b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"loca": loca,
          b"maxp": maxp, b"name": name, b"post": post}
tags = sorted(tables)
data = struct.pack(">IHHHH", 0x00010000, len(tags), 128, 3, len(tags) * 16 - 128)
offset = 12 + 16 * len(tags)
body = b""
for tag in tags:
    t = tables[tag]
    data += struct.pack(">4sIII", tag, 0, offset + len(body), len(t))
    body += t + b"\0" * (-len(t) % 4)
open(out, "wb").write(data + body)

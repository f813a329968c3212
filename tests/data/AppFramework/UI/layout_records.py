# Layout algorithm records as a layout frame stores them after the algorithm's type byte, written with struct
# from the record layout alone. One line per case: its name and the record in hexadecimal. Insets are four
# little-endian f32 (left, top, right, bottom), present from format 0x80008 on; counts and paddings are i16
# (paddings truncated toward zero, counts and paddings as their low 16 bits); alignment flags their low byte.
import struct

INSETS = struct.pack("<4f", 1.5, 2.0, 3.0, 4.0)

CASES = {
    # fixed, border and box: the insets alone
    "fixed": INSETS,
    "border": INSETS,
    "box": INSETS,
    # maximum rows 40000 from a script (held as 32767), row padding 2.9, column padding -3.7
    "tiler": INSETS + struct.pack("<hhh", 32767, 2, -3),
    # flags 0x122 (low byte 0x22), row padding 70000.5 (low 16 bits of 70000), column padding 1.25
    "flow": INSETS + struct.pack("<Bhh", 0x22, 70000 - 65536, 1),
    # rows -1, columns 100000 from a script (held as 32767), paddings 0.5 and 7.99, flags 0x24
    "grid": INSETS + struct.pack("<hhhhB", -1, 32767, 0, 7, 0x24),
    # files before 0x80008: no insets
    "tiler_0x80007": struct.pack("<hhh", 4, 1, 2),
    "flow_0x80007": struct.pack("<Bhh", 0x11, 3, -2),
    "grid_0x80007": struct.pack("<hhhhB", 3, 0, 2, 2, 0x12),
    # a negative maximum row count reads as 1
    "tiler_negative": INSETS + struct.pack("<hhh", -7, 0, 0),
}

for name, data in CASES.items():
    print(name, data.hex())

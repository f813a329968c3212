# The single-line edit's own record (after the edit-control base's), built with struct, one case a line: name,
# format version (hex), bytes (hex). Fields: flags (compact unsigned), maximum (compact signed), read-only,
# password (bytes), mask character (16-bit little-endian), the text run's record (hard-return and tab bytes,
# a read-only byte from format 0x90014 on, font and style ids, the text), then from 0x90019 on the hint (a
# compact length and UTF-16 units).
import struct


def cu(value):
    if value <= 253:
        return struct.pack("<B", value)
    if value <= 65534:
        return struct.pack("<BH", 0xFE, value)
    return struct.pack("<BI", 0xFF, value)


def cs(value):
    if -126 <= value <= 125:
        return struct.pack("<b", value)
    if -32766 <= value <= 32766:
        return struct.pack("<Bh", 0x7E, value)
    return struct.pack("<Bi", 0x7F, value)


def wide(s):
    units = s.encode("utf-16-le")
    return cu(len(units) // 2) + units


def run(version, font, style, s):
    flags = [0, 0, 0] if version >= 0x90014 else [0, 0]
    return bytes(flags) + cu(font) + cu(style) + wide(s)


def record(version, flags, maximum, read_only, password, mask, font, style, s, hint):
    out = cu(flags) + cs(maximum) + struct.pack("<??H", read_only, password, mask) + run(version, font, style, s)
    if version >= 0x90019:
        out += wide(hint)
    return out


cases = [
    # name, version, flags, maximum, read-only, password, mask, font id, style id, text, hint
    ("opaque_style", 0x90003, 1, 100, False, False, 42, 0, 0, "Hi", None),
    ("no_hint", 0x90018, 5, 20, True, False, 42, 1, 1, "Abc", None),
    ("with_hint", 0x90019, 1, 300, False, True, 35, 0, 0, "pw", "Name"),
    ("scaling_off", 0x90026, 1, -1, False, False, 42, 0, 1, "Gr\u00fc\u00dfe", ""),
    ("scaling_on", 0x90027, 8, 100, False, False, 42, 0, 1, "x", "Hint"),
]
for name, version, *fields in cases:
    print(name, format(version, "x"), record(version, *fields).hex())

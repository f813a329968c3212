# Drag and drop behaviour records as files of several format versions hold them, written with struct from the
# record layout alone. One line per case: its name and the record in hexadecimal (node id and name index
# first, as a file stores them). The stream's 32-bit integers are compact: unsigned values up to 253 take one
# byte, up to 65534 the marker 0xFE and 16 bits, else 0xFF and 32 bits; signed values from -126 to 125 one
# byte, up to +-32766 the marker 0x7E and 16 bits, else 0x7F and 32 bits. 16-bit values are plain.
#
# With an argument (a folder), also writes fuzz seeds there: a settings byte (bits 0-2: the version index of
# the fuzz target's table, bit 3: a drop behaviour) and the record.
import os
import struct
import sys


def u32(v):
    if v <= 253:
        return struct.pack("<B", v)
    if v <= 65534:
        return struct.pack("<BH", 0xFE, v)
    return struct.pack("<BI", 0xFF, v)


def i32(v):
    if -126 <= v <= 125:
        return struct.pack("<B", v & 0xFF)
    if -32766 <= v <= 32766:
        return struct.pack("<BH", 0x7E, v & 0xFFFF)
    return struct.pack("<BI", 0x7F, v & 0xFFFFFFFF)


def node(version, subclass):
    b = u32(1) + u32(0) + struct.pack("<HH", subclass, 0x0004)  # id, name index, subclass word, visible
    if version >= 0x90015:
        b += i32(0)  # runtime variables
    if version >= 0x90040:
        b += u32(0)  # map-based members
    return b


def qxstring(text):
    data = text.encode()
    return u32(len(data)) + data


def drag(version, clone, cmd, mode, rect, path, subclass=1):
    b = node(version, subclass) + qxstring(clone) + qxstring(cmd) + struct.pack("<B", mode)
    if version <= 0x90002:
        b += b"".join(i32(v) for v in rect)
    else:
        b += struct.pack("<4f", *rect)
    if version >= 0x90025:
        b += qxstring(path)
    return b


def drop(version, names, action, insets, path, subclass=0):
    b = node(version, subclass) + struct.pack("<h", len(names))
    b += b"".join(qxstring(n) for n in names) + struct.pack("<B", action)
    if version >= 0x90003:
        if any(v != 0 for v in insets):
            b += struct.pack("<B4f", 1, *insets)
        else:
            b += struct.pack("<B", 0)
    if version >= 0x90025:
        b += qxstring(path)
    return b


CASES = {
    "drag_0x90044": (drag(0x90044, "self", "Fruit", 2, (1, 2, 3, 4), "../Tray", subclass=5), 0x90044),
    "drag_0x90002": (drag(0x90002, "", "Veg", 1, (5, 6, 70, 80), None), 0x90002),
    "drag_0x90024": (drag(0x90024, "", "Veg", 1, (5.5, 6, 70, 80), None), 0x90024),
    "drag_0x90026": (drag(0x90026, "", "", 0, (0, 0, 0, 0), "Tray"), 0x90026),
    "drag_0x90027": (drag(0x90027, "", "", 0, (0, 0, 0, 0), "Tray"), 0x90027),
    "drag_0x90040": (drag(0x90040, "", "", 0, (0, 0, 0, 0), "", subclass=5), 0x90040),
    "drop_0x90044": (drop(0x90044, ["Apple", "Pear"], 7, (1, 2, 3, 4), "../", subclass=1), 0x90044),
    "drop_zero_0x90044": (drop(0x90044, [], 0, (0, 0, 0, 0), ""), 0x90044),
    "drop_0x90024_action1": (drop(0x90024, ["A"], 1, (0, 0, 0, 0), None), 0x90024),
    "drop_0x90024_action2": (drop(0x90024, [], 2, (0, 9, 0, 0), None), 0x90024),
    "drop_0x90002": (drop(0x90002, ["B"], 3, (0, 0, 0, 0), None), 0x90002),
}

# The version table of the fuzz target.
FUZZ_VERSIONS = [0x90002, 0x90003, 0x90024, 0x90026, 0x90027, 0x9003F, 0x90040, 0x90044]

for name, (record, _) in CASES.items():
    print(name, record.hex())

if len(sys.argv) > 1:
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, (record, version) in CASES.items():
        settings = FUZZ_VERSIONS.index(version) if version in FUZZ_VERSIONS else 0
        if name.startswith("drop"):
            settings |= 8
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(bytes([settings]) + record)

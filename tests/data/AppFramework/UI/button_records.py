# Button, radio-group and dialog behaviour records as files of several format versions hold them, written
# with struct from the record layout alone. One line per case: its name and the record in hexadecimal (node
# id and name index first, as a file stores them). The stream's 32-bit integers are compact: unsigned values
# up to 253 take one byte, up to 65534 the marker 0xFE and 16 bits, else 0xFF and 32 bits; signed values from
# -126 to 125 one byte, up to +-32766 the marker 0x7E and 16 bits, else 0x7F and 32 bits.
# The file's string table used with these records: 0 "", 1 "Go", 2 "States", 3 "Ok".
import struct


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


def node(version, flags=0x0004):
    b = u32(1) + u32(0) + struct.pack("<HH", 0, flags)  # id, name index, subclass word, stored flags
    if version >= 0x90015:
        b += i32(0)  # runtime variables
    if version >= 0x90040:
        b += u32(0)  # map-based members
    return b


def group(version):
    b = node(version) + struct.pack("<B", 1) + i32(0)  # bounding volume, no children
    if version > 0x90012:
        b += i32(1000)
    return b


def button(version, down, style, group_id, command=None, path=None):
    b = node(version) + u32(down) + u32(style) + u32(group_id)
    if version >= 0x80003:
        b += u32(command)
    if version >= 0x90018:
        b += u32(path)
    return b


CASES = {
    # Current: toggle + fire on press + follow parent, group 3, command "Go", state node "States".
    "button_0x90044": button(0x90044, 0, 0x0B, 3, 1, 2),
    # A stored non-zero toggle state reads as down.
    "button_down_0x90044": button(0x90044, 1, 0x01, 0, 0, 0),
    # String ids beyond the table read as entry 0 (none).
    "button_far_ids_0x90044": button(0x90044, 0, 0, 0, 200, 60000),
    "button_0x80002": button(0x80002, 0, 0x04, 9),
    "button_0x90017": button(0x90017, 0, 0x01, 2, 1),
    "button_0x9003F": button(0x9003F, 0, 0x00, 0, 1, 2),
    "radio_0x90044": group(0x90044) + u32(0),
    "radio_0x80002": group(0x80002) + u32(0),
    "dialog_0x90044": node(0x90044) + u32(3),
    "dialog_far_id_0x90044": node(0x90044) + u32(70000),
    "dialog_0x80002": node(0x80002),
    "dialog_0x9003F": node(0x9003F) + u32(3),
}

for name, data in CASES.items():
    print(name, data.hex())

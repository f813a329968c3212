# Screen component and window records as files of several format versions hold them, written with struct
# from the record layout alone. One line per case: its name and the record in hexadecimal (node id and
# name index first, as a file stores them). The stream's 32-bit integers are compact: unsigned values up to
# 253 take one byte, up to 65534 the marker 0xFE and 16 bits, else 0xFF and 32 bits; signed values from -126
# to 125 one byte, up to +-32766 the marker 0x7E and 16 bits, else 0x7F and 32 bits.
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


def node_and_group(version, subclass=0):
    b = u32(1) + u32(0) + struct.pack("<HH", subclass, 0x0004)  # id, name index, subclass word, visible
    if version >= 0x90015:
        b += i32(0)  # runtime variables
    if version >= 0x90040:
        b += u32(0)  # map-based members
    b += struct.pack("<B", 1) + i32(0)  # group: bounding volume, no children
    if version > 0x90012:
        b += i32(1000)
    return b


def qxstring(text):
    data = text.encode()
    return u32(len(data)) + data


def component(version, rect, layout, flags, joint, locks, sized, insets, alpha):
    b = node_and_group(version)
    if version < 0x8000B:
        b += b"".join(i32(int(v)) for v in rect)
    else:
        b += struct.pack("<4f", *rect)
    b += u32(layout) + struct.pack("<H", flags)
    b += struct.pack("<7f", *joint)  # translation x, y, rotation, scaling x, y, pivot x, y
    b += struct.pack("<2f", 0, 0)
    if version < 0x9000B:
        b += qxstring("a") + qxstring("") + qxstring("bc")
    b += struct.pack("<BB?", locks[0], locks[1], sized)
    b += struct.pack("<4f", *insets)
    if version >= 0x80010:
        b += struct.pack("<B", alpha)
    return b


def window(version, close_mode, authoring_only=True, color=0xFF112233):
    b = component(version, (0, 0, 300, 200), 0, 0, (150, 100, 0, 1, 1, 0, 0), (0, 0), False, (0, 0, 0, 0), 255)
    if version <= 0x90014:
        b += u32(7) + struct.pack("<BB", close_mode, 1) + u32(9) + struct.pack("<B", 1) + u32(70000)
    else:
        b += struct.pack("<B?", close_mode, authoring_only) + u32(color)
    return b


CASES = {
    # Integer rect, three strings, no alpha; flipped in x, all component flag bits set.
    "int_rect_0x8000A": component(0x8000A, (10, 20, 110, 70), 0x08, 0x000F, (60, 45, 0, 2, 3, 0, 0),
                                  (1, 2), False, (1, 2, 3, 4), 0),
    # Float rect, strings, still no alpha; sized to the actor.
    "no_alpha_0x8000F": component(0x8000F, (0.5, 1.5, 20.5, 11.5), 0x10, 0x0009, (10, 6, 0, 1, 1, 2, 1),
                                  (0, 0), True, (0, 0, 0, 0), 0),
    # No strings, alpha present, the location still taken from the rect, flag bits 0-2 cleared.
    "old_flags_0x90018": component(0x90018, (0, 0, 40, 30), 0x18, 0x000F, (20, 15, 0, 1, 1, 0, 0),
                                   (3, 0), False, (0, 0, 0, 0), 128),
    # Current: sized to content, everything kept.
    "current_0x90044": component(0x90044, (-5, -6, 50, 60), 0x04, 0x000F, (22.5, 27, 30, 1.5, 2, 1, 2),
                                 (1, 3), False, (1, 2, 3, 4), 77),
    "window_0x90014": window(0x90014, 1),
    "window_0x90023": window(0x90023, 2, False, 0x80FF0000),
    "window_0x90044": window(0x90044, 1, False, 0xFF102030),
}

for name, data in CASES.items():
    print(name, data.hex())

# Screen component and window records as files of several format versions hold them, written with struct
# from the record layout alone. One line per case: its name and the record in hexadecimal (node id and
# name index first, as a file stores them).
import struct


def node_and_group(version, subclass=0):
    b = struct.pack("<IIHH", 1, 0, subclass, 0x0004)  # id, name index, subclass word, stored flags (visible)
    if version >= 0x90015:
        b += struct.pack("<i", 0)  # runtime variables
    if version >= 0x90040:
        b += struct.pack("<I", 0)  # map-based members
    b += struct.pack("<Bi", 1, 0)  # group: bounding volume, no children
    if version > 0x90012:
        b += struct.pack("<i", 1000)
    return b


def qxstring(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data


def component(version, rect, layout, flags, joint, locks, sized, insets, alpha):
    b = node_and_group(version)
    if version < 0x8000B:
        b += struct.pack("<4i", *[int(v) for v in rect])
    else:
        b += struct.pack("<4f", *rect)
    b += struct.pack("<IH", layout, flags)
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
        b += struct.pack("<IBBIBI", 7, close_mode, 1, 9, 1, 11)
    else:
        b += struct.pack("<B?I", close_mode, authoring_only, color)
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

#!/usr/bin/python3
"""Independent writer of timed-node records as a scene file body stores them, for the record tests and as
seeds of the timeline-nodes fuzz target.

Integers follow the body's compact forms, little-endian: an unsigned 32-bit value up to 253 is one byte, up to
65534 the byte 0xFE and 16 bits, else 0xFF and 32 bits; a signed 32-bit value from -126 to 125 is one byte,
from -32766 to 32766 the byte 0x7E and 16 bits, else 0x7F and 32 bits. 16-bit words and floats are fixed.

Each fixture is: resource id, name index, then the node record (the node base, the group and the switch for a
sequence, then the class's own fields).

  timeline_node_records.py OUTDIR [SEEDDIR] -> writes the fixtures and prints their names; with SEEDDIR also
                                               the fuzz seeds (a selector byte and a version byte first)
"""
import os
import struct
import sys


def u32(value):
    value &= 0xFFFFFFFF
    if value <= 253:
        return struct.pack("<B", value)
    if value <= 65534:
        return struct.pack("<BH", 0xFE, value)
    return struct.pack("<BI", 0xFF, value)


def i32(value):
    if -126 <= value <= 125:
        return struct.pack("<B", value & 0xFF)
    if -32766 <= value <= 32766:
        return struct.pack("<Bh", 0x7E, value)
    return struct.pack("<Bi", 0x7F, value)


def node_base(version, subclass_word):
    out = struct.pack("<HH", subclass_word, 0)  # subclass word, stored flags (none)
    if version >= 0x90015:
        out += i32(0)  # runtime variables
    if version >= 0x90040:
        out += u32(0)  # map-based members: none
    return out


def group(version, children):
    out = struct.pack("<B", 1)  # uses its bounding volume, no location
    out += i32(len(children))
    for type_id, res_id in children:
        out += struct.pack("<B", type_id) + u32(res_id)
    if version > 0x90012:
        out += i32(1000)
    return out


def switch(version, initial):
    out = i32(initial) + i32(0) + i32(0)
    if version <= 0x90014:
        out += u32(0)
    return out


def sequence(version, children, total, loops, flags, holds):
    out = u32(7) + u32(0)
    out += node_base(version, 0x4080)
    out += group(version, [(57, 100 + i) for i in range(children)])
    out += switch(version, 0)
    out += u32(total) + i32(loops) + u32(flags) + u32(len(holds))
    for hold in holds:
        out += u32(hold)
    return out


def transitions(version, word, reference, holds, name_ids):
    """reference: ("pin", node_id, pin_id), ("path", string_id), ("node", type, res_id) or ("none",)."""
    out = u32(9) + u32(0)
    out += node_base(version, word)
    out += i32(0)  # reserved
    if reference[0] == "pin":
        out += u32(reference[1]) + u32(reference[2])
    elif reference[0] == "path":
        out += struct.pack("<B", 0xFF) + u32(reference[1])
    elif reference[0] == "node":
        out += struct.pack("<B", reference[1]) + u32(reference[2])
    else:
        out += struct.pack("<B", 0)
    out += u32(len(holds))
    for hold in holds:
        out += u32(hold)
    for name_id in name_ids:
        out += u32(name_id)
    return out


def f32(value):
    return struct.pack("<f", value)


def numeric_node(version, end_action, duration, start, end, equation, time_scale):
    out = u32(11) + u32(0)
    out += node_base(version, 0x0880)
    out += i32(0)  # initial connections: none
    out += struct.pack("<B", end_action) + f32(duration) + f32(start) + f32(end) + struct.pack("<B", equation)
    if version >= 0x90024:
        out += f32(time_scale)
    return out


def empty_path(version):
    if version > 0x90027:
        out = u32(0) + u32(0)  # no ops, no floats
    else:
        out = u32(0) + u32(0)  # legacy op stream: header, length 0
    if version > 0x8000D:
        out += f32(0) * 4
    else:
        out += i32(0) * 4
    return out


def path_node(version, relative, end_action, duration, command_id, time_scale):
    out = u32(12) + u32(0)
    out += node_base(version, 0x0080)
    out += struct.pack("<B", 1 if relative else 0)
    out += struct.pack("<B", end_action) + f32(duration) + empty_path(version) + struct.pack("<B", 0)
    out += i32(0)  # initial connections: none
    if version >= 0x80005:
        out += u32(command_id)
    if version >= 0x90024:
        out += f32(time_scale)
    return out


# The string table the transitions tests set up: 0 "", 1 "G Hero", 2 "Anims", 3 "A", 4 "B", 5 "../actor".
FIXTURES = {
    # The newest form, a global pin reference: written back byte for byte.
    "transitions_current.bin": transitions(0x90044, 0x0085, ("pin", 1, 2), [500, 1000, 2000], [0, 3, 4]),
    # A pin reference to "G Hero" in a file of 0x90018 or older: the global bit is added.
    "transitions_90018.bin": transitions(0x90018, 0x0081, ("pin", 1, 2), [100], [3]),
    # A switch named by a path, and a name id beyond the string table (reads as entry 0).
    "transitions_path.bin": transitions(0x8000D, 0x0080, ("path", 5), [100, 200], [3, 99]),
    # Before 0x8000D: a switch given by type and resource id.
    "transitions_old.bin": transitions(0x80005, 0x0080, ("node", 7, 40), [300], [4]),
    # Numeric factory nodes with and without a stored time scale.
    "numeric_current.bin": numeric_node(0x90044, 0, 2.0, 0.0, 100.0, 1, 2.5),
    "numeric_90023.bin": numeric_node(0x90023, 1, 1.5, 5.0, -5.0, 3, 0.0),
    # Path factory nodes: command id 3 ("A") and a time scale; older files without them.
    "path_current.bin": path_node(0x90044, True, 1, 2.0, 3, 0.5),
    "path_90023.bin": path_node(0x90023, False, 0, 1.0, 4, 0.0),
    "path_80004.bin": path_node(0x80004, False, 0, 1.0, 0, 0.0),

    # The newest form: written back byte for byte.
    "sequence_current.bin": sequence(0x90044, 3, 900, 3, 1, [100, 200, 0]),
    # Four hold counts for two children: cut to two.
    "sequence_cut.bin": sequence(0x90044, 2, 0, 1, 0, [1000, 2000, 3000, 4000]),
    # One hold count for three children: padded with zeros.
    "sequence_padded.bin": sequence(0x90044, 3, 0, 2, 0, [1500]),
    # Hold counts and no children: cut to nothing.
    "sequence_childless.bin": sequence(0x90044, 0, 0, 1, 0, [10, 20]),
    # An older body (no map-based members, obsolete switch word), end handler fixed up from the prefix.
    "sequence_9003f.bin": sequence(0x90014, 2, 0, -1, 2, [250, 0xFFFFFFFE]),
}


# The fuzz target's versions, by index, and its selectors by fixture kind.
VERSIONS = [0x80004, 0x80005, 0x8000D, 0x90011, 0x90014, 0x90018, 0x90023, 0x90044]
SEED_VERSIONS = {
    "sequence_current.bin": 0x90044, "sequence_cut.bin": 0x90044, "sequence_padded.bin": 0x90044,
    "sequence_childless.bin": 0x90044, "sequence_9003f.bin": 0x90014, "transitions_current.bin": 0x90044,
    "transitions_90018.bin": 0x90018, "transitions_path.bin": 0x8000D, "transitions_old.bin": 0x80005,
    "numeric_current.bin": 0x90044, "numeric_90023.bin": 0x90023, "path_current.bin": 0x90044,
    "path_90023.bin": 0x90023, "path_80004.bin": 0x80004,
}
SELECTORS = {"sequence": 0, "transitions": 1, "numeric": 2, "path": 3}


def seeds():
    out = {}
    for name, data in FIXTURES.items():
        selector = SELECTORS[name.split("_")[0]]
        out[name] = struct.pack("<BB", selector, VERSIONS.index(SEED_VERSIONS[name])) + data
    # Hold-count strings (a compact signed count, then the values) and a path-data string (an empty path,
    # no durations; then a line path with two durations).
    out["holdcounts.bin"] = struct.pack("<BB", 4, 7) + i32(4) + u32(100) + u32(0xFFFFFFFE) + u32(70000) + u32(1)
    empty = u32(0) + u32(0) + f32(0) * 4
    out["pathdata_empty.bin"] = struct.pack("<BB", 5, 7) + empty + u32(0)
    line = u32(2) + b"Ml" + u32(4) + f32(0) + f32(0) + f32(100) + f32(0) + f32(0) * 4
    out["pathdata_line.bin"] = struct.pack("<BB", 5, 7) + line + u32(2) + f32(0) + f32(2.0)
    return out


def write_all(outdir, files):
    os.makedirs(outdir, exist_ok=True)
    for name, data in sorted(files.items()):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
        print(name)


def main():
    write_all(sys.argv[1], FIXTURES)
    if len(sys.argv) > 2:
        write_all(sys.argv[2], seeds())


main()

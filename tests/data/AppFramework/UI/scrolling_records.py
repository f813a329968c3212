# Scroll bar and scrolling form records as files of several format versions hold them, written with struct
# from the record layout alone; the screen component's own record in front comes from component_records.py.
# One line per case: its name and the record in hexadecimal (node id and name index first, as a file stores
# them).
#
# With an argument (a folder), also writes fuzz seeds there: a settings byte (bits 0-2: the version index of
# the fuzz target's table, bit 3: a scrolling form) and the record.
import contextlib
import io
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
with contextlib.redirect_stdout(io.StringIO()):
    import component_records as cr  # noqa: E402


def base(version, insets=(0, 0, 0, 0)):
    return cr.component(version, (0, 0, 20, 200), 0, 0, (0, 0, 0, 1, 1, 0, 0), (0, 0), False, insets, 255)


def scrollbar(version, values, constraint=0, path="", insets=None):
    b = base(version, insets or (0, 0, 0, 0))
    if version <= 0x8000E:
        b += b"".join(cr.i32(int(v)) for v in values)
    else:
        b += struct.pack("<6f", *values)
    if version >= 0x90019:
        b += struct.pack("<B", constraint) + cr.qxstring(path)
        if insets is not None:
            b += struct.pack("<B4f", 1, *insets)
        else:
            b += struct.pack("<B", 0)
    return b


def form(version, content, pair, rotation, borders=(0, 0, 0, 0), inertial=1, constraint=1, initial=0, scale=1.0):
    b = base(version)
    if version <= 0x90014:
        b += struct.pack("<4f", *content) + struct.pack("<8f", *range(8))
        b += cr.i32(3) + cr.i32(4) + struct.pack("<2f", *pair) + struct.pack("<4f", 5, 6, 7, 8)
        b += struct.pack("<BB", 1, 0)
        return b
    if version <= 0x90018:
        b += struct.pack("<8f", *range(8))
    b += struct.pack("<4f", *content) + struct.pack("<2f", *pair) + struct.pack("<f", rotation)
    if version >= 0x90019:
        b += struct.pack("<4f", *borders)
    if version >= 0x90030:
        b += struct.pack("<BBBf", inertial, constraint, initial, scale)
    return b


NAN = float("nan")
INF = float("inf")
CASES = {
    "bar_0x90044": (scrollbar(0x90044, (-5, 250.5, 7.25, 20, 2, 30), 2, "G Ref", (10, 10, 10, 10)), 0x90044),
    "bar_plain_0x90044": (scrollbar(0x90044, (0, 100, 0, 0, 1, 10)), 0x90044),
    "bar_0x8000E": (scrollbar(0x8000E, (1, 50, 3, 4, 5, 6)), 0x8000E),
    "bar_0x8000F": (scrollbar(0x8000F, (1.5, 50, 3, 4, 5, 6)), 0x8000F),
    "bar_0x90018": (scrollbar(0x90018, (0, 10, 5, 1, 1, 2)), 0x90018),
    "bar_0x90019": (scrollbar(0x90019, (0, 10, 5, 1, 1, 2), 1, "../Form"), 0x90019),
    "bar_nan_0x90044": (scrollbar(0x90044, (0, NAN, 0, 0, 1, 10)), 0x90044),
    "form_0x90044": (form(0x90044, (1, 2, 3, 4), (0.5, 2), 15, (1, 2, 3, 4), 0, 2, 5, 1.5), 0x90044),
    "form_0x9002F": (form(0x9002F, (1, 2, 3, 4), (3, 4), 10, (5, 6, 7, 8)), 0x9002F),
    "form_0x90018": (form(0x90018, (1, 2, 3, 4), (3, 4), 20), 0x90018),
    "form_0x90014": (form(0x90014, (1, 2, 3, 4), (9, 8), 0), 0x90014),
    "form_nan_rotation_0x90044": (form(0x90044, (0, 0, 0, 0), (1, 1), NAN), 0x90044),
    "form_inf_scale_0x90044": (form(0x90044, (0, 0, 0, 0), (1, 1), 0, scale=INF), 0x90044),
}

# The version table of the fuzz target.
FUZZ_VERSIONS = [0x8000E, 0x8000F, 0x90014, 0x90018, 0x90019, 0x9002F, 0x90030, 0x90044]

for name, (record, _) in CASES.items():
    print(name, record.hex())

if len(sys.argv) > 1:
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, (record, version) in CASES.items():
        settings = FUZZ_VERSIONS.index(version) if version in FUZZ_VERSIONS else 0
        if name.startswith("form"):
            settings |= 8
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(bytes([settings]) + record)

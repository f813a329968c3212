#!/usr/bin/python3
"""Independent writer of timeline event-list records, one fixture per record version 1 to 24, for the event
record tests and as seeds of the timeline-events fuzz target.

Integers follow the body's compact forms, little-endian: an unsigned 32-bit value up to 253 is one byte, up to
65534 the byte 0xFE and 16 bits, else 0xFF and 32 bits; a signed 32-bit value from -126 to 125 is one byte,
from -32766 to 32766 the byte 0x7E and 16 bits, else 0x7F and 32 bits. 16-bit words, bytes, bools and floats
are fixed; a string is an unsigned length and its bytes; a value is its one-byte tag and its data.

Each list (file format 0x90044, property ids as 32-bit values) holds, in this order:
  1. kind 0 at 100 ms: LocationY (id 88) = 2.5 (an interpolation in versions up to 6)
  2. kind 9 at 100 ms (versions 7 and up): LocationY 1.0 -> 4.0, two segments, intro and outro
  then kind 4 at 200 ms (no links, linked to the end event), kind 7 at 300 ms, kind 5 at 400 ms (the version's
  sync-point form, path "Sync1"), kind 10 at 500 ms (demo data of version 100: values 1, 2, 3, texts "a" and
  "bc"), kind 10 at 600 ms (demo data of version 7, nothing more), kind 11 at 700 ms (no links, path "Path1",
  no path node), kind 8 at 900 ms (linked to the pin connection). The list is in the order a reader keeps.

Each timeline record (timeline_vNN.bin) is: resource id 20, name index 0, the node base and an empty group
(file format 0x90044), then the timeline's own fields: version, starting time 100 and ending time 5000, the
legacy bool of version 19, the marker controller (one sync-point marker at 400 ms), and two controllers: the
first on LocationY with the event list above, the second with no property and no events (full path
"x@a:b:c:d" in versions 15 and 16). Controllers carry the version's forms: an old node pointer below 4, the two
legacy values in 16 and 17, the node path ("Actors/Bob" for the first) and flags (4) from 23.

Each sync-point group record (sync_group_vNN.bin) is: resource id 21, name index 0, the node base and an empty
group, then the group's own fields (see sync_group_body).

  timeline_event_records.py OUTDIR [SEEDDIR] -> writes the records and prints their names; with SEEDDIR
                                               also the fuzz seeds (a selector byte and a version byte first)
"""
import os
import struct
import sys

LOCATION_Y = 88
ACTIVE_INDEX = 13
FLOAT_TAG = 11
INT_TAG = 4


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


def f32(value):
    return struct.pack("<f", value)


def boolean(value):
    return struct.pack("<B", 1 if value else 0)


def string(text):
    data = text.encode()
    return u32(len(data)) + data


def fvalue(value):
    return struct.pack("<B", FLOAT_TAG) + f32(value)


def ivalue(value):
    return struct.pack("<B", INT_TAG) + i32(value)


def props(value, prop_id=LOCATION_Y, tagged=fvalue):
    # count (16 bits), then id, name index, value
    return struct.pack("<h", 1) + u32(prop_id) + u32(0) + tagged(value)


def head(start, duration):
    return i32(start) + i32(duration)


def prop_change_body(v, start, value, target_path, prop_id=LOCATION_Y, tagged=fvalue):
    out = head(start, -1) + props(value, prop_id, tagged)
    if v >= 13:
        out += boolean(True)
        if v < 21 or v in (22, 23):
            out += i32(-1)  # target reference: none
        if v == 21 or v >= 24:
            out += boolean(False) + string(target_path)
    return out


def ease(v, start, end, a, b, eq):
    if v == 8:
        return i32(end) + f32(a) + f32(b) + struct.pack("<B", eq)
    if v == 9:
        return i32(start) + i32(end) + f32(a) + f32(b) + struct.pack("<B", eq)
    return i32(start) + i32(end) + fvalue(a) + fvalue(b) + struct.pack("<B", eq)


def interp_tail(v, to_props=None):
    out = b""
    if v >= 5:
        out += props(4.0) if to_props is None else to_props
    if v in (6, 7):
        out += u32(2) + f32(10.0) + f32(0.5) + f32(-10.0) + f32(-0.5)
    if v >= 8:
        out += struct.pack("<h", 2)
        out += i32(1) + fvalue(1.0) + fvalue(3.0) + f32(0) + f32(0) + f32(0) + f32(0) + i32(300)
        out += i32(2) + fvalue(3.0) + fvalue(4.0) + f32(50.0) + f32(1.0) + f32(-50.0) + f32(0.25) + i32(400)
        out += ease(v, 0, 100, 0.0, 1.0, 3)  # intro
        out += ease(v, 700, 900, 4.0, 5.0, 2)  # outro
    if v >= 11:
        out += f32(-1.5) + f32(6.5)
    return out


def sync_marker(v, start):
    out = head(start, -1)
    if v <= 11:
        return out
    if v <= 20 or v == 22:
        return out + i32(-1)
    return out + boolean(False) + string("Sync1")


def event_list(v):
    items = []
    first = prop_change_body(v, 100, 2.5, "Actors/Bob")
    if v <= 6:
        first += interp_tail(v)
    items.append((0, first))
    if v >= 7:
        items.append((9, prop_change_body(v, 100, 1.0, "Actors/Ann") + interp_tail(v)))
    pin = len(items) + 1
    end = pin + 6  # the end event comes last
    items.append((4, head(200, -1) + i32(end) + i32(0)))
    items.append((7, head(300, -1)))
    items.append((5, sync_marker(v, 400)))
    items.append((10, head(500, -1) + i32(100) + i32(1) + i32(2) + i32(3) + string("a") + string("bc")))
    items.append((10, head(600, -1) + i32(7)))
    items.append((11, head(700, -1) + i32(-1) + i32(0) + string("Path1") + i32(-1)))
    items.append((8, head(900, -1) + i32(pin)))
    assert len(items) == end
    out = i32(len(items))
    for kind, body in items:
        out += i32(kind) + body
    return out


def node_base():
    # subclass word, stored flags, runtime variables, map-based members (none)
    return struct.pack("<HH", 0, 0) + i32(0) + u32(0)


def empty_group():
    return struct.pack("<B", 1) + i32(0) + i32(1000)


def controller(v, prop_id, events, full_path, node_path):
    out = i32(-1) if v >= 4 else struct.pack("<B", 0)
    out += u32(prop_id) + u32(0) + events
    if v in (15, 16):
        out += string(full_path)
    if v in (16, 17):
        out += i32(7) + i32(8)
    if v >= 23:
        out += string(node_path) + u32(4 if node_path else 0)
    return out


def timeline_body(v):
    out = struct.pack("<B", v)
    if v >= 2:
        out += i32(100) + i32(5000)
    if v == 19:
        out += boolean(True)
    if v >= 3:
        markers = i32(1) + i32(5) + sync_marker(v, 400)
        out += controller(v, 0, markers, "", "")
    out += i32(2)
    out += controller(v, LOCATION_Y, event_list(v), "", "Actors/Bob")
    out += controller(v, 0, i32(0), "x@a:b:c:d", "")
    return out


def timeline(v):
    return u32(20) + u32(0) + node_base() + empty_group() + timeline_body(v)


def sync_group_body(v):
    """The sync-point group's own fields: version, its controller (no property, no node) holding two kind-0
    events at 400 ms that set ActiveIndex of "Actors/Bob" to 1 and of "Actors/Ann" to 2 (interpolations with
    the same value as target up to version 6), then the starting time 400 from version 14."""
    events = []
    for path, index in (("Actors/Bob", 1), ("Actors/Ann", 2)):
        body = prop_change_body(v, 400, index, path, ACTIVE_INDEX, ivalue)
        if v <= 6:
            body += interp_tail(v, props(index, ACTIVE_INDEX, ivalue))
        events.append(i32(0) + body)
    out = struct.pack("<B", v) + controller(v, 0, i32(len(events)) + b"".join(events), "", "")
    if v >= 14:
        out += i32(400)
    return out


def sync_group(v):
    return u32(21) + u32(0) + node_base() + empty_group() + sync_group_body(v)


def seeds():
    """Selector 0 reads an event list, 1 a timeline's own fields, 3 a sync-point group's own fields, with the
    version byte that follows."""
    out = {}
    for v in range(1, 25):
        out["list_v%02d" % v] = struct.pack("<BB", 0, v) + event_list(v)
        out["timeline_v%02d" % v] = struct.pack("<BB", 1, v) + timeline_body(v)
        out["sync_group_v%02d" % v] = struct.pack("<BB", 3, v) + sync_group_body(v)
    return out


def write_all(outdir, files):
    os.makedirs(outdir, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)


def main():
    outdir = sys.argv[1]
    files = {"events_v%02d.bin" % v: event_list(v) for v in range(1, 25)}
    files.update({"timeline_v%02d.bin" % v: timeline(v) for v in range(1, 25)})
    files.update({"sync_group_v%02d.bin" % v: sync_group(v) for v in range(1, 25)})
    write_all(outdir, files)
    for name in sorted(files):
        print(name)
    if len(sys.argv) > 2:
        write_all(sys.argv[2], seeds())


if __name__ == "__main__":
    main()

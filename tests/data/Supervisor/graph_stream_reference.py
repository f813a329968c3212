#!/usr/bin/python3
"""The expected bytes of small graph streams, transcribed from the layout tables of the graph stream with the
standard struct module. Prints one line per case: the case name and the hex of the whole Request message
(header, values, end marker), little-endian sender (the test hosts are little-endian)."""
import struct

LONG, CHAR, STRING, VECTOR, MAP, END = 2, 4, 7, 10, 11, 15


class Values:
    def __init__(self):
        self.out = b""
        self.depth = 0

    def u32(self, v):
        self.out += (b"" if self.depth else bytes([LONG])) + struct.pack("<I", v)

    def byte(self, v):
        self.out += (b"" if self.depth else bytes([CHAR])) + bytes([v])

    def string(self, s):
        data = s.encode()
        self.out += bytes([STRING]) + struct.pack(">I", len(data)) + data

    def count(self, tag, n):
        self.out += bytes([tag]) + struct.pack("<I", n)

    def empty_asset_aware(self):
        # aliases, values (maps), asset keys (vector), parameters (map)
        self.count(MAP, 0)
        self.count(MAP, 0)
        self.count(VECTOR, 0)
        self.count(MAP, 0)

    def node_part(self, name, oid):
        self.string(name)
        self.u32(oid)
        self.empty_asset_aware()


def message(values):
    iface, command = b"I", b"c"
    body = iface + command + values + bytes([END]) + b"END"
    total = 16 + len(body)
    return b"QX\x01\x00" + struct.pack("<III", total, len(iface), len(command)) + body


def chain():
    # start "Begin" (oid 5) -> decision "Choose" -> activity "Act" (oid 6) -> stop
    v = Values()
    v.u32(23)  # the format tag, a "long"
    v.count(MAP, 4)
    for key, kind in ((1, "start"), (2, "Decision"), (3, "Activity"), (4, "stop")):
        v.u32(key)
        v.string(kind)
    # 1: start join
    v.node_part("Begin", 5)
    v.byte(1)  # join type start
    v.u32(2)   # follower
    # 2: decision with an algorithm of two result sets, the second absent
    v.node_part("Choose", 0)
    v.byte(1)  # has algorithm
    v.byte(1)  # present
    v.string("adhoc")
    v.string("")
    v.count(VECTOR, 2)
    v.depth += 1
    v.byte(1)  # result set present
    v.u32(9)   # id
    v.byte(0)  # criteria absent
    v.byte(1)  # decision result present
    v.u32(3)   # follower
    v.empty_asset_aware()
    v.byte(0)  # second result set absent
    v.depth -= 1
    # 3: activity
    v.node_part("Act", 6)
    v.u32(4)   # follower
    v.byte(2)  # save point "P"
    v.byte(0)  # not visible
    v.u32(1)   # information key, first occurrence: its fields follow
    v.string("Info")
    v.string("Reading")
    v.u32(3)   # difficulty
    v.string("score")
    v.u32(1)   # definition key, first occurrence
    v.string("A")
    v.u32(7)
    v.string("ActDef")
    v.string("d")
    v.string("Activity")
    v.byte(0)  # defer
    v.byte(0)  # deferred
    v.count(VECTOR, 0)  # asset keys
    v.string("scene")
    v.string("Intro")
    v.byte(0)  # autoDone
    v.string("")
    # 4: stop
    v.node_part("", 0)
    v.byte(2)
    v.u32(0)
    v.u32(1)  # root key
    return message(v.out)


def empty_root():
    v = Values()
    v.u32(23)
    v.count(MAP, 0)
    v.u32(0)
    return message(v.out)


def bare_decision():
    # a decision without an algorithm: a single false after its node part
    v = Values()
    v.u32(23)
    v.count(MAP, 1)
    v.u32(1)
    v.string("Decision")
    v.node_part("D", 3)
    v.byte(0)
    v.u32(1)
    return message(v.out)


for name, data in (("chain", chain()), ("empty", empty_root()), ("decision", bare_decision())):
    print(name, data.hex())

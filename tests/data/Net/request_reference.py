#!/usr/bin/env python3
"""Request messages encoded with Python's struct module, in both byte orders.

An encoder of the message form written from its description alone: a 16-byte header ("QX", the sender's
order, the reply flag, then the total length and the two name lengths in the sender's order), the names, the
tagged values and tag 15 "END". Numbers are in the sender's order, the length prefix of strings and blobs is
big-endian; inside a sequence 32-, 16- and 8-bit integers lose their tag, and a variant's own value is written
at depth 0.

Prints one line per case: its name, the little-endian message and the big-endian message in hexadecimal.
"""
import struct


class Writer:
    def __init__(self, order):
        self.order = order
        self.out = bytearray()
        self.depth = 0

    def pack(self, code, value):
        self.out += struct.pack(self.order + code, value)

    def small_tag(self, tag):
        if self.depth == 0:
            self.out.append(tag)

    def longlong(self, v):
        self.out.append(1)
        self.pack("Q", v & 0xFFFFFFFFFFFFFFFF)

    def long(self, v):
        self.small_tag(2)
        self.pack("I", v & 0xFFFFFFFF)

    def short(self, v):
        self.small_tag(3)
        self.pack("H", v & 0xFFFF)

    def char(self, v):
        self.small_tag(4)
        self.pack("B", v & 0xFF)

    def string(self, b, tag=7):
        self.out.append(tag)
        self.out += struct.pack(">I", len(b))
        self.out += b

    def blob(self, b):
        self.string(b, 9)

    def time(self, seconds):
        self.out.append(17)
        self.pack("I", seconds & 0xFFFFFFFF)

    def vector(self, items, element):
        self.out.append(10)
        self.pack("I", len(items))
        self.depth += 1
        for item in items:
            element(item)
        self.depth -= 1

    def map(self, pairs, key, value):
        self.out.append(11)
        self.pack("I", len(pairs))
        for k, v in pairs:
            key(k)
            value(v)

    def variant(self, kind, value=None):
        saved, self.depth = self.depth, 0
        if kind == "null":
            self.out.append(14)
        elif kind == "bool":
            self.char(1 if value else 0)
        elif kind == "char":
            self.char(ord(value))
        elif kind == "int16":
            self.short(value)
        elif kind == "int32":
            self.long(value)
        elif kind == "int64":
            self.longlong(value)
        elif kind == "double":
            self.out.append(6)
            self.pack("d", value)
        elif kind == "float":
            self.out.append(5)
            self.pack("f", value)
        elif kind == "date":
            self.out.append(16)
            self.pack("d", value)
        elif kind == "string":
            self.string(value)
        elif kind == "blob":
            self.blob(value)
        elif kind == "time":
            self.time(value)
        elif kind == "array":
            self.vector(value, lambda v: self.variant(*v))
        elif kind == "dict":
            self.map(value, self.string, lambda v: self.variant(*v))
        else:
            raise ValueError(kind)
        self.depth = saved


def message(order, interface, command, reply, write_values):
    w = Writer(order)
    write_values(w)
    body = interface + command + bytes(w.out) + b"\x0fEND"
    total = 16 + len(body)
    header = b"QX" + bytes([1 if order == "<" else 0, reply])
    header += struct.pack(order + "III", total, len(interface), len(command))
    return header + body


def scalars(w):
    w.longlong(0x0102030405060708)
    w.long(-2)
    w.long(300)
    w.short(0xBEEF)
    w.char(200)
    w.char(1)
    w.string(b"x" * 300)
    w.blob(b"\x00\x01\xff")
    w.time(1700000000)


def variants(w):
    w.variant("null")
    w.variant("bool", False)
    w.variant("bool", True)
    w.variant("char", "A")
    w.variant("int16", -3)
    w.variant("int32", 7)
    w.variant("int64", -5)
    w.variant("double", 0.1)
    w.variant("float", 1.5)
    w.variant("string", "h\u00e9".encode("utf-8"))
    w.variant("date", 1.5)
    w.variant("time", 86400)
    w.variant("blob", b"\x07\x00")
    w.variant("array", [("int32", 2), ("string", b"a"), ("array", [("int16", 9)])])
    w.variant("dict", [(b"a", ("int32", 1)), (b"b", ("dict", [(b"c", ("bool", True))]))])


def containers(w):
    w.vector([1, -1, 300], w.long)
    w.vector([("int32", 2), ("string", b"a")], lambda v: w.variant(*v))
    # A map at depth 0 keeps the tags of its integer keys and values; inside a sequence it loses them.
    w.map([(7, 9), (8, 10)], w.long, w.char)
    w.vector([[(7, 9)]], lambda m: w.map(m, w.long, w.char))
    w.vector([b"a", b"b"], w.string)
    w.vector([[1, 2], []], lambda inner: w.vector(inner, w.short))
    w.vector([1 << 40], w.longlong)
    w.map([(b"k", [3])], w.string, lambda v: w.vector(v, w.long))


def exception(w):
    w.out.append(13)
    w.long(3075)
    w.string(b"no such command")


CASES = [
    ("empty", b"", b"", 0, lambda w: None),
    ("worked", b"NameServer", b"LocateServer", 1, lambda w: w.string(b"Download")),
    ("scalars", b"Test", b"scalars", 1, scalars),
    ("variants", b"Test", b"variants", 0, variants),
    ("containers", b"Test", b"containers", 1, containers),
    ("exception", b"Test", b"fail", 0, exception),
]

if __name__ == "__main__":
    for name, interface, command, reply, values in CASES:
        little = message("<", interface, command, reply, values)
        big = message(">", interface, command, reply, values)
        print(name, little.hex(), big.hex())

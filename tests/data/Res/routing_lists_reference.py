#!/usr/bin/python3
"""Request messages holding routing lists, transcribed with the struct module from the list encodings: a
count is tag 10 ("vector") or 11 ("map") and four bytes in the sender's order; integers inside a vector have
no tag; a blob is tag 9, a big-endian length and the bytes. Prints "little <hex>" and "big <hex>" for the
same content sent by a little- and a big-endian sender, then "validators <hex>" for a validator list alone
(little-endian), as our writer must produce it."""
import struct

LONG, BLOB, VECTOR, MAP, END = 2, 9, 10, 11, 15


def message(order, values):
    flag = 1 if order == "<" else 0
    body = b"Ic" + values + bytes([END]) + b"END"
    return b"QX" + bytes([flag, 0]) + struct.pack(order + "III", 16 + len(body), 1, 1) + body


def count(order, tag, n):
    return bytes([tag]) + struct.pack(order + "I", n)


def validators(order, items):
    out = count(order, VECTOR, len(items))
    for oid, crc, version in items:
        out += struct.pack(order + "III", oid, crc, version)
    return out


def oid_set(order, oids):
    return count(order, VECTOR, len(oids)) + b"".join(struct.pack(order + "I", o) for o in oids)


def content(order):
    v = validators(order, [(1, 0xA0B0C0D0, 3), (0x01020304, 5, 0xFFFFFFFF)])
    v += validators(order, [])
    v += oid_set(order, [3, 1, 2, 3])
    # oid-set map at depth 0: the key keeps its tag
    v += count(order, MAP, 2)
    v += bytes([LONG]) + struct.pack(order + "I", 7) + oid_set(order, [2, 1])
    v += bytes([LONG]) + struct.pack(order + "I", 9) + oid_set(order, [])
    # keyed-data list: validator, blob, dependents, all inside the vector
    v += count(order, VECTOR, 2)
    v += struct.pack(order + "III", 70, 0x11223344, 2) + bytes([BLOB]) + struct.pack(">I", 3) + b"abc"
    v += oid_set(order, [5, 4])
    v += struct.pack(order + "III", 71, 0, 0) + bytes([BLOB]) + struct.pack(">I", 0) + oid_set(order, [])
    return message(order, v)


print("little", content("<").hex())
print("big", content(">").hex())
print("validators", message("<", validators("<", [(1, 0xA0B0C0D0, 3), (0x01020304, 5, 0xFFFFFFFF)])).hex())

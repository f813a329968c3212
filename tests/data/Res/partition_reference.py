#!/usr/bin/env python3
"""Partition ids of asset names, from MurmurHash3 x86_32 written here from the published algorithm and checked
first against published test vectors: the name with every "/" turned into "\\", hashed with seed 0, modulo
the partition count.

Output, one line per case: the name in hex, the count, the id.
"""
import sys

MASK = 0xFFFFFFFF


def murmur3_32(data: bytes, seed: int) -> int:
    def rotl(x, r):
        return ((x << r) | (x >> (32 - r))) & MASK

    c1, c2 = 0xCC9E2D51, 0x1B873593
    h = seed
    n = len(data) // 4
    for i in range(n):
        k = int.from_bytes(data[4 * i:4 * i + 4], "little")
        k = rotl((k * c1) & MASK, 15)
        h ^= (k * c2) & MASK
        h = (rotl(h, 13) * 5 + 0xE6546B64) & MASK
    tail = data[4 * n:]
    k = 0
    for i, b in enumerate(tail):
        k |= b << (8 * i)
    if tail:
        k = rotl((k * c1) & MASK, 15)
        h ^= (k * c2) & MASK
    h ^= len(data)
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & MASK
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & MASK
    return h ^ (h >> 16)


PUBLISHED = [(b"", 0, 0), (b"", 1, 0x514E28B7), (b"", 0xFFFFFFFF, 0x81F16F39), (b"\xff\xff\xff\xff", 0, 0x76293B50),
             (b"!Ce\x87", 0, 0xF55B516B), (b"!Ce\x87", 0x5082EDEE, 0x2362F9DE), (b"!Ce", 0, 0x7E4A8634),
             (b"!C", 0, 0xA0F7B07A), (b"!", 0, 0x72661CF4), (b"\x00\x00\x00\x00", 0, 0x2362F9DE),
             (b"aaaa", 0x9747B28C, 0x5A97808A), (b"Hello, world!", 0x9747B28C, 0x24884CBA)]
for data, seed, expected in PUBLISHED:
    if murmur3_32(data, seed) != expected:
        sys.exit("reference MurmurHash3 disagrees with a published vector: %r" % (data,))

NAMES = ["scenes/main.qxscn", "scenes\\main.qxscn", "Scenes/Main.qxscn", "a", "", "x/y/z/w.bin",
         "sounds\\intro\\theme.audo", "classes/com/example/Game.qxcls", "\u00e9t\u00e9/caf\u00e9.png"]
for name in NAMES:
    data = name.replace("/", "\\").encode("utf-8")
    for count in (1, 2, 4, 7, 16, 1000):
        print(name.encode("utf-8").hex() or "-", count, murmur3_32(data, 0) % count)

#!/usr/bin/env python3
"""Reference MurmurHash3 x86_32 written from the published algorithm, checked first against widely published
test vectors, then used to print a table of inputs for the C++ tests.

Output, one line per case: input bytes in hex ("-" for no bytes), seed in hex, hash in hex.
"""
import random
import sys

MASK = 0xFFFFFFFF


def rotl(x, r):
    return ((x << r) | (x >> (32 - r))) & MASK


def fmix(h):
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & MASK
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & MASK
    h ^= h >> 16
    return h


def murmur3_32(data: bytes, seed: int) -> int:
    c1, c2 = 0xCC9E2D51, 0x1B873593
    h = seed & MASK
    nblocks = len(data) // 4
    for i in range(nblocks):
        k = int.from_bytes(data[4 * i:4 * i + 4], "little")
        k = (k * c1) & MASK
        k = rotl(k, 15)
        k = (k * c2) & MASK
        h ^= k
        h = rotl(h, 13)
        h = (h * 5 + 0xE6546B64) & MASK
    tail = data[4 * nblocks:]
    k = 0
    for i, b in enumerate(tail):
        k |= b << (8 * i)
    if tail:
        k = (k * c1) & MASK
        k = rotl(k, 15)
        k = (k * c2) & MASK
        h ^= k
    h ^= len(data)
    return fmix(h)


PUBLISHED = [
    (b"", 0, 0),
    (b"", 1, 0x514E28B7),
    (b"", 0xFFFFFFFF, 0x81F16F39),
    (b"\xff\xff\xff\xff", 0, 0x76293B50),
    (b"!Ce\x87", 0, 0xF55B516B),
    (b"!Ce\x87", 0x5082EDEE, 0x2362F9DE),
    (b"!Ce", 0, 0x7E4A8634),
    (b"!C", 0, 0xA0F7B07A),
    (b"!", 0, 0x72661CF4),
    (b"\x00\x00\x00\x00", 0, 0x2362F9DE),
    (b"aaaa", 0x9747B28C, 0x5A97808A),
    (b"abc", 0, 0xB3DD93FA),
    (b"Hello, world!", 0x9747B28C, 0x24884CBA),
    (b"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD),
]

for data, seed, expected in PUBLISHED:
    got = murmur3_32(data, seed)
    if got != expected:
        sys.exit(f"reference disagrees with published vector {data!r} seed {seed:#x}: {got:#x} != {expected:#x}")

cases = [(data, seed) for data, seed, _ in PUBLISHED]
rng = random.Random(20240613)  # fixed: the table is the same on every run
for length in range(0, 40):
    for seed in (0, 0x9747B28C):
        cases.append((bytes(rng.randrange(256) for _ in range(length)), seed))
cases.append((bytes(range(256)) * 4, 0))
cases.append(("Ünïcödé\\asset\\name.qxscn".encode("utf-8"), 0))

for data, seed in cases:
    print(data.hex() or "-", f"{seed:08x}", f"{murmur3_32(data, seed):08x}")

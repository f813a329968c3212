#!/usr/bin/python3
"""Random run-length images in both row formats, encoded here and decoded with NumPy, independently of the
C++ decoders. One line per case:
  <format 32|64> <width> <height> <data hex> <palette hex> <8-bit no fill> <8-bit fill> <32-bit no fill> <32-bit fill>
Buffers without the fill flag start as 0xEE bytes; 32-bit pixels are the palette entry's four bytes in memory
order, byte 3 replaced by the packet's alpha where it carries one."""
import sys

import numpy as np

rng = np.random.default_rng(int(sys.argv[1]) if len(sys.argv) > 1 else 32)


def encode_plain(width, height):
    out = bytearray()
    for _ in range(height):
        rem = width
        while rem > 0:
            run = int(rng.integers(0, min(255, rem) + 1)) if rng.random() < 0.8 else 0
            value = 0 if rng.random() < 0.3 else int(rng.integers(1, 256))
            lits = int(rng.integers(0, min(255, rem - run) + 1))
            if run + lits == 0 and rng.random() < 0.7:
                lits = 1
            out += bytes([run, value, lits]) + rng.integers(0, 256, lits).astype(np.uint8).tobytes()
            rem -= run + lits
    return bytes(out)


def encode_alpha(width, height):
    out = bytearray()
    mode = 252
    for _ in range(height):
        rem = width
        while rem > 0:
            if rng.random() < 0.3:
                mode = int(rng.integers(251, 256))
                out.append(mode)
            run = int(rng.integers(0, min(250, rem) + 1)) if rng.random() < 0.8 else 0
            lits = int(rng.integers(0, min(255, rem - run) + 1))
            if run + lits == 0 and rng.random() < 0.7:
                lits = 1
            out.append(run)
            if run:
                value = 0 if rng.random() < 0.3 else int(rng.integers(1, 256))
                out.append(value)
                if value and mode & 2:
                    out.append(int(rng.integers(0, 256)))
            out.append(lits)
            unit = 2 if mode & 1 else 1
            out += rng.integers(0, 256, lits * unit).astype(np.uint8).tobytes()
            rem -= run + lits
    return bytes(out)


def decode(fmt, data, width, height, palette, fill):
    idx = np.full((height, width), 0xEE, dtype=np.uint8)
    rgba = np.full((height, width, 4), 0xEE, dtype=np.uint8)
    p = 0
    mode = 252
    for y in range(height):
        x = 0
        while x < width:
            if fmt == 64 and data[p] >= 251:
                mode = data[p]
                p += 1
            run = data[p]
            p += 1
            value = 0
            alpha = None
            if fmt == 32 or run:
                value = data[p]
                p += 1
                if fmt == 64 and value and mode & 2:
                    alpha = data[p]
                    p += 1
            lits = data[p]
            p += 1
            if run and (value or fill):
                idx[y, x:x + run] = value
                rgba[y, x:x + run] = palette[value]
                if alpha is not None:
                    rgba[y, x:x + run, 3] = alpha
            x += run
            if fmt == 64 and mode & 1:
                pairs = np.frombuffer(data[p:p + 2 * lits], dtype=np.uint8).reshape(-1, 2)
                idx[y, x:x + lits] = pairs[:, 0]
                rgba[y, x:x + lits] = palette[pairs[:, 0]]
                rgba[y, x:x + lits, 3] = pairs[:, 1]
                p += 2 * lits
            else:
                lit = np.frombuffer(data[p:p + lits], dtype=np.uint8)
                idx[y, x:x + lits] = lit
                rgba[y, x:x + lits] = palette[lit]
                p += lits
            x += lits
    assert p == len(data)
    return idx, rgba


for case in range(60):
    fmt = 32 if case % 2 == 0 else 64
    width = int(rng.integers(1, 300 if case % 5 == 0 else 40))
    height = int(rng.integers(1, 7))
    data = encode_plain(width, height) if fmt == 32 else encode_alpha(width, height)
    palette = rng.integers(0, 256, (256, 4)).astype(np.uint8)
    fields = [str(fmt), str(width), str(height), data.hex() or "-", palette.tobytes().hex()]
    for bits in (8, 32):
        for fill in (False, True):
            idx, rgba = decode(fmt, data, width, height, palette, fill)
            fields.append((idx if bits == 8 else rgba).tobytes().hex())
    print(" ".join(fields))

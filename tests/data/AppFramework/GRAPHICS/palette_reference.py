#!/usr/bin/python3
"""The built-in web palette computed from its description, and nearest-entry tables for 15-bit colours found by
NumPy brute force (the lower index wins on ties). Lines:
  web <1024 bytes hex: red, green, blue, alpha per entry>
  table <count> <1024 bytes of entries hex> <32768 bytes hex>   (the web palette, then random palettes)"""
import numpy as np

web = [(0, 0, 0, 0)]
web += [(r, g, b, 255) for r, g, b in [(0x80, 0, 0), (0, 0x80, 0), (0x80, 0x80, 0), (0, 0, 0x80), (0x80, 0, 0x80),
                                       (0, 0x80, 0x80), (0xC0, 0xC0, 0xC0), (0xC0, 0xDC, 0xC0), (0xA6, 0xCA, 0xF0)]]
levels = [0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00]
cube = [(r, g, b, 255) for r in levels for g in levels for b in levels]
web += cube[:-1]  # the cube without black, which comes last in this order
web += [(1, 0, 0, 255)] * 21
web += [(r, g, b, 255) for r, g, b in [(0xFF, 0xFB, 0xF0), (0xA0, 0xA0, 0xA4), (0x80, 0x80, 0x80), (0xFF, 0, 0),
                                       (0, 0xFF, 0), (0xFF, 0xFF, 0), (0, 0, 0xFF), (0xFF, 0, 0xFF), (0, 0xFF, 0xFF),
                                       (0xFF, 0xFF, 0xFF)]]
assert len(web) == 256
web = np.array(web, dtype=np.uint8)
print("web", web.tobytes().hex())

v = np.arange(32768)
colours = np.stack([((v >> 10) & 31) * 8, ((v >> 5) & 31) * 8, (v & 31) * 8], axis=1).astype(np.int64)


def table(entries, count):
    if count == 0:
        return np.zeros(32768, dtype=np.uint8)
    e = entries[:count, :3].astype(np.int64)
    d = ((colours[:, None, :] - e[None, :, :]) ** 2).sum(axis=2)
    return np.argmin(d, axis=1).astype(np.uint8)  # the first minimum: the lower index


rng = np.random.default_rng(105)
cases = [(web, 256)]
for count in (256, 17, 1, 0):
    entries = rng.integers(0, 256, (256, 4)).astype(np.uint8)
    entries[5] = entries[3]  # a tie: the lower index must win
    cases.append((entries, count))
black_white = np.zeros((256, 4), dtype=np.uint8)
black_white[1] = (255, 255, 255, 255)
cases.append((black_white, 2))
for entries, count in cases:
    print("table", count, entries.tobytes().hex(), table(entries, count).tobytes().hex())

#!/usr/bin/python3
"""Reference results for the row functions of the 32-bit blitter, evaluated with NumPy from the blend
formulas, the nearest-pixel stepping (last source pixel past the row's end) and the run-length packet
layout. Prints one palette line, then one case per line:
  case <function> key=<hex> prem=<0|1> alpha=<n> width=<n> srcw=<n> first=<n> end=<n> imgw=<n>
       dstoff=<n> srcoff=<n> row=<hex> mask=<hex> rle=<hex> next=<n> dst=<hex> out=<hex>
(one line; empty fields as '-'). `row` is the whole source row (the source pointer is row + srcoff pixels),
`dst` the destination buffer before and `out` after (the destination pointer is dst + dstoff pixels),
`next` the offset at which the run-length iterator must stand afterwards."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blit_formulas import (KEYS, P, PG, L, RB, G, U, ch, prem_fill, prem_over, q_indices, ra8_pixel,  # noqa: E402
                           ref_block32, rle8_row, straight_fill, straight_over, trans32, u)

rng = np.random.default_rng(20261214)
PAL = rng.integers(0, 2**32, 256, dtype=np.uint64)
PAL[3] = 0x80FF0000
PAL[7] = 0x00000000


def rand_pixels(n):
    p = rng.integers(0, 2**32, n, dtype=np.uint64)
    pick = rng.integers(0, 8, n)
    p = np.where(pick == 0, p & U(0x00FFFFFF), p)  # alpha 0
    p = np.where(pick == 1, p | U(0xFF000000), p)  # opaque
    p = np.where(pick == 2, p & U(0xFF000000), p)  # black
    p = np.where(pick == 3, U(0), p)
    return p


def rand_indices(n):
    i = rng.integers(0, 256, n, dtype=np.uint64)
    return np.where(rng.integers(0, 4, n) == 0, U(0), i)


def hex32(a):
    return "".join("%02x" % b for b in np.asarray(a, dtype="<u4").tobytes()) or "-"


def hex8(a):
    return "".join("%02x" % int(b) for b in a) or "-"


def emit(fn, *, key, prem=0, alpha=255, width=0, srcw=0, first=0, end=0, imgw=0, dstoff=0, srcoff=0,
         row="-", mask="-", rle="-", nxt=0, dst, out):
    print(f"case {fn} key={key:08x} prem={prem} alpha={alpha} width={width} srcw={srcw} first={first} "
          f"end={end} imgw={imgw} dstoff={dstoff} srcoff={srcoff} row={row} mask={mask} rle={rle} "
          f"next={nxt} dst={hex32(dst)} out={hex32(out)}")


ALPHAS = (0, 1, 127, 128, 200, 254, 255)


BLOCK32 = ["blt_i32_i32", "bltFlip_i32_i32", "bltTrans_i32_i32", "bltFlipTrans_i32_i32", "bltMask_i32_i32",
           "bltMaskInverted_i32_i32", "bltAlpha_i32_i32", "bltMaskAlpha_i32_i32", "bltMaskInvertedAlpha_i32_i32",
           "blt_i32_ia32", "bltFlip_i32_ia32", "bltTrans_i32_ia32", "bltFlipTrans_i32_ia32", "bltMask_i32_ia32",
           "bltMaskInverted_i32_ia32", "bltMaskAlpha_i32_ia32", "bltMaskInvertedAlpha_i32_ia32",
           "bltAlpha_i32_ia32"]

for fn in BLOCK32:
    for trial in range(24):
        n = int(rng.integers(0, 40)) if trial else 0
        key = KEYS[trial % 2]
        prem = (trial // 2) % 2
        g = ALPHAS[trial % len(ALPHAS)] if trial < 14 else int(rng.integers(0, 256))
        s, d, m = rand_pixels(n), rand_pixels(n + 2), rand_pixels(n)
        out = ref_block32(fn, s, d, m if "Mask" in fn else None, key, prem, g, n, n)
        emit(fn, key=key, prem=prem, alpha=g, width=n, srcw=n, row=hex32(s),
             mask=hex32(m) if "Mask" in fn else "-", dst=d, out=out)

# The edge values: half alpha over opaque blue, the carry across bytes, a black key pixel.
EDGES = [
    ("bltAlpha_i32_i32", 0xFF000000, 0, 255, 0x80FF0000, 0xFF0000FF),
    ("bltAlpha_i32_i32", 0xFF000000, 0, 0, 0x80FF0000, 0xFF0000FF),
    ("bltAlpha_i32_i32", 0xFF000000, 1, 255, 0x80800000, 0xFF0000FF),
    ("bltAlpha_i32_i32", 0x00FFFFFF, 0, 255, 0x80000000, 0xFF0000FF),
    ("bltAlpha_i32_i32", 0xFF000000, 0, 255, 0x80000000, 0xFF0000FF),
    ("bltTrans_i32_i32", 0x00FFFFFF, 0, 255, 0x00123456, 0xFF0000FF),
    ("bltAlpha_i32_ia32", 0xFF000000, 1, 127, 0xFF000100, 0xFF000100),
    ("bltTrans_i32_ia32", 0x00FFFFFF, 0, 255, 0x80000000, 0xFF0000FF),
    ("bltTrans_i32_ia32", 0xFF000000, 0, 255, 0x80000000, 0xFF0000FF),
    ("bltTrans_i32_ia32", 0x00FFFFFF, 0, 255, 0x00654321, 0xFF0000FF),
    ("bltTrans_i32_ia32", 0xFF000000, 0, 255, 0x80102030, 0x00000000),
    ("bltTrans_i32_ia32", 0xFF000000, 1, 255, 0x80102030, 0x00000000),
]
for fn, key, prem, g, sp, dp in EDGES:
    s, d = u([sp]), u([dp, 0x11223344])
    emit(fn, key=key, prem=prem, alpha=g, width=1, srcw=1, row=hex32(s), dst=d,
         out=ref_block32(fn, s, d, None, key, prem, g, 1, 1))
# The same edge values filling whole rows, as the four-pixel forms see them (with one pixel over).
for fn, key, prem, g, sp, dp in EDGES:
    s, d = u([sp] * 5), u([dp] * 5 + [0x11223344])
    emit(fn, key=key, prem=prem, alpha=g, width=5, srcw=5, row=hex32(s), dst=d,
         out=ref_block32(fn, s, d, None, key, prem, g, 5, 5))
# bltMask_i32_ia32 with p = 200 copies; with p = 255 * 255 copies.
for sa, ma in ((1, 200), (255, 255), (128, 200)):
    s, d, m = u([(sa << 24) | 0x336699]), u([0xFF0000FF, 0]), u([(ma << 24) | 0x010101])
    for prem in (0, 1):
        emit("bltMask_i32_ia32", key=0xFF000000, prem=prem, width=1, srcw=1, row=hex32(s), mask=hex32(m), dst=d,
             out=ref_block32("bltMask_i32_ia32", s, d, m, 0xFF000000, prem, 255, 1, 1))

# ---- scaling and tiling --------------------------------------------------------------------------
for fn in ("bltScaled_i32_i32", "bltScaled_i32_ia32", "bltScaled_i8_i32"):
    cases = [(3, 5), (4, 2), (3, 4), (2, 4), (4, 4), (1, 7), (0, 3), (3, 0), (5, -5), (-5, 5), (-4, -2)]
    cases += [(int(rng.integers(1, 30)), int(rng.integers(0, 70))) for _ in range(10)]
    for S, D in cases:
        row = rand_indices(abs(S)) if fn.endswith("i8_i32") else rand_pixels(abs(S))
        srcoff = abs(S) - 1 if S < 0 else 0
        dstoff = abs(D) - 1 if D < 0 else 0
        d = rand_pixels(abs(D) + 2)
        out = d.copy()
        for k, si in enumerate(q_indices(S, D)):
            v = row[srcoff + (si if S >= 0 else -si)]
            out[dstoff + (k if D >= 0 else -k)] = PAL[v] if fn.endswith("i8_i32") else v
        emit(fn, key=0xFF000000, width=D & 0xFFFFFFFF, srcw=S, srcoff=srcoff, dstoff=dstoff,
             row=hex8(row) if fn.endswith("i8_i32") else hex32(row), dst=d, out=out)

for fn in ("bltTile_i32_i32", "bltTile_i32_ia32"):
    cases = [(10, 3, 4, 1), (10, 3, 5, 2), (7, 3, 5, 2), (2, 3, 5, 2), (0, 3, 5, 2), (13, 4, 4, 0)]
    cases += [(int(rng.integers(0, 40)), 0, int(rng.integers(1, 9)), 0) for _ in range(6)]
    for width, srcw, imgw, srcoff in cases:
        if srcw == 0:
            srcoff = int(rng.integers(0, imgw))
            srcw = imgw - srcoff
        row = rand_pixels(imgw)
        d = rand_pixels(width + 2)
        seq = list(row[srcoff:srcoff + srcw])
        if fn == "bltTile_i32_ia32" and width < srcw:
            seq = seq[:width]
        while len(seq) < width:
            seq += list(row)
        out = d.copy()
        out[:width] = u(seq[:width])
        emit(fn, key=0xFF000000, width=width, srcw=srcw, imgw=imgw, srcoff=srcoff, row=hex32(row), dst=d, out=out)

# ---- 8-bit sources -------------------------------------------------------------------------------
I8 = ["blt_i8_i32", "bltFlip_i8_i32", "bltTrans_i8_i32", "bltMask_i8_i32", "bltMaskInverted_i8_i32",
      "bltAlpha_i8_i32", "bltMaskAlpha_i8_i32", "bltMaskInvertedAlpha_i8_i32", "bltTile_i8_i32"]
for fn in I8:
    for trial in range(14):
        n = int(rng.integers(0, 40)) if trial else 0
        srcw = n if fn != "bltTile_i8_i32" else int(rng.integers(1, 9))
        g = ALPHAS[trial % len(ALPHAS)]
        s = rand_indices(max(n, srcw))
        m = np.where(rng.integers(0, 2, n) == 0, 0, rng.integers(1, 256, n))
        d = rand_pixels(n + 2)
        out = d.copy()
        for i in range(n if fn != "bltFlip_i8_i32" else srcw):
            idx = int(s[i])
            if fn == "blt_i8_i32":
                out[i] = PAL[idx]
            elif fn == "bltFlip_i8_i32":
                out[i] = PAL[int(s[srcw - 1 - i])]
            elif fn == "bltTile_i8_i32":
                out[i] = PAL[int(s[i % srcw])]
            elif idx == 0:
                continue
            elif ("Inverted" in fn and m[i] != 0) or ("Mask" in fn and "Inverted" not in fn and m[i] == 0):
                continue
            elif "Alpha" in fn:
                out[i] = L(PAL[idx], d[i], g)
            else:
                out[i] = PAL[idx]
        emit(fn, key=0xFF000000, alpha=g, width=n, srcw=srcw, row=hex8(s),
             mask=hex8(m) if "Mask" in fn else "-", dst=d, out=out)


# ---- run-length rows -----------------------------------------------------------------------------
def rla_row(width, mode):
    """A kPixRLEAlpha8 row: bytes, pixels [(column, index, alpha or None, isRun)], the mode after it."""
    data, pix, pos = [], [], 0
    while pos < width:
        if rng.integers(0, 4) == 0:
            mode = int(rng.integers(251, 256))
            data.append(mode)
        run = min(int(rng.integers(0, 9)), width - pos)
        if rng.integers(0, 12) == 0 and width - pos >= 250:
            run = 250
        lit = min(int(rng.integers(0, 6)), width - pos - run)
        if run == 0 and lit == 0:
            run = 1
        data.append(run)
        if run:
            v = 0 if rng.integers(0, 3) == 0 else int(rng.integers(1, 256))
            data.append(v)
            al = None
            if v != 0 and mode & 2:
                al = int(rng.choice([0, 1, 127, 128, 255, int(rng.integers(0, 256))]))
                data.append(al)
            if v != 0:
                pix += [(pos + k, v, al, True) for k in range(run)]
        pos += run
        data.append(lit)
        for k in range(lit):
            idx = 0 if rng.integers(0, 4) == 0 else int(rng.integers(1, 256))
            if mode & 1:
                al = int(rng.integers(0, 256))
                data += [idx, al]
            else:
                al = None
                data.append(idx)
            pix.append((pos + k, idx, al, False))
        pos += lit
    return data, pix, mode


R8 = ["blt_r8_i32", "bltClip_r8_i32", "bltFlip_r8_i32", "bltAlpha_r8_i32", "bltClipFlip_r8_i32", "bltScale_r8_i32"]
for fn in R8:
    for trial in range(16):
        W = int(rng.integers(1, 48)) if trial else 1
        data, pix = rle8_row(rng, W)
        g = ALPHAS[trial % len(ALPHAS)]
        first = int(rng.integers(0, W))
        end = int(rng.integers(first, W + 1))
        D = int(rng.integers(0, 3 * W))
        n = {"bltClip_r8_i32": end - first, "bltClipFlip_r8_i32": end - first, "bltScale_r8_i32": D}.get(fn, W)
        d = rand_pixels(n + 2)
        out = d.copy()
        if fn == "blt_r8_i32":
            for c, idx, _ in pix:
                out[c] = PAL[idx]
        elif fn == "bltClip_r8_i32":
            for c, idx, _ in pix:
                if first <= c < end:
                    out[c - first] = PAL[idx]
        elif fn == "bltFlip_r8_i32":
            for c, idx, _ in pix:
                out[W - 1 - c] = PAL[idx]
        elif fn == "bltAlpha_r8_i32":
            for c, idx, _ in pix:
                if idx:
                    out[c] = L(PAL[idx], d[c], g) | U(0xFF000000)
        elif fn == "bltClipFlip_r8_i32":
            buf = [0] * W
            for c, idx, _ in pix:
                buf[W - 1 - c] = idx
            for k in range(end - first):
                if buf[first + k]:
                    out[k] = PAL[buf[first + k]]
        else:
            buf = [0] * W
            for c, idx, _ in pix:
                buf[c] = idx
            for k, si in enumerate(q_indices(W, D)):
                out[k] = PAL[buf[si]]
        rle = data + [1, 9, 0]  # the next row
        emit(fn, key=0xFF000000, alpha=g, width=n if fn == "bltScale_r8_i32" else W, srcw=W, first=first, end=end,
             rle=hex8(rle), nxt=len(data), dst=d, out=out)

RA8 = ["blt_ra8_i32", "bltClip_ra8_i32", "bltFlip_ra8_i32", "bltAlpha_ra8_i32", "bltClipFlip_ra8_i32",
       "bltScale_ra8_i32", "blt_ra8_ia32", "bltClip_ra8_ia32", "bltFlip_ra8_ia32", "bltAlpha_ra8_ia32",
       "bltClipFlip_ra8_ia32", "bltScale_ra8_ia32"]


for fn in RA8:
    ia32 = fn.endswith("_ia32")
    for trial in range(28):
        W = int(rng.integers(1, 300 if trial % 7 == 0 else 40))
        data, pix, _ = rla_row(W, 252)
        key = KEYS[trial % 2]
        prem = (trial // 2) % 2
        g = ALPHAS[trial % len(ALPHAS)]
        first = int(rng.integers(0, W))
        end = int(rng.integers(first, W + 1))
        D = int(rng.integers(0, 3 * W))
        n = {"Clip": end - first, "ClipFlip": end - first, "Scale": D}.get(fn.split("_")[0][3:], W)
        d = rand_pixels(n + 2)
        out = d.copy()

        def plain(c, idx, al, run, dv, g=g):
            return ra8_pixel(fn.startswith("bltAlpha"), ia32, PAL[idx], al, run, dv, key, prem, g)

        kind = fn.split("_")[0]
        if kind in ("blt", "bltAlpha"):
            for c, idx, al, run in pix:
                out[c] = plain(c, idx, al, run, out[c])
        elif kind == "bltClip":
            for c, idx, al, run in pix:
                if first <= c < end:
                    out[c - first] = plain(c, idx, al, run, out[c - first])
        elif kind == "bltFlip":
            for c, idx, al, run in pix:
                out[W - 1 - c] = plain(c, idx, al, run, out[W - 1 - c])
        elif kind == "bltClipFlip":
            buf = np.zeros(W, dtype=np.uint64)
            for c, idx, al, run in pix:
                buf[W - 1 - c] = plain(c, idx, al, run, buf[W - 1 - c])
            for k in range(end - first):
                out[k] = trans32(buf[first + k], out[k], key, prem)
        else:  # bltScale: the decoded row (transparent runs: 0, or entry 0 onto kPix32Alpha)
            buf = np.full(W, PAL[0] if ia32 else 0, dtype=np.uint64)
            for c, idx, al, run in pix:
                buf[c] = PAL[idx] if al is None else (int(PAL[idx]) & 0xFFFFFF) | (al << 24)
            for k, si in enumerate(q_indices(W, D)):
                out[k] = buf[si]
        rle = data + [1, 9, 0]
        emit(fn, key=key, prem=prem, alpha=g, width=n if kind == "bltScale" else W, srcw=W, first=first, end=end,
             rle=hex8(rle), nxt=len(data), dst=d, out=out)

print("palette " + hex32(PAL))

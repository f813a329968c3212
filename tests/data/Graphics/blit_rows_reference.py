#!/usr/bin/python3
"""Reference results for the row functions of the 32-bit blitter, evaluated with NumPy from the blend
formulas, the nearest-pixel stepping (last source pixel past the row's end) and the run-length packet
layout. Prints one palette line, then one case per line:
  case <function> key=<hex> prem=<0|1> alpha=<n> width=<n> srcw=<n> first=<n> end=<n> imgw=<n>
       dstoff=<n> srcoff=<n> row=<hex> mask=<hex> rle=<hex> next=<n> dst=<hex> out=<hex>
(one line; empty fields as '-'). `row` is the whole source row (the source pointer is row + srcoff pixels),
`dst` the destination buffer before and `out` after (the destination pointer is dst + dstoff pixels),
`next` the offset at which the run-length iterator must stand afterwards."""
import sys

import numpy as np

RB = np.uint64(0x00FF00FF)
G = np.uint64(0x0000FF00)
U = np.uint64


def u(x):
    return np.asarray(x, dtype=np.uint64)


def ch(x, i):
    return (u(x) >> U(8 * i)) & U(255)


def straight_over(c, d, a):
    c, d, a = u(c), u(d), u(a)
    x = U(255) - a
    w = x + (x >> U(7))
    out = u(0)
    for i in range(3):
        v = ((ch(c, i) * a) >> U(8)) + ((ch(d, i) * w + U(128)) >> U(8))
        out = out | ((v & U(255)) << U(8 * i))
    al = a + ((ch(d, 3) * w + U(128)) >> U(8))
    return out | ((al & U(255)) << U(24))


def straight_fill(s, a):
    s, a = u(s), u(a)
    return ((((s & RB) * (a + U(1))) >> U(8)) & RB) | ((((s & G) * (a + U(1))) >> U(8)) & G) | (a << U(24))


def prem_over(s, d, f, m):
    s, d, f, m = u(s), u(d), u(f), u(m)
    rb = ((((s & RB) * f) >> U(8)) + (((d & RB) * m) >> U(8))) & RB
    g = ((((s & G) * f) >> U(8)) + (((d & G) * m) >> U(8))) & G
    return (rb | g | U(0xFF000000)) & U(0xFFFFFFFF)


def prem_fill(s, f):
    s, f = u(s), u(f)
    return ((((s & RB) * f) >> U(8)) & RB) | ((((s & G) * f) >> U(8)) & G) | U(0xFF000000)


def P(s, d, a):  # premultiplied s with alpha a: the source added unscaled
    s, d, a = u(s), u(d), u(a)
    inv = U(256) - a
    rb = ((((d & RB) * inv) >> U(8)) + (s & RB)) & RB
    g = ((((d & G) * inv) >> U(8)) + (s & G)) & G
    return rb | g | U(0xFF000000)


def PG(s, d, g):
    s, d = u(s), u(d)
    g1 = U(g + 1)
    a = ((ch(s, 3) + U(1)) * g1) >> U(8)
    return prem_over(s, d, g1, U(256) - a)


def L(c, d, g):
    c, d = u(c), u(d)
    g = U(g)
    out = u(d) & U(0xFF000000)
    for i in range(3):
        v = (g * ch(c, i) + ch(d, i) * (U(255) - g)) // U(255)
        out = out | ((v & U(255)) << U(8 * i))
    return out


def q_indices(S, D):
    S, D = abs(S), abs(D)
    if S == 0:
        return []
    err, idx, out = 2 * S - D, 0, []
    for _ in range(D):
        out.append(min(idx, S - 1))
        while err >= 0:
            err -= 2 * D
            idx += 1
        err += 2 * S
    return out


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


KEYS = (0xFF000000, 0x00FFFFFF)
ALPHAS = (0, 1, 127, 128, 200, 254, 255)


# ---- 32-bit and 32-bit-alpha sources -------------------------------------------------------------
def ref_block32(fn, s, d, m, key, prem, g, width, srcw):
    out = d.copy()
    empty = lambda x: (u(x) & U(key)) == 0
    if fn in ("blt_i32_i32", "blt_i32_ia32"):
        out[:srcw] = s[:srcw]
        return out
    if fn in ("bltFlip_i32_i32", "bltFlip_i32_ia32"):
        out[:srcw] = s[:srcw][::-1]
        return out
    n = srcw if "FlipTrans" in fn else width
    sv = s[:srcw][::-1] if "FlipTrans" in fn else s[:n]
    dv = d[:n]
    mv = m[:n] if m is not None else None
    a = ch(sv, 3)
    ia32 = fn.endswith("_ia32")
    if "Trans" in fn:
        keep = empty(sv)
        copy = (a == 0) | (a == 255)
        if not ia32:
            blend = P(sv, dv, a) if prem else straight_over(sv, dv, a)
        elif prem:
            blend = np.where(empty(dv), sv | U(0xFF000000), prem_over(sv, dv, 256, U(256) - a))
        else:
            blend = np.where(empty(dv), straight_fill(sv, a), straight_over(sv, dv, a))
        res = np.where(keep, dv, np.where(copy, sv, blend))
    elif fn == "bltAlpha_i32_i32":
        if prem:
            blend = P(sv, dv, a) if g == 255 else PG(sv, dv, g)
        else:
            blend = straight_over(sv, dv, (a * U(g)) // U(255))
        res = np.where(empty(sv), dv, blend)
    elif fn == "bltAlpha_i32_ia32":
        if not prem:
            blend = straight_over(sv, dv, (U(g) * a) // U(255))
        elif g == 255:
            blend = prem_over(sv, dv, 256, U(256) - a)
        else:
            f = U(g + 1)
            blend = prem_over(sv, dv, f, U(256) - (((a + U(1)) * f) >> U(8)))
        res = np.where(empty(sv), dv, blend)
    else:  # mask kinds
        inverted = "Inverted" in fn
        mset = ~empty(mv)
        draw = (~mset if inverted else mset) & ~empty(sv)
        am = ch(mv, 3)
        if fn in ("bltMask_i32_i32", "bltMaskInverted_i32_i32"):
            blend = sv
        elif fn in ("bltMaskAlpha_i32_i32", "bltMaskInvertedAlpha_i32_i32"):
            if prem:
                blend = P(sv, dv, a) if g == 255 else PG(sv, dv, g)
            else:
                blend = straight_over(sv, dv, g)
        elif fn == "bltMask_i32_ia32":
            p = a * am
            k = am + U(1)
            if prem:
                bl = np.where(empty(dv), prem_fill(sv, k), prem_over(sv, dv, k, U(256) - (((a + U(1)) * k) >> U(8))))
            else:
                aa = p // U(255)
                bl = np.where(empty(dv), straight_fill(sv, aa), straight_over(sv, dv, aa))
            blend = np.where((p < 255) | (p == 65025), sv, bl)
        elif fn == "bltMaskInverted_i32_ia32":
            if prem:
                f = U(256) - am
                blend = prem_over(sv, dv, f, U(256) - (((a + U(1)) * f) >> U(8)))
            else:
                blend = straight_over(sv, dv, ((U(255) - am) * a) // U(255))
        else:  # bltMaskAlpha_i32_ia32, bltMaskInvertedAlpha_i32_ia32
            w = (U(255) - am) if inverted else am
            if prem:
                f = (U(g) * w) // U(255) + U(1)
                blend = prem_over(sv, dv, f, U(256) - (((a + U(1)) * f) >> U(8)))
            else:
                blend = straight_over(sv, dv, (a * U(g) * w) // U(65025))
        res = np.where(draw, blend, dv)
    out[:n] = res
    return out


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
def rle8_row(width):
    """A kPixRLE8 row of `width` pixels: bytes and pixels [(column, index, isRun)] of non-transparent
    runs and all literals."""
    data, pix, pos = [], [], 0
    while pos < width:
        run = min(int(rng.integers(0, 9)), width - pos)
        v = 0 if rng.integers(0, 3) == 0 else int(rng.integers(1, 256))
        if run == 0:
            v = int(rng.integers(0, 256))
        lit = min(int(rng.integers(0, 6)), width - pos - run)
        lits = [0 if rng.integers(0, 4) == 0 else int(rng.integers(1, 256)) for _ in range(lit)]
        if run == 0 and lit == 0:
            run = 1
        data += [run, v, lit] + lits
        if v != 0:
            pix += [(pos + k, v, True) for k in range(run)]
        pos += run
        pix += [(pos + k, lits[k], False) for k in range(lit)]
        pos += lit
    return data, pix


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
        data, pix = rle8_row(W)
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


def trans32(s, d, key, prem):  # bltTrans_i32_i32 on one pixel
    if (int(s) & key) == 0:
        return d
    a = int(s) >> 24
    if a in (0, 255):
        return s
    return P(s, d, a) if prem else straight_over(s, d, a)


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
        empty = lambda x: (int(x) & key) == 0

        def plain(c, idx, al, run, dv, g=g):
            e = int(PAL[idx])
            col = e & 0x00FFFFFF
            if fn.startswith("bltAlpha"):
                a = 255 if al is None else al
                if not ia32:
                    ee = a * g // 255
                    if not prem:
                        return straight_over(e, dv, ee)
                    if run:
                        return P(e, dv, ee)
                    return P(e, dv, a) if g == 255 else PG(col | (a << 24), dv, g)
                if prem and g == 255:
                    return u(col | 0xFF000000) if empty(dv) else prem_over(col, dv, 256, 256 - a)
                if prem:
                    f = g + 1
                    return prem_fill(col, f) if empty(dv) else prem_over(col, dv, f, 256 - (((a + 1) * f) >> 8))
                h = a * g // 255
                return straight_fill(col, h) if empty(dv) else straight_over(col, dv, h)
            if al is None:
                return u(e)
            if not ia32:
                return P(e, dv, al) if prem else straight_over(e, dv, al)
            if prem:
                return u(col | 0xFF000000) if empty(dv) else prem_over(col, dv, 256, 256 - al)
            return straight_fill(col, al) if empty(dv) else straight_over(col, dv, al)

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

"""The blend formulas, the nearest-pixel stepping and the 32-bit row rules shared by the reference
scripts of the blitter (NumPy, unsigned 64-bit lanes holding 0xAARRGGBB words)."""
import numpy as np

KEYS = (0xFF000000, 0x00FFFFFF)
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


def trans32(s, d, key, prem):  # bltTrans_i32_i32 on one pixel
    if (int(s) & key) == 0:
        return d
    a = int(s) >> 24
    if a in (0, 255):
        return s
    return P(s, d, a) if prem else straight_over(s, d, a)




def ra8_pixel(blend, ia32, e, al, run, dv, key, prem, g):
    """One decoded pixel of a kPixRLEAlpha8 row written over dv: palette entry e, packet alpha al (None
    when the packet has none), whether it came from a run; `blend` for the global-alpha rows."""
    e = int(e)
    col = e & 0x00FFFFFF
    empty = (int(dv) & key) == 0
    if blend:
        a = 255 if al is None else al
        if not ia32:
            ee = a * g // 255
            if not prem:
                return straight_over(e, dv, ee)
            if run:
                return P(e, dv, ee)
            return P(e, dv, a) if g == 255 else PG(col | (a << 24), dv, g)
        if prem and g == 255:
            return u(col | 0xFF000000) if empty else prem_over(col, dv, 256, 256 - a)
        if prem:
            f = g + 1
            return prem_fill(col, f) if empty else prem_over(col, dv, f, 256 - (((a + 1) * f) >> 8))
        h = a * g // 255
        return straight_fill(col, h) if empty else straight_over(col, dv, h)
    if al is None:
        return u(e)
    if not ia32:
        return P(e, dv, al) if prem else straight_over(e, dv, al)
    if prem:
        return u(col | 0xFF000000) if empty else prem_over(col, dv, 256, 256 - al)
    return straight_fill(col, al) if empty else straight_over(col, dv, al)


# ---- run-length rows -----------------------------------------------------------------------------
def rle8_row(rng, width):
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

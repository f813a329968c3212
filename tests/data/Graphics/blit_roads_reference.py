#!/usr/bin/python3
"""Reference results for whole blits of the 32-bit blitter: the block road (rectangle normalising, clip,
crop fitting, the scale factors, the operation choice, mirrored rows and mirrored row ranges, masks laid
over the source, the vertical fill modes with the row stepper, tiling) and the run-length roads (the fast
whole-row and column-range roads and both full roads), evaluated with NumPy from the blend formulas and
the row rules of blit_formulas.py. One case per line:
  case road=<block|notclipped|rle> src=<format> dst=<format> w=<n> h=<n> cw=<n> ch=<n> img=<hex>
       trans=<0|1> mask=<hex> mw=<n> mh=<n> canvas=<hex> d=l,t,r,b s=l,t,r,b clip=l,t,r,b flip=<n>
       fh=<n> fv=<n> alpha=<n> prem=<0|1> ckey=<0|1> maskon=<0|1> inv=<0|1> drawn=<0|1> out=<hex>
`img` holds the 32-bit pixels row by row, or the run-length bytes; `palette` lines give the run-length
images' colour table (one per case, before it). Empty fields are '-'."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blit_formulas import L, U, q_indices, ra8_pixel, ref_block32, trans32, u  # noqa: E402

rng = np.random.default_rng(20261215)
F32 = np.float32
ALPHAS = (0, 1, 127, 128, 200, 254, 255)


def rand_pixels(n):
    p = rng.integers(0, 2**32, n, dtype=np.uint64)
    pick = rng.integers(0, 8, n)
    p = np.where(pick == 0, p & U(0x00FFFFFF), p)
    p = np.where(pick == 1, p | U(0xFF000000), p)
    p = np.where(pick == 2, p & U(0xFF000000), p)
    return np.where(pick == 3, U(0), p)


def hex32(a):
    return "".join("%02x" % b for b in np.asarray(a, dtype="<u4").tobytes()) or "-"


def hex8(a):
    return "".join("%02x" % int(b) for b in a) or "-"


def rect_text(r):
    return "%d,%d,%d,%d" % tuple(r)


def width(r):
    return r[2] - r[0]


def height(r):
    return r[3] - r[1]


def inside(r, w, h):
    return r[0] >= 0 and r[1] >= 0 and r[2] <= w and r[3] <= h and r[0] < r[2] and r[1] < r[3]


def outside_clip(d, clip):
    return clip[0] >= d[2] or clip[2] <= d[0] or clip[1] >= d[3] or clip[3] <= d[1]


def trunc(x):
    return int(x)  # towards zero, as a float-to-int conversion


class Stepper:
    """The vertical row stepper: S source rows onto D destination rows, starting error 2S - 3D."""

    def __init__(self, S, D):
        S, D = abs(S), abs(D)
        self.twoS, self.twoD = 2 * S, 2 * D
        self.count = S if S == D else D
        self.err = S if S == D else 2 * S - 3 * D

    def advance(self):
        p = 0
        while self.err >= 0:
            self.err -= self.twoD
            p += 1
        self.err += self.twoS
        return p


class State:
    def __init__(self, **kw):
        self.__dict__.update(kw)

    @property
    def key(self):
        return 0x00FFFFFF if self.ckey else 0xFF000000

    def mask_in_use(self):
        return self.maskon and self.mask is not None


# ---- block road ----------------------------------------------------------------------------------
def block_blit(st, canvas, d, img, s):
    d = list(d)
    s = list(s)
    if d[0] > d[2]:
        d[0], d[2] = d[2], d[0]
    if d[1] > d[3]:
        d[1], d[3] = d[3], d[1]
    clip = st.clip
    if width(d) == 0 and height(d) == 0:
        return False
    if outside_clip(d, clip):
        return False
    needs = d[0] < clip[0] or d[1] < clip[1] or d[2] > clip[2] or d[3] > clip[3]
    if st.fh == 2:
        st.fh = 0
    if st.fv == 2:
        st.fv = 0
    if st.fh or st.fv:
        return (block_clipped if needs else block_notclipped)(st, canvas, d, img, s)
    if st.mask_in_use():
        mh, mw = st.mask.shape
        s[2] = min(s[2], s[0] + mw)
        s[3] = min(s[3], s[1] + mh)
    d[2] = min(d[2], d[0] + width(s))
    d[3] = min(d[3], d[1] + height(s))
    if width(s) > width(d) or height(s) > height(d):
        s[2] = min(s[2], s[0] + width(d))
        s[3] = min(s[3], s[1] + height(d))
        needs = True
    return (block_clipped if needs else block_notclipped)(st, canvas, d, img, s)


def block_clipped(st, canvas, d, img, s):
    if width(d) == 0 or height(d) == 0:
        return False
    fx = F32(width(s)) / F32(width(d)) if st.fh == 1 else F32(1)
    fy = F32(height(s)) / F32(height(d)) if st.fv == 1 else F32(1)
    clip = st.clip
    dx = max(clip[0] - d[0], 0)
    dy = max(clip[1] - d[1], 0)
    d = [d[0] + dx, d[1] + dy, min(d[2], clip[2]), min(d[3], clip[3])]
    if width(d) <= 0 or height(d) <= 0:
        return False
    if fx == 1 and fy == 1:
        left, top = s[0] + dx, s[1] + dy
        s = [left, top, left + width(d), top + height(d)]
    else:
        left = trunc(F32(s[0] + dx) * fx)
        top = trunc(F32(s[1] + dy) * fy)
        s = [left, top, trunc(F32(width(d)) * fx + F32(left)), trunc(F32(height(d)) * fy + F32(top))]
    if width(s) <= 0 or height(s) <= 0:
        return False
    return block_notclipped(st, canvas, d, img, s)


def block_notclipped(st, canvas, d, img, s):
    H, W = img.shape
    CH, CW = canvas.shape
    if not inside(d, CW, CH) or not inside(s, W, H):
        return False
    use_mask = st.mask_in_use()
    if use_mask:
        mh, mw = st.mask.shape
        if mw != W and mh != H:
            return False
        if s[2] > mw or s[3] > mh:  # the mask must cover the source rectangle
            return False
    mirror = bool(st.flip & 1)
    if use_mask:
        op = ("MaskInverted" if st.inv else "Mask") if st.alpha >= 255 else \
             ("MaskInvertedAlpha" if st.inv else "MaskAlpha")
    elif st.alpha < 255:
        op = "Alpha"
    elif st.trans:
        op = "FlipTrans" if mirror else "Trans"
    elif st.fh == 2:
        op = "Tile"
    else:
        op = "Flip" if mirror else ""
    suffix = "_i32_ia32" if st.src == "kPix32Alpha" else "_i32_i32"
    fn = "blt" + op + suffix
    sw, sh, dw, dh = width(s), height(s), width(d), height(d)
    scale_h = st.fh == 1 and sw != dw
    # Mirrored rows that the operation does not reverse itself are reversed first (the mended fault:
    # operations 6 and 7 reverse, so must alpha and mask blits).
    reverse = mirror and op not in ("Flip", "FlipTrans", "Tile")
    row_pixels = dw if scale_h else min(sw, dw)
    if st.fv == 2:
        rows, stepped = dh, False
    elif st.fv == 1 and sh != dh:
        rows, stepped = dh, True
    else:
        rows, stepped = min(sh, dh), False
    src_col = W - s[2] if mirror else s[0]
    stepper = Stepper(sh, dh)
    g = min(max(st.alpha, 0), 255)
    source_row = 0
    for k in range(rows):
        r = min(source_row, sh - 1)
        # Upside down the rows come from the mirrored range of rows, as mirrored columns do.
        image_row = H - 1 - s[1] - r if st.flip & 2 else s[1] + r
        full_row = img[image_row]
        srow = full_row[src_col:src_col + sw]
        mrow = st.mask[s[1] + r, s[0]:s[0] + sw] if use_mask else None
        if reverse:
            srow = srow[::-1]
        if scale_h:
            idx = q_indices(sw, dw)
            srow = srow[idx]
            if mrow is not None:
                mrow = mrow[idx]
        y = d[1] + k
        if op == "Tile":
            n = min(sw, dw)
            seq = list(full_row[src_col:src_col + n])
            if suffix == "_i32_ia32" and dw < n:
                seq = seq[:dw]
            while len(seq) < dw:
                seq += list(full_row)
            canvas[y, d[0]:d[0] + dw] = u(seq[:dw])
        else:
            dv = canvas[y, d[0]:d[0] + row_pixels].copy()
            out = ref_block32(fn, srow, dv, mrow, st.key, st.prem, g, row_pixels, row_pixels)
            canvas[y, d[0]:d[0] + row_pixels] = out
        if st.fv == 2:
            source_row = (source_row + 1) % sh
        elif stepped:
            source_row += stepper.advance()
        else:
            source_row += 1
    return True


# ---- run-length images ---------------------------------------------------------------------------
def rle_image(W, H, alpha):
    """Bytes and decoded rows [(column, index, packet alpha or None, from a run)] of a kPixRLE8 or
    kPixRLEAlpha8 image of random packets; every kPixRLEAlpha8 row opens with a mode byte."""
    data, rows = [], []
    for _ in range(H):
        pix, pos = [], 0
        mode = 252
        if alpha:
            mode = int(rng.integers(251, 256))
            data.append(mode)
        while pos < W:
            if alpha and pos > 0 and rng.integers(0, 5) == 0:  # one mode byte per packet at most
                mode = int(rng.integers(251, 256))
                data.append(mode)
            run = min(int(rng.integers(0, 7)), W - pos)
            lit = min(int(rng.integers(0, 5)), W - pos - run)
            if run == 0 and lit == 0:
                run = 1
            v = 0 if rng.integers(0, 3) == 0 else int(rng.integers(1, 256))
            data.append(run)
            if alpha:
                if run:
                    data.append(v)
                    al = None
                    if v != 0 and mode & 2:
                        al = int(rng.choice([0, 1, 128, 255, int(rng.integers(0, 256))]))
                        data.append(al)
                    if v != 0:
                        pix += [(pos + k, v, al, True) for k in range(run)]
            else:
                data.append(v)
                if v != 0:
                    pix += [(pos + k, v, None, True) for k in range(run)]
            pos += run
            data.append(lit)
            for k in range(lit):
                idx = 0 if rng.integers(0, 4) == 0 else int(rng.integers(1, 256))
                al = None
                if alpha and mode & 1:
                    al = int(rng.integers(0, 256))
                    data += [idx, al]
                else:
                    data.append(idx)
                pix.append((pos + k, idx, al, False))
            pos += lit
        rows.append(pix)
    return data, rows


def rle_pixel(st, pal, idx, al, run, dv, blend):
    ia32 = st.dst == "kPix32Alpha"
    g = min(max(st.alpha, 0), 255)
    if st.src == "kPixRLEAlpha8":
        return ra8_pixel(blend, ia32, pal[idx], al, run, dv, st.key, st.prem, g)
    if blend:
        return dv if idx == 0 else L(pal[idx], dv, g) | U(0xFF000000)
    return pal[idx]


def rle_blit(st, canvas, d, rows, pal, W, H, s):
    d, s = list(d), list(s)
    clip = st.clip
    if (width(d) == 0 and height(d) == 0) or width(d) < 0 or height(d) < 0 or outside_clip(d, clip):
        return False
    needs = False
    if not (d[0] >= clip[0] and d[1] >= clip[1] and d[2] <= clip[2] and d[3] <= clip[3]):
        if st.fh == 2 or st.fv == 2:
            # keep the tiles anchored at d's corner
            d[3] = min(d[3], clip[3])
            if clip[1] > d[1]:
                if height(s) > 0:
                    s[1] += (clip[1] - d[1]) % height(s)
                d[1] = clip[1]
            d[2] = min(d[2], clip[2])
            if clip[0] > d[0]:
                if width(s) > 0:
                    s[0] += (clip[0] - d[0]) % width(s)
                d[0] = clip[0]
        else:
            needs = True
    scaled = width(s) != width(d) or height(s) != height(d)
    if st.fh == 0 and st.fv == 0:
        d[2] = min(d[2], d[0] + width(s))
        d[3] = min(d[3], d[1] + height(s))
        if width(s) > width(d) or height(s) > height(d):
            s[2] = min(s[2], s[0] + width(d))
            s[3] = min(s[3], s[1] + height(d))
            needs = True
        scaled = False
    if width(s) <= 0 or height(s) <= 0:
        return False
    fast = st.fh == 0 and st.fv == 0 and st.flip == 0 and (not needs or st.alpha >= 255)
    if not fast or scaled:
        return rle_full(st, canvas, d, rows, pal, W, H, s, needs)
    if needs or s != [0, 0, W, H]:  # a sub-rectangle source takes the column-range road
        return rle_clipped(st, canvas, d, rows, pal, W, H, s)
    CH, CW = canvas.shape
    if not inside([d[0], d[1], d[0] + W, d[1] + H], CW, CH):
        return False
    blend = st.alpha < 255
    for y, pix in enumerate(rows):
        for c, idx, al, run in pix:
            x = d[0] + c
            canvas[d[1] + y, x] = rle_pixel(st, pal, idx, al, run, canvas[d[1] + y, x], blend)
    return True


def rle_clipped(st, canvas, d, rows, pal, W, H, s):
    clip = st.clip
    x0, x1 = max(clip[0], d[0]), min(clip[2], d[2])
    y0, y1 = max(clip[1], d[1]), min(clip[3], d[3])
    if x0 >= x1 or y0 >= y1:
        return False
    sx = s[0] + max(clip[0] - d[0], 0)
    sy = s[1] + max(clip[1] - d[1], 0)
    sx1, sy1 = sx + (x1 - x0), sy + (y1 - y0)  # the fast road is never scaled
    CH, CW = canvas.shape
    if not inside([sx, sy, sx1, sy1], W, H) or not inside([x0, y0, x1, y1], CW, CH):
        return False
    for k in range(min(sy1 - sy, y1 - y0)):
        for c, idx, al, run in rows[sy + k]:
            if sx <= c < sx1:
                x = x0 + c - sx
                canvas[y0 + k, x] = rle_pixel(st, pal, idx, al, run, canvas[y0 + k, x], False)
    return True


def decode_row(st, rows, pal, W, H, r):
    """Row r decoded whole: palette indexes (kPixRLE8), or 32-bit pixels through the palette with the
    packets' alpha in the alpha byte (kPixRLEAlpha8); transparent runs are entry 0."""
    if st.src == "kPixRLE8":
        out = np.zeros(W, dtype=np.uint64)
        for c, idx, _, _ in (rows[r] if r < H else []):
            out[c] = idx
        return out
    out = np.full(W, pal[0], dtype=np.uint64)
    for c, idx, al, _ in (rows[r] if r < H else []):
        out[c] = pal[idx] if al is None else (int(pal[idx]) & 0x00FFFFFF) | (al << 24)
    return out


def rle_full(st, canvas, d, rows, pal, W, H, s, needs):
    ra8 = st.src == "kPixRLEAlpha8"
    fx = F32(width(s)) / F32(width(d)) if st.fh == 1 and width(d) != 0 else F32(1)
    fy = F32(height(s)) / F32(height(d)) if st.fv == 1 and height(d) != 0 else F32(1)
    clip = st.clip
    x0, y0, x1, y1 = d
    s = list(s)

    def clip_source(s):
        dx, dy = max(clip[0] - d[0], 0), max(clip[1] - d[1], 0)
        if fx == 1 and fy == 1:
            left, top = s[0] + dx, s[1] + dy
            return [left, top, left + (x1 - x0), top + (y1 - y0)]
        left, top = trunc(F32(s[0] + dx) * fx), trunc(F32(s[1] + dy) * fy)
        return [left, top, trunc(F32(x1 - x0) * fx + F32(left)), trunc(F32(y1 - y0) * fy + F32(top))]

    if needs:
        x0, x1 = max(clip[0], d[0]), min(clip[2], d[2])
        y0, y1 = max(clip[1], d[1]), min(clip[3], d[3])
        if x0 >= x1 or y0 >= y1:
            return False
        if ra8:  # mirrored around the clipping: into mirrored coordinates, clipped there, and back
            if st.flip & 1:
                s = [W - s[2], s[1], W - s[2] + width(s), s[3]]
            if st.flip & 2:
                s = [s[0], H - s[3], s[2], H - s[3] + height(s)]
        s = clip_source(s)
        if width(s) <= 0 or height(s) <= 0:
            return False
        if ra8:
            if st.flip & 1:
                s = [W - s[2], s[1], W - s[0], s[3]]
            if st.flip & 2:
                s = [s[0], H - s[3], s[2], H - s[1]]
    if not ra8:
        if st.flip & 2:
            s = [s[0], H - s[3], s[2], H - s[1]]
        if st.flip & 1:
            s = [W - s[2], s[1], W - s[0], s[3]]
    K = width(s)
    if ra8:
        dw = x1 - x0 if st.fh != 0 else min(K, W, x1 - x0)
    else:
        dw = x1 - x0 if st.fh != 0 else min(K, W)
    CH, CW = canvas.shape
    if not inside(s, W, H) or not inside([x0, y0, x1, y1], CW, CH) or dw > x1 - x0:
        return False
    stepper = Stepper(height(s), y1 - y0)
    rows_drawn = stepper.count
    if st.fv == 0:
        rows_drawn = min(rows_drawn, height(s))
    mirror = bool(st.flip & 1)
    g = min(max(st.alpha, 0), 255)
    r = s[1]
    for k in range(rows_drawn):
        whole = decode_row(st, rows, pal, W, H, r)
        cur = whole[s[0]:s[2]]
        if fx > 1:
            if st.fh == 1:
                cur = cur[q_indices(len(cur), dw)]
            if mirror:
                cur = cur[::-1]
        else:
            if mirror:
                cur = cur[::-1]
            if st.fh == 2:
                if ra8:  # the first tile from the range, then whole image rows from column 0
                    n = min(len(cur), dw)
                    cur = np.concatenate([cur[:n], np.resize(whole, dw - n)]) if dw > n else cur[:n]
                else:
                    cur = np.resize(cur, dw)
            elif st.fh == 1:
                cur = cur[q_indices(len(cur), dw)]
        cur = cur[:dw]
        y = y1 - 1 - k if st.flip & 2 else y0 + k
        dv = canvas[y, x0:x0 + dw].copy()
        if ra8:
            fam = "_i32_ia32" if st.dst == "kPix32Alpha" else "_i32_i32"
            out = ref_block32(("bltTrans" if g >= 255 else "bltAlpha") + fam, cur, dv, None, st.key, st.prem, g,
                              dw, dw)
        else:
            out = dv.copy()
            for i in range(dw):
                if cur[i] != 0:
                    out[i] = pal[int(cur[i])] if g >= 255 else L(pal[int(cur[i])], dv[i], g)
        canvas[y, x0:x0 + dw] = out
        if st.fv == 1:
            r += stepper.advance()
        else:
            r += 1
            if st.fv == 2 and r >= H:
                r = 0
    return True


# ---- cases ---------------------------------------------------------------------------------------
def rand_rect(w, h, loose=0):
    l, r = sorted(int(v) for v in rng.integers(-loose, w + loose + 1, 2))
    t, b = sorted(int(v) for v in rng.integers(-loose, h + loose + 1, 2))
    return [l, t, r, b]


def emit(st, road, w, h, img_hex, canvas_before, canvas_after, d, s, drawn):
    mask = st.mask
    print(f"case road={road} src={st.src} dst={st.dst} w={w} h={h} cw={canvas_before.shape[1]} "
          f"ch={canvas_before.shape[0]} img={img_hex} trans={int(st.trans)} "
          f"mask={hex32(mask.ravel()) if mask is not None else '-'} "
          f"mw={mask.shape[1] if mask is not None else 0} mh={mask.shape[0] if mask is not None else 0} "
          f"canvas={hex32(canvas_before.ravel())} d={rect_text(d)} s={rect_text(s)} clip={rect_text(st.clip)} "
          f"flip={st.flip} fh={st.fh} fv={st.fv} alpha={st.alpha} prem={int(st.prem)} ckey={int(st.ckey)} "
          f"maskon={int(st.maskon)} inv={int(st.inv)} drawn={int(drawn)} out={hex32(canvas_after.ravel())}")


def base_state(src, dst, CW, CH):
    clip = rand_rect(CW, CH) if rng.integers(0, 3) else [0, 0, CW, CH]
    if width(clip) == 0 or height(clip) == 0:
        clip = [0, 0, CW, CH]
    return State(src=src, dst=dst, clip=clip, flip=int(rng.integers(0, 4)), fh=0, fv=0,
                 alpha=int(rng.choice(ALPHAS)) if rng.integers(0, 2) else 255, prem=int(rng.integers(0, 2)),
                 ckey=int(rng.integers(0, 2)), trans=int(rng.integers(0, 2)), mask=None, maskon=0, inv=0)


def block_cases(n):
    made = 0
    while made < n:
        src = str(rng.choice(["kPix32", "kPix32Alpha"]))
        dst = str(rng.choice(["kPix32", "kPix32Alpha"]))
        W, H = int(rng.integers(1, 13)), int(rng.integers(1, 11))
        CW, CH = int(rng.integers(6, 22)), int(rng.integers(6, 18))
        img = rand_pixels(W * H).reshape(H, W)
        canvas = rand_pixels(CW * CH).reshape(CH, CW)
        st = base_state(src, dst, CW, CH)
        road = "block"
        st.fh, st.fv = int(rng.choice([0, 0, 1, 2])), int(rng.choice([0, 0, 1, 2]))
        kind = int(rng.integers(0, 5))
        if kind >= 3:
            mw, mh = (W, H) if rng.integers(0, 4) else (int(rng.integers(1, W + 2)), int(rng.integers(1, H + 2)))
            st.mask = rand_pixels(mw * mh).reshape(mh, mw)
            st.maskon = int(rng.integers(0, 5) > 0)
            st.inv = int(kind == 4)
        s = rand_rect(W, H) if rng.integers(0, 3) == 0 else [0, 0, W, H]
        d = [int(v) for v in rng.integers(-4, max(CW, CH) + 4, 4)]
        if rng.integers(0, 4) == 0:  # the tiling road: inside the clip, straight to the row loop
            road = "notclipped"
            st.clip = [0, 0, CW, CH]
            d = rand_rect(CW, CH)
            if rng.integers(0, 2):
                st.fh = 2
            st.fv = int(rng.choice([0, 2]))
        after = canvas.copy()
        st_run = State(**st.__dict__)
        drawn = (block_blit if road == "block" else block_notclipped)(st_run, after, d, img, s)
        emit(st, road, W, H, hex32(img.ravel()), canvas, after, d, s, drawn)
        made += 1


def rle_cases(n):
    made = 0
    while made < n:
        src = str(rng.choice(["kPixRLE8", "kPixRLEAlpha8"]))
        dst = str(rng.choice(["kPix32", "kPix32Alpha"]))
        W, H = int(rng.integers(1, 16)), int(rng.integers(1, 10))
        CW, CH = int(rng.integers(6, 24)), int(rng.integers(6, 18))
        data, rows = rle_image(W, H, src == "kPixRLEAlpha8")
        pal = rng.integers(0, 2**32, 256, dtype=np.uint64)
        pal[0] = 0
        canvas = rand_pixels(CW * CH).reshape(CH, CW)
        st = base_state(src, dst, CW, CH)
        st.trans = 0
        if rng.integers(0, 2):
            st.flip = 0
        if rng.integers(0, 2):
            st.fh, st.fv = int(rng.choice([0, 1, 2])), int(rng.choice([0, 1, 2]))
        s = [0, 0, W, H] if rng.integers(0, 4) else rand_rect(W, H)
        x, y = int(rng.integers(-4, CW)), int(rng.integers(-4, CH))
        d = [x, y, x + W, y + H] if rng.integers(0, 3) else [x, y, x + int(rng.integers(0, 2 * W)),
                                                             y + int(rng.integers(0, 2 * H))]
        after = canvas.copy()
        drawn = rle_blit(st, after, d, rows, pal, W, H, s)
        if drawn is None:
            continue
        print("palette " + hex32(pal))
        emit(st, "rle", W, H, hex8(data), canvas, after, d, s, drawn)
        made += 1


# The mended fault: an upside-down blit cut by the clip takes the mirrored rows.
EDGE = State(src="kPix32", dst="kPix32", clip=[0, 3, 10, 10], flip=2, fh=0, fv=0, alpha=255, prem=0, ckey=1,
             trans=0, mask=None, maskon=0, inv=0)
edge_img = (np.arange(24, dtype=np.uint64) | U(0xFF000000)).reshape(6, 4)
edge_canvas = np.zeros((10, 10), dtype=np.uint64)
edge_after = edge_canvas.copy()
assert block_blit(State(**EDGE.__dict__), edge_after, [1, 1, 5, 7], edge_img, [0, 0, 4, 6])
assert int(edge_after[6, 1]) == 0xFF000000  # the bottom row shows the image's top row
emit(EDGE, "block", 4, 6, hex32(edge_img.ravel()), edge_canvas, edge_after, [1, 1, 5, 7], [0, 0, 4, 6], True)



def rle_edge_cases():
    """Every flip with tiling, scaling and the vertical modes, the clip cutting d's left and top so the
    tiles' anchoring, the mirrored ranges and the clipped blends all come into play."""
    for src in ("kPixRLE8", "kPixRLEAlpha8"):
        for flip in range(4):
            for fh, fv in ((2, 0), (0, 2), (2, 2), (1, 1), (1, 0), (0, 1), (0, 0)):
                for alpha in (255, 128):
                    W, H, CW, CH = 7, 5, 20, 16
                    data, rows = rle_image(W, H, src == "kPixRLEAlpha8")
                    pal = rng.integers(0, 2**32, 256, dtype=np.uint64)
                    pal[0] = 0
                    canvas = rand_pixels(CW * CH).reshape(CH, CW)
                    st = State(src=src, dst=str(rng.choice(["kPix32", "kPix32Alpha"])), clip=[3, 2, 17, 14],
                               flip=flip, fh=fh, fv=fv, alpha=alpha, prem=int(rng.integers(0, 2)),
                               ckey=int(rng.integers(0, 2)), trans=0, mask=None, maskon=0, inv=0)
                    d = [1, 0, 1 + (16 if fh else W), 0 + (13 if fv else H)]
                    s = [0, 0, W, H]
                    after = canvas.copy()
                    drawn = rle_blit(st, after, d, rows, pal, W, H, s)
                    print("palette " + hex32(pal))
                    emit(st, "rle", W, H, hex8(data), canvas, after, d, s, drawn)


block_cases(400)
rle_cases(300)
rle_edge_cases()

#!/usr/bin/python3
"""Reference results for the row functions onto 8-bit palette and 24-bit canvases, evaluated with NumPy from
the copy, mirror, tile and nearest-pixel rules, the linear blend reduced to 15 bits and looked up in the
nearest-colour table of the palette (computed here by brute force), and the run-length packet layout.
Prints one palette line, then one case per line:
  case <function> alpha=<n> conv=<0|1> width=<n> srcw=<n> dstoff=<n> srcoff=<n> row=<hex> rle=<hex>
       next=<n> dst=<hex> out=<hex>
(one line; empty fields as '-'). Offsets are in bytes: the source pointer is row + srcoff, the destination
pointer dst + dstoff; `dst` is the destination buffer before and `out` after (bytes before the destination
pointer and past the row must come out unchanged); `next` is the offset at which the run-length iterator must
stand afterwards. `conv` 0: the row has no colour converter."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blit_formulas import q_indices, rle8_row  # noqa: E402

rng = np.random.default_rng(20270311)
PAL = rng.integers(0, 2**32, 256, dtype=np.uint64)
PAL[5] = 0xFF000000  # black
PAL[9] = 0x00FFFFFF  # white, alpha 0
PAL_BYTES = PAL.astype("<u4").view(np.uint8).reshape(256, 4).astype(np.int64)

# The palette's nearest entry (squared distance over bytes 0-2, the lowest index on a tie) of each 15-bit
# colour: byte 0 (blue) from bits 10-14, byte 1 from bits 5-9, byte 2 from bits 0-4, each times 8.
_v = np.arange(32768)
_c = np.stack([((_v >> 10) & 31) * 8, ((_v >> 5) & 31) * 8, (_v & 31) * 8], axis=1)
INVERSE = np.argmin(((_c[:, None, :] - PAL_BYTES[None, :, :3]) ** 2).sum(axis=2), axis=1).astype(np.uint8)

ALPHAS = (0, 1, 127, 128, 200, 254, 255)
# Sizes around the eight-byte steps of the transparent copy, and a long row.
SIZES = [0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000]


def rand_indices(n, zeros=4):
    i = rng.integers(0, 256, n, dtype=np.int64)
    return np.where(rng.integers(0, zeros, n) == 0, 0, i) if zeros else np.where(i == 0, 1, i)


def hex8(a):
    return "".join("%02x" % int(b) for b in a) or "-"


def emit(fn, *, alpha=255, conv=1, width=0, srcw=0, dstoff=0, srcoff=0, row=(), rle=(), nxt=0, dst, out):
    print(f"case {fn} alpha={alpha} conv={conv} width={width} srcw={srcw} dstoff={dstoff} srcoff={srcoff} "
          f"row={hex8(row)} rle={hex8(rle)} next={nxt} dst={hex8(dst)} out={hex8(out)}")


def linear_index(s, d, g):
    """L over the palette colours of indexes s and d, reduced to 15 bits and looked up."""
    c = [(g * int(PAL_BYTES[s][k]) + int(PAL_BYTES[d][k]) * (255 - g)) // 255 for k in range(3)]
    return int(INVERSE[((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3)])


def sizes_and_offsets(trials):
    """(n, srcoff, dstoff): the edge sizes at every alignment of both pointers, then random ones."""
    out = [(n, int(rng.integers(0, 8)), int(rng.integers(0, 8))) for n in SIZES]
    out += [(17, so, do) for so in range(8) for do in (0, 3)]
    out += [(int(rng.integers(0, 48)), int(rng.integers(0, 8)), int(rng.integers(0, 8))) for _ in range(trials)]
    return out


# ---- copies, mirrors, transparency and the blend of 8-bit rows ------------------------------------
for fn in ("blt_i8_i8", "bltFlip_i8_i8", "bltTrans_i8_i8", "bltAlpha_i8_i8", "bltTrans_i8_i24"):
    bpp = 3 if fn.endswith("_i24") else 1
    for trial, (n, srcoff, dstoff) in enumerate(sizes_and_offsets(12)):
        g = ALPHAS[trial % len(ALPHAS)] if fn == "bltAlpha_i8_i8" else 255
        # Some rows have no transparent index at all, some many.
        s = rand_indices(srcoff + n, zeros=(0, 2, 4, 16)[trial % 4])
        d = rng.integers(0, 256, dstoff + (n + 2) * bpp)
        out = d.copy()
        src = s[srcoff:srcoff + n]
        if fn == "blt_i8_i8":
            out[dstoff:dstoff + n] = src
        elif fn == "bltFlip_i8_i8":
            out[dstoff:dstoff + n] = src[::-1]
        elif fn == "bltTrans_i8_i8":
            for i in range(n):
                if src[i]:
                    out[dstoff + i] = src[i]
        elif fn == "bltAlpha_i8_i8":
            for i in range(n):
                if src[i]:
                    out[dstoff + i] = linear_index(int(src[i]), int(d[dstoff + i]), g)
        else:
            for i in range(n):
                if src[i]:
                    out[dstoff + 3 * i:dstoff + 3 * i + 3] = PAL_BYTES[src[i]][:3]
        emit(fn, alpha=g, width=n, srcw=n, dstoff=dstoff, srcoff=srcoff, row=s, dst=d, out=out)

# Without a colour converter the blend leaves the row as it was.
s, d = rand_indices(9), rng.integers(0, 256, 11)
emit("bltAlpha_i8_i8", alpha=128, conv=0, width=9, srcw=9, row=s, dst=d, out=d)

# ---- scaling and tiling ---------------------------------------------------------------------------
cases = [(3, 5), (4, 2), (3, 4), (2, 4), (4, 4), (1, 7), (0, 3), (3, 0), (5, -5), (-5, 5), (-4, -2), (17, 64)]
cases += [(int(rng.integers(1, 40)), int(rng.integers(0, 90))) for _ in range(12)]
for S, D in cases:
    row = rand_indices(abs(S))
    srcoff = abs(S) - 1 if S < 0 else 0
    dstoff = abs(D) - 1 if D < 0 else 0
    d = rng.integers(0, 256, abs(D) + 2)
    out = d.copy()
    for k, si in enumerate(q_indices(S, D)):
        out[dstoff + (k if D >= 0 else -k)] = row[srcoff + (si if S >= 0 else -si)]
    emit("bltScaled_i8_i8", width=D & 0xFFFFFFFF, srcw=S, srcoff=srcoff, dstoff=dstoff, row=row, dst=d, out=out)

# Tiling repeats the first source-width bytes from the same source pointer, the last piece cut.
cases = [(10, 3, 1), (10, 3, 0), (2, 3, 2), (0, 3, 0), (13, 4, 0), (64, 8, 5), (65, 7, 3), (1000, 17, 2)]
cases += [(int(rng.integers(0, 60)), int(rng.integers(1, 12)), int(rng.integers(0, 8))) for _ in range(8)]
for width, srcw, dstoff in cases:
    srcoff = int(rng.integers(0, 4))
    row = rand_indices(srcoff + srcw)
    d = rng.integers(0, 256, dstoff + width + 2)
    out = d.copy()
    for i in range(width):
        out[dstoff + i] = row[srcoff + i % srcw]
    emit("bltTile_i8_i8", width=width, srcw=srcw, dstoff=dstoff, srcoff=srcoff, row=row, dst=d, out=out)

# ---- run-length rows ------------------------------------------------------------------------------
for fn in ("blt_r8_i8", "bltFlip_r8_i8", "blt_r8_i24"):
    bpp = 3 if fn.endswith("_i24") else 1
    for trial in range(20):
        W = (1, 250, 600)[trial] if trial < 3 else int(rng.integers(1, 60))
        dstoff = int(rng.integers(0, 4))
        data, pix = rle8_row(rng, W)
        d = rng.integers(0, 256, dstoff + (W + 2) * bpp)
        out = d.copy()
        for c, idx, _ in pix:
            at = dstoff + bpp * (W - 1 - c if fn == "bltFlip_r8_i8" else c)
            out[at:at + bpp] = PAL_BYTES[idx][:3] if bpp == 3 else idx
        rle = data + [1, 9, 0]  # the next row
        emit(fn, width=W, srcw=W, dstoff=dstoff, rle=rle, nxt=len(data), dst=d, out=out)

print("palette " + "".join("%02x" % b for b in PAL.astype("<u4").tobytes()))

#!/usr/bin/python3
"""The profiler overlay's blend onto the compose canvas, evaluated with NumPy from the formula of the blitter's
global-alpha row function for straight (not premultiplied) 32-bit pixels: the source's own alpha scaled by the
global alpha, then the source laid over the destination.
usage: overlay_blend.py OVERLAY_RAW OW OH TARGET_RAW TW TH LEFT TOP ALPHA OUT_RAW
The raw files hold little-endian 32-bit 0xAARRGGBB words; OUT_RAW receives the target after the blend of the
overlay at (LEFT, TOP), clipped to the target."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Graphics"))
from blit_formulas import U, ch, straight_over  # noqa: E402

ov_path, ow, oh, tg_path, tw, th, left, top, alpha, out_path = sys.argv[1:]
ow, oh, tw, th, left, top, alpha = map(int, (ow, oh, tw, th, left, top, alpha))
overlay = np.fromfile(ov_path, dtype="<u4").astype(np.uint64).reshape(oh, ow)
target = np.fromfile(tg_path, dtype="<u4").astype(np.uint64).reshape(th, tw)
h = min(oh, th - top)
w = min(ow, tw - left)
s = overlay[:h, :w]
d = target[top:top + h, left:left + w]
a = (ch(s, 3) * U(alpha)) // U(255)
target[top:top + h, left:left + w] = straight_over(s, d, a)
target.astype("<u4").tofile(out_path)

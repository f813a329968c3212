# The scroll bar's thumb track computed with NumPy from the layout alone: the guide's rectangle shortened by
# the drop insets (2, 5, 3, 7) and then the drag constraint (1, 2, 1, 3), the corners mapped through the
# inverse of the guide's matrix, and the thumb's edges set against them. Argument: one string
# "gl gt gr gb tl tt tr tb a b tx c d ty thumb_x thumb_y" (the thumb's rectangle and translation). Prints start x, y and end x, y.
import sys

import numpy as np

v = [float(x) for x in sys.argv[1].split()]
gl, gt, gr, gb, tl, tt, tr, tb, a, b, tx, c, d, ty, thumb_x, thumb_y = v


def shrink(l, t, r, b_, ins):
    w, h = r - l, b_ - t
    L, T = l + min(ins[0], w), t + min(ins[1], h)
    R, B = r - min(ins[2], w), b_ - min(ins[3], h)
    if L > R:
        L = R = (L + R) * 0.5
    if T > B:
        T = B = (T + B) * 0.5
    return L, T, R, B


L, T, R, B = shrink(gl, gt, gr, gb, (2, 5, 3, 7))
L, T, R, B = shrink(L, T, R, B, (1, 2, 1, 3))
m = np.array([[a, b, tx], [c, d, ty], [0, 0, 1]], dtype=np.float64)
inv = np.linalg.inv(m)
lt = inv @ np.array([L, T, 1.0])
rb = inv @ np.array([R, B, 1.0])
print(lt[0] + (thumb_x - tl), lt[1] + (thumb_y - tt), rb[0] - (tr - thumb_x), rb[1] - (tb - thumb_y))

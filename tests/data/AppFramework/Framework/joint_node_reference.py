# Where a joint node's children land: Cairo's matrix translate(t) . rotate(r) . scale(s) . translate(-pivot)
# applied to a few local points. One line per case: the joint values, then the mapped points.
import math

import cairo

CASES = [
    (0, 0, 0, 1, 1, 0, 0),
    (15, -7, 0, 1, 1, 0, 0),
    (100, 50, 30, 1, 1, 0, 0),
    (100, 50, 45, 2, 0.5, 10, 20),
    (-3, 8, -120, -1, 1.5, 4, -6),
    (0, 0, 90, 1, 1, 5, 5),
]
POINTS = [(0, 0), (10, 0), (3, 7), (-20, 12.5)]

for tx, ty, rot, sx, sy, px, py in CASES:
    m = cairo.Matrix()
    m.translate(tx, ty)
    m.rotate(math.radians(rot))
    m.scale(sx, sy)
    m.translate(-px, -py)
    mapped = []
    for x, y in POINTS:
        mx, my = m.transform_point(x, y)
        mapped += [mx, my]
    print(" ".join(repr(float(v)) for v in (tx, ty, rot, sx, sy, px, py, *mapped)))

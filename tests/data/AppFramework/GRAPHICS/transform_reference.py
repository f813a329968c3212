#!/usr/bin/python3
"""Transforms built from parameters, their products, inverses and mapped points, by Cairo (cairo.Matrix).
Matrices are printed as xx yx xy yy x0 y0. One line per case:
  set <i> <form> <x> <y> <angle> <sx> <sy> <ox> <oy> <matrix>
      form 0: translate(x, y) . rotate . scale                    (origin unused)
      form 1: translate(x, y) . rotate . scale . translate(-o)
      form 2: translate(x + ox, y + oy) . rotate . scale . translate(-o)
  mul <i> <j> <matrix of set i after set j>
  inv <i> <inverse matrix>      or   inv <i> singular
  map <i> <x> <y> <x'> <y'>
"""
import math

import cairo


def values(m):
    return " ".join("%.9g" % v for v in m)


params = [
    # form, x, y, angle (degrees), sx, sy, ox, oy
    (0, 0, 0, 0, 1, 1, 0, 0),
    (0, 5, -7, 0, 1, 1, 0, 0),
    (0, -120.5, 33.25, 0, 1, 1, 0, 0),
    (0, 0, 0, 30, 1, 1, 0, 0),
    (0, 5, 7, 90, 1, 1, 0, 0),
    (0, 0, 0, -45, 1, 1, 0, 0),
    (0, 1, 2, 180, 1, 1, 0, 0),
    (0, 0, 0, 0, -1, 1, 0, 0),
    (0, 3, 4, 0, 1, -1, 0, 0),
    (0, 0, 0, 0, 2, 0.5, 0, 0),
    (0, 10, 20, 30, 2, 0.5, 0, 0),
    (0, -3, 8, 123.5, -1.5, 0.75, 0, 0),
    (0, 0, 0, 0.000005, 1, 1, 0, 0),
    (0, 2, 2, 0.00001, 3, 3, 0, 0),
    (0, 0, 0, 359.9, 1, 1, 0, 0),
    (0, 100, -40, 720.25, 0.125, 8, 0, 0),
    (1, 0, 0, 90, 1, 1, 10, 10),
    (1, 10, 10, 0, 1, 1, 10, 10),
    (1, 50, 60, 45, 2, 3, 5, -5),
    (1, -7, 3, -60, -1, 1, 2.5, 4),
    (1, 1, 1, 0, 0.5, 0.5, 8, 8),
    (2, 0, 0, 90, 1, 1, 10, 10),
    (2, 50, 60, 45, 2, 3, 5, -5),
    (2, -7, 3, -60, -1, 1, 2.5, 4),
    (2, 4, 4, 0, 1, 1, 3, 3),
    (2, 0, 0, 15, 1.25, 0.8, -6, 2),
    (0, 0, 0, 0, 0, 1, 0, 0),
    (0, 3, 3, 40, 1, 0, 0, 0),
]

mats = []
for i, (form, x, y, angle, sx, sy, ox, oy) in enumerate(params):
    m = cairo.Matrix()
    if form == 2:
        m.translate(x + ox, y + oy)
    else:
        m.translate(x, y)
    m.rotate(math.radians(angle))
    m.scale(sx, sy)
    if form != 0:
        m.translate(-ox, -oy)
    mats.append(m)
    print("set", i, form, x, y, angle, sx, sy, ox, oy, values(m))

for i, a in enumerate(mats):
    for j, b in enumerate(mats):
        # Cairo's multiply(m1, m2) applies m1 first: a after b is b.multiply(a).
        print("mul", i, j, values(b.multiply(a)))

for i, m in enumerate(mats):
    inv = cairo.Matrix(*m)
    try:
        inv.invert()
        print("inv", i, values(inv))
    except cairo.Error:
        print("inv", i, "singular")

for i, m in enumerate(mats):
    for x, y in ((0, 0), (1, 0), (0, 1), (-3.5, 2.25), (100, -40)):
        print("map", i, x, y, values(m.transform_point(x, y)))

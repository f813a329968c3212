#!/usr/bin/python3
"""Products, inverses and mapped points of 2-D affine transforms by Cairo (cairo.Matrix), for the transform
tests. Matrices are given as xx yx xy yy x0 y0. One line per case:
  mul <a: 6 values> <b: 6 values> <a after b: 6 values>
  inv <m: 6 values> <inverse: 6 values>   or   inv <m: 6 values> singular
  map <m: 6 values> <x> <y> <x'> <y'>
"""
import math
import random

import cairo

def values(m):
    return " ".join("%.9g" % v for v in m)

random.seed(24)
mats = [cairo.Matrix(), cairo.Matrix(x0=5, y0=-7), cairo.Matrix(xx=2, yy=0.5), cairo.Matrix(xx=-1, yy=1)]
rot = cairo.Matrix()
rot.rotate(math.radians(30))
mats.append(rot)
shear = cairo.Matrix(1, 0.25, -0.5, 1, 3, 4)
mats.append(shear)
for _ in range(20):
    mats.append(cairo.Matrix(*[random.uniform(-4, 4) for _ in range(6)]))
singular = [cairo.Matrix(1, 2, 2, 4, 0, 0), cairo.Matrix(0, 0, 0, 0, 1, 1)]

for a in mats:
    for b in mats[:8]:
        # Cairo's multiply(m1, m2) applies m1 first: a after b is b.multiply(a).
        print("mul", values(a), values(b), values(b.multiply(a)))
for m in mats:
    inv = cairo.Matrix(*m)
    inv.invert()
    print("inv", values(m), values(inv))
for m in singular:
    try:
        cairo.Matrix(*m).invert()
        print("inv", values(m), "invertible?")
    except cairo.Error:
        print("inv", values(m), "singular")
for m in mats:
    for x, y in ((0, 0), (1, 0), (0, 1), (-3.5, 2.25), (100, -40)):
        print("map", values(m), x, y, values(m.transform_point(x, y)))

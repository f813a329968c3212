#!/usr/bin/python3
"""Joint matrices computed independently, for the joint tests. One line per case:
  j2 <tx ty rz sx sy px py> <xx yx xy yy x0 y0>        2-D, by Cairo (cairo.Matrix)
  j3 <sx sy sz rx ry rz tx ty tz> <16 values by rows>  4x4, by numpy
The 2-D joint maps a point p to t + R(S(p - pivot)): Cairo's translate, rotate, scale and translate each apply
to points before what came earlier. The 4x4 joint is T . Rx . Ry . Rz . S on column vectors, where Rz is the
right-handed rotation about z and Rx, Ry are the transposes of the right-handed rotations about x and y.
"""
import math

import cairo
import numpy


def values(seq):
    return " ".join("%.9g" % v for v in seq)


cases2 = [
    (0, 0, 0, 1, 1, 0, 0),
    (10, -20, 0, 1, 1, 0, 0),
    (0, 0, 90, 1, 1, 0, 0),
    (5, 7, 30, 2, 0.5, 0, 0),
    (5, 7, 30, 2, 0.5, 0, 1),
    (0, 0, 0, 1, 1, 3, 4),
    (100, 50, -45, 1.5, 1.5, 10, 20),
    (-3.25, 8, 270, -1, 1, -6, 2.5),
    (12, 0, 180, 0.25, 3, 40, 20),
]
for tx, ty, rz, sx, sy, px, py in cases2:
    m = cairo.Matrix()
    m.translate(tx, ty)
    m.rotate(math.radians(rz))
    m.scale(sx, sy)
    m.translate(-px, -py)
    print("j2", values((tx, ty, rz, sx, sy, px, py)), values(m))


def rot_x(a):
    c, s = math.cos(a), math.sin(a)
    return numpy.array([[1, 0, 0, 0], [0, c, -s, 0], [0, s, c, 0], [0, 0, 0, 1]]).T


def rot_y(a):
    c, s = math.cos(a), math.sin(a)
    return numpy.array([[c, 0, s, 0], [0, 1, 0, 0], [-s, 0, c, 0], [0, 0, 0, 1]]).T


def rot_z(a):
    c, s = math.cos(a), math.sin(a)
    return numpy.array([[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])


cases3 = [
    (1, 1, 1, 0, 0, 0, 0, 0, 0),
    (2, 3, 4, 0, 0, 0, 0, 0, 0),
    (1, 1, 1, 0, 90, 0, 0, 0, 0),
    (1, 1, 1, 90, 0, 0, 0, 0, 0),
    (1, 1, 1, 0, 0, 90, 0, 0, 0),
    (1, 1, 1, 0, 0, 0, 5, -6, 7),
    (2, 0.5, 1.5, 30, 45, 60, 1, 2, 3),
    (-1, 1, 2, 10, -20, 200, -4, 0, 9.5),
]
for sx, sy, sz, rx, ry, rz, tx, ty, tz in cases3:
    t = numpy.identity(4)
    t[0:3, 3] = (tx, ty, tz)
    s = numpy.diag((sx, sy, sz, 1.0))
    m = t @ rot_x(math.radians(rx)) @ rot_y(math.radians(ry)) @ rot_z(math.radians(rz)) @ s
    print("j3", values((sx, sy, sz, rx, ry, rz, tx, ty, tz)), values(m.flatten()))

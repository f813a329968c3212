#!/usr/bin/env python3
"""Reference intersections of two circles, for the circle-circle tests.

Each case's inputs are first rounded to single precision (the C++ function takes floats). The reference works
in double precision with a different construction from the one under test: the angle of the centre line
(atan2) plus or minus the half-angle at the first centre (acos, law of cosines). Prints one line per case:

    c0x c0y r0 c1x c1y r1 flag p0x p0y p1x p1y

flag 1 means "no pair of crossing points" (too far apart, one inside the other, or the same centre), with
both points 0. Point 0 is the one counter-clockwise of the line from c0 to c1.
"""
import math
import struct

CASES = [
    # c0x, c0y, r0, c1x, c1y, r1
    (0, 0, 1, 2, 0, 1),  # touching from outside
    (0, 0, 1, 3, 0, 1),  # apart
    (0, 0, 5, 1, 0, 1),  # one inside the other
    (0, 0, 2, 1, 0, 1),  # touching from inside
    (3, 4, 5, -3, -4, 5),  # touching at the origin, diagonal
    (0, 0, 1, 1, 0, 1),
    (0, 0, 1, 0, 1.5, 1),  # centres on a vertical line
    (1.5, -2.25, 3, 4, 1, 2.5),
    (-10, 7, 6.5, -3, -2, 8),
    (100, 100, 50, 160, 130, 40),
    (0.1, 0.2, 0.3, 0.25, -0.1, 0.2),
    (1000, -2000, 1500, 2200, -1100, 900),
    (-0.5, -0.5, 0.75, 0.5, 0.25, 1.25),
    (7, 7, 3, 7.5, 9, 1.75),
    (0, 0, 0, 1, 0, 1),  # zero radius on the other circle
    (2, 2, 1, 2, 2, 1),  # same circle
    (2, 2, 1, 2, 2, 3),  # same centre, different radii
    (0, 0, 1, 0.25, 0, 1),  # nearly the same circle
]


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def intersect(c0x, c0y, r0, c1x, c1y, r1):
    dx, dy = c1x - c0x, c1y - c0y
    d = math.hypot(dx, dy)
    if d > r0 + r1 or d < abs(r0 - r1) or d == 0:
        return 1, (0.0, 0.0), (0.0, 0.0)
    theta = math.atan2(dy, dx)
    if r0 == 0:
        alpha = 0.0
    else:
        cos_alpha = (d * d + r0 * r0 - r1 * r1) / (2 * d * r0)
        alpha = math.acos(max(-1.0, min(1.0, cos_alpha)))
    p0 = (c0x + r0 * math.cos(theta + alpha), c0y + r0 * math.sin(theta + alpha))
    p1 = (c0x + r0 * math.cos(theta - alpha), c0y + r0 * math.sin(theta - alpha))
    return 0, p0, p1


for case in CASES:
    args = [f32(v) for v in case]
    flag, p0, p1 = intersect(*args)
    print(" ".join(repr(v) for v in args), flag, " ".join(repr(v) for v in (*p0, *p1)))

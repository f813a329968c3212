#!/usr/bin/python3
"""Even-odd point-in-polygon answers by Cairo's in_fill for the polygon tests: random closed outlines (many
self-intersecting) and points at least 0.01 from every edge. One line per polygon:
  poly <n> <x0> <y0> ... <x(n-1)> <y(n-1)> <point count> (<x> <y> <0|1>)...
"""
import math
import random

import cairo


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


random.seed(8114)
surface = cairo.ImageSurface(cairo.FORMAT_A8, 1, 1)
ctx = cairo.Context(surface)
ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
for _ in range(60):
    n = random.randint(3, 12)
    # Values on a 1/64 grid are exact in single precision.
    pts = [(random.randint(-3200, 3200) / 64, random.randint(-3200, 3200) / 64) for _ in range(n)]
    ctx.new_path()
    ctx.move_to(*pts[0])
    for p in pts[1:]:
        ctx.line_to(*p)
    ctx.close_path()
    cases = []
    while len(cases) < 40:
        x, y = random.uniform(-55, 55), random.uniform(-55, 55)
        x, y = float("%.6g" % x), float("%.6g" % y)
        if min(distance_to_segment(x, y, *pts[i], *pts[i - 1]) for i in range(n)) < 0.01:
            continue
        cases.append("%r %r %d" % (x, y, 1 if ctx.in_fill(x, y) else 0))
    print("poly", n, " ".join("%r %r" % p for p in pts), len(cases), " ".join(cases))

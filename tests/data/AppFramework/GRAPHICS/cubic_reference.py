#!/usr/bin/python3
"""Cubic Bezier references for the curve tests. One line per random cubic:
  cubic <p0x> <p0y> <p1x> <p1y> <p2x> <p2y> <p3x> <p3y>
        <tight bounds by NumPy: left top right bottom> <Cairo fill_extents: left top right bottom>
        <chord length total for n = 1, 4, 16, 100> <point count>
        (<x> <y> <distance to the curve> <in_stroke, width 4: 0|1> <even-odd in_fill of the curve closed by a
        line: 0|1> <distance to the closing line>)...
Tight bounds: the end points and the curve at the roots in (0, 1) of each coordinate's derivative
(numpy.roots). Chord lengths: the sum of distances between the curve points at t = i/n.
"""
import random

import cairo
import numpy as np


def bezier(p, t):
    u = 1 - t
    return u ** 3 * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t ** 3 * p[3]


random.seed(8122)
surface = cairo.ImageSurface(cairo.FORMAT_A8, 1, 1)
ctx = cairo.Context(surface)
ctx.set_tolerance(0.001)
for _ in range(80):
    p = np.array([[random.randint(-4000, 4000) / 32, random.randint(-4000, 4000) / 32] for _ in range(4)])
    points = [p[0], p[3]]
    for axis in range(2):
        c = p[:, axis]
        coefficients = [3 * (-c[0] + 3 * c[1] - 3 * c[2] + c[3]), 6 * (c[0] - 2 * c[1] + c[2]), 3 * (c[1] - c[0])]
        while coefficients and coefficients[0] == 0:
            coefficients = coefficients[1:]
        if len(coefficients) >= 2:
            for root in np.roots(coefficients):
                if abs(root.imag) < 1e-12 and 0 < root.real < 1:
                    points.append(bezier(p, root.real))
    points = np.array(points)
    bounds = [points[:, 0].min(), points[:, 1].min(), points[:, 0].max(), points[:, 1].max()]
    ctx.new_path()
    ctx.move_to(*p[0])
    ctx.curve_to(*p[1], *p[2], *p[3])
    ctx.close_path()
    extents = ctx.fill_extents()
    lengths = []
    for n in (1, 4, 16, 100):
        samples = np.array([bezier(p, i / n) for i in range(n + 1)])
        lengths.append(np.sum(np.hypot(*np.diff(samples, axis=0).T)))
    dense = np.array([bezier(p, t) for t in np.linspace(0, 1, 20001)])
    cases = []
    ctx.set_line_width(4)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    for _ in range(30):
        if random.random() < 0.5:
            # Near the curve.
            q = bezier(p, random.random()) + np.array([random.uniform(-6, 6), random.uniform(-6, 6)])
        else:
            q = np.array([random.uniform(bounds[0] - 10, bounds[2] + 10), random.uniform(bounds[1] - 10, bounds[3] + 10)])
        q = np.array([float("%.4f" % q[0]), float("%.4f" % q[1])])
        distance = np.min(np.hypot(*(dense - q).T))
        d = p[0] - p[3]
        t = max(0.0, min(1.0, np.dot(q - p[3], d) / np.dot(d, d))) if np.dot(d, d) > 0 else 0.0
        line_distance = np.hypot(*(q - (p[3] + t * d)))
        ctx.new_path()
        ctx.move_to(*p[0])
        ctx.curve_to(*p[1], *p[2], *p[3])
        stroke = ctx.in_stroke(*q)
        ctx.close_path()
        fill = ctx.in_fill(*q)
        cases.append("%.4f %.4f %.6f %d %d %.6f" % (q[0], q[1], distance, stroke, fill, line_distance))
    print("cubic", " ".join("%.6f" % v for v in p.flatten()), " ".join("%.6f" % v for v in bounds),
          " ".join("%.6f" % v for v in extents), " ".join("%.6f" % v for v in lengths), len(cases), " ".join(cases))

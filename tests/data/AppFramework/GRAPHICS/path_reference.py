#!/usr/bin/python3
"""Vector path references for the path hit tests, from Cairo (even-odd in_fill, in_stroke with round caps and
joins of width 2 * tolerance, Cairo tolerance 0.001). Random paths of one to three sub-paths made of lines and
cubics; every sub-path but the last ends with a line back to its start, the last is left open.

  path <tolerance> <op> <floats>... (the path's own float order: "M" x y, "l" x y,
                                     "c" end x y, control-1 x y, control-2 x y)
  point <x> <y> <fill> <stroke closed> <stroke open> <line distance closed> <line distance open> <cubic distance>

fill: even-odd in_fill of the path (Cairo closes every sub-path). stroke closed: in_stroke with the last sub-path
closed; stroke open: as it is. Line distances: to the nearest line segment (closed: also the edge that closes
the last sub-path). Cubic distance: to the nearest cubic, over 20001 samples per cubic (1e9 without cubics).
"""
import random

import cairo
import numpy as np


def bezier(p, t):
    u = 1 - t
    return u ** 3 * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t ** 3 * p[3]


def segment_distance(q, a, b):
    d = b - a
    dd = np.dot(d, d)
    t = 0.0 if dd == 0 else max(0.0, min(1.0, np.dot(q - a, d) / dd))
    return float(np.hypot(*(q - (a + t * d))))


def coordinate():
    return random.randint(-3200, 3200) / 32


random.seed(8120)
surface = cairo.ImageSurface(cairo.FORMAT_A8, 1, 1)
ctx = cairo.Context(surface)
ctx.set_tolerance(0.001)
ctx.set_line_cap(cairo.LINE_CAP_ROUND)
ctx.set_line_join(cairo.LINE_JOIN_ROUND)
ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
for _ in range(40):
    tolerance = random.choice([0.5, 1.0, 2.0])
    ops = []
    lines = []
    cubics = []
    subpaths = random.randint(1, 3)
    for k in range(subpaths):
        start = np.array([coordinate(), coordinate()])
        ops.append(("M", [start]))
        current = start
        for _ in range(random.randint(2, 5)):
            end = np.array([coordinate(), coordinate()])
            if random.random() < 0.5:
                ops.append(("l", [end]))
                lines.append((current, end))
            else:
                c1 = np.array([coordinate(), coordinate()])
                c2 = np.array([coordinate(), coordinate()])
                ops.append(("c", [end, c1, c2]))
                cubics.append(np.array([current, c1, c2, end]))
            current = end
        if k + 1 < subpaths:
            ops.append(("l", [start]))
            lines.append((current, start))
            current = start
    closing = (current, start)

    def trace(close_last):
        ctx.new_path()
        for op, points in ops:
            if op == "M":
                ctx.move_to(*points[0])
            elif op == "l":
                ctx.line_to(*points[0])
            else:
                ctx.curve_to(*points[1], *points[2], *points[0])
        if close_last:
            ctx.close_path()

    t = np.linspace(0, 1, 20001)[:, None]
    samples = [bezier(c, t) for c in cubics]
    all_points = np.array([p for _, points in ops for p in points])
    low, high = all_points.min(axis=0), all_points.max(axis=0)
    print("path", tolerance, " ".join(op + " " + " ".join("%.6f %.6f" % tuple(p) for p in points) for op, points in ops))
    ctx.set_line_width(2 * tolerance)
    for _ in range(60):
        if random.random() < 0.5:
            # Near the outline.
            if cubics and random.random() < 0.5:
                q = bezier(random.choice(cubics), random.random())
            else:
                a, b = random.choice(lines + [closing])
                q = a + random.random() * (b - a)
            q = q + np.array([random.uniform(-3, 3), random.uniform(-3, 3)]) * tolerance
        else:
            q = np.array([random.uniform(low[0] - 10, high[0] + 10), random.uniform(low[1] - 10, high[1] + 10)])
        q = np.array([float("%.4f" % q[0]), float("%.4f" % q[1])])
        open_distance = min([segment_distance(q, a, b) for a, b in lines], default=1e9)
        closed_distance = min(open_distance, segment_distance(q, *closing))
        cubic_distance = min([float(np.min(np.hypot(*(s - q).T))) for s in samples], default=1e9)
        trace(False)
        fill = ctx.in_fill(*q)
        stroke_open = ctx.in_stroke(*q)
        trace(True)
        stroke_closed = ctx.in_stroke(*q)
        print("point %.4f %.4f %d %d %d %.6f %.6f %.6f" % (q[0], q[1], fill, stroke_closed, stroke_open,
                                                          closed_distance, open_distance, cubic_distance))

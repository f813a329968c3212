#!/usr/bin/python3
"""Reference lengths of cubic Bezier curves given as arguments, eight numbers x0 y0 x1 y1 x2 y2 x3 y3 each.

For each curve prints: the chord count n (the larger side of the tight bounding box divided by 6, truncated,
at least 1), the sum of the n chords between equally spaced parameters, and the arc length, the integral of
|B'(t)| over 0..1 by scipy.integrate.quad.
"""
import math
import sys

import numpy as np
from scipy import integrate


def point(p, t):
    u = 1.0 - t
    return (u ** 3) * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + (t ** 3) * p[3]


def derivative(p, t):
    u = 1.0 - t
    return 3 * u * u * (p[1] - p[0]) + 6 * u * t * (p[2] - p[1]) + 3 * t * t * (p[3] - p[2])


def extremes(a, b, c, d):
    """Parameters in (0, 1) where one coordinate's derivative vanishes."""
    qa = -a + 3 * b - 3 * c + d
    qb = 2 * (a - 2 * b + c)
    qc = b - a
    roots = []
    if abs(qa) < 1e-12:
        if abs(qb) > 1e-12:
            roots.append(-qc / qb)
    else:
        disc = qb * qb - 4 * qa * qc
        if disc >= 0:
            r = math.sqrt(disc)
            roots += [(-qb + r) / (2 * qa), (-qb - r) / (2 * qa)]
    return [t for t in roots if 0 < t < 1]


def main():
    numbers = [float(v) for v in sys.argv[1:]]
    for start in range(0, len(numbers) - 7, 8):
        values = numbers[start:start + 8]
        p = [np.array(values[i:i + 2]) for i in range(0, 8, 2)]
        sides = []
        for axis in (0, 1):
            coords = [q[axis] for q in p]
            ts = [0.0, 1.0] + extremes(*coords)
            vals = [point(p, t)[axis] for t in ts]
            sides.append(max(vals) - min(vals))
        n = max(1, int(max(sides) / 6))
        samples = [point(p, i / n) for i in range(n + 1)]
        chords = sum(float(np.linalg.norm(samples[i + 1] - samples[i])) for i in range(n))
        arc, _ = integrate.quad(lambda t: float(np.linalg.norm(derivative(p, t))), 0, 1, limit=200,
                                epsabs=1e-10, epsrel=1e-12)
        print(n, repr(chords), repr(arc))


if __name__ == "__main__":
    main()

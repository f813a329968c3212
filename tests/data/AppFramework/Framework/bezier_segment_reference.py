#!/usr/bin/python3
"""Reference values of an interpolation segment's cubic curve: four control points (time, value) as the
arguments x0 y0 x1 y1 x2 y2 x3 y3, then parameters u in (0, 1).

Prints the 26 samples at t = k / 25 (Bernstein form, numpy), one "x y" line each, then for each parameter the
value coordinate blended linearly between the two samples around it.
"""
import sys

import numpy as np
from math import comb

SAMPLES = 26


def main():
    nums = [float(a) for a in sys.argv[1:9]]
    params = [float(a) for a in sys.argv[9:]]
    ctrl = np.array(nums).reshape(4, 2)
    ts = np.linspace(0.0, 1.0, SAMPLES)
    weights = np.array([[comb(3, k) * t ** k * (1 - t) ** (3 - k) for k in range(4)] for t in ts])
    samples = weights @ ctrl
    for x, y in samples:
        print("%.9g %.9g" % (x, y))
    for u in params:
        i = min(int(np.floor(u * (SAMPLES - 1))), SAMPLES - 2)
        f = (u - ts[i]) / (ts[i + 1] - ts[i])
        print("%.9g" % (samples[i][1] + f * (samples[i + 1][1] - samples[i][1])))


if __name__ == "__main__":
    main()

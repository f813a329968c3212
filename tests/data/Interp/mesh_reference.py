#!/usr/bin/python3
# What the mesh natives should give, computed with NumPy in float32.
#   mesh_reference.py center FILE      FILE: one "x y z" line per position (float32 bit patterns in hex)
#   mesh_reference.py transform FILE   FILE: the first line holds the 16 matrix values, then the positions
# Prints one line per position: the three results as float32 bit patterns in hex.
import sys

import numpy as np


def floats(words):
    return np.array([int(w, 16) for w in words], dtype=np.uint32).view(np.float32)


def bits(value):
    return "%08x" % int(np.array([value], dtype=np.float32).view(np.uint32)[0])


def main():
    mode, path = sys.argv[1], sys.argv[2]
    lines = [line.split() for line in open(path) if line.strip()]
    if mode == "center":
        points = np.array([floats(l) for l in lines], dtype=np.float32)
        lo = points.min(axis=0)
        hi = points.max(axis=0)
        centre = ((lo + hi) * np.float32(0.5)).astype(np.float32)
        out = (points - centre).astype(np.float32)
    else:
        m = floats(lines[0])
        points = [floats(l) for l in lines[1:]]
        out = []
        for x, y, z in points:
            # Each sum left to right, every step rounded to float32.
            row = []
            for r in range(3):
                acc = np.float32(m[4 * r] * x)
                acc = np.float32(acc + np.float32(m[4 * r + 1] * y))
                acc = np.float32(acc + np.float32(m[4 * r + 2] * z))
                acc = np.float32(acc + m[4 * r + 3])
                row.append(acc)
            out.append(row)
    for p in out:
        print(" ".join(bits(v) for v in p))


main()

#!/usr/bin/python3
"""Reference for the script bindings' point conversions, with Cairo's matrices.

Arguments: a chain of joints from the outermost, each "tx,ty,angle,sx,sy" (angle in degrees), then points
"x,y". Each joint's transform is translate, then rotate, then scale (cairo_matrix_translate, _rotate, _scale
in that order); the chain multiplies them outermost first. For every point the script prints two lines: the
point carried from the innermost joint's inner space to canvas space, and the point carried from canvas space
into that inner space.
"""
import math
import sys

import cairo


def main():
    joints = [a for a in sys.argv[1:] if a.count(",") == 4]
    points = [a for a in sys.argv[1:] if a.count(",") == 1]
    m = cairo.Matrix()
    for joint in joints:
        tx, ty, angle, sx, sy = (float(v) for v in joint.split(","))
        m.translate(tx, ty)
        m.rotate(math.radians(angle))
        m.scale(sx, sy)
    inverse = cairo.Matrix(*m)
    inverse.invert()
    for point in points:
        x, y = (float(v) for v in point.split(","))
        print("%.9g %.9g" % m.transform_point(x, y))
        print("%.9g %.9g" % inverse.transform_point(x, y))


if __name__ == "__main__":
    main()

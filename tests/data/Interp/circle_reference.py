# Pairs of circles and their exact intersections by sympy: centres and radii on a 1/16 grid (exact in single
# precision), most pairs meeting at a clear angle, some apart or nested. Prints per pair
# "x0 y0 r0 x1 y1 r1 n" then the n points' coordinates (n = 0 or 2).
import random
import sys

from sympy import Circle, Point, Rational

random.seed(int(sys.argv[1]) if len(sys.argv) > 1 else 98)
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200


def grid(lo, hi):
    return Rational(random.randint(int(lo * 16), int(hi * 16)), 16)


for k in range(count):
    while True:
        x0, y0, x1, y1 = grid(-50, 50), grid(-50, 50), grid(-50, 50), grid(-50, 50)
        r0, r1 = grid(1, 40), grid(1, 40)
        d = Point(x0, y0).distance(Point(x1, y1))
        meets = abs(r0 - r1) + Rational(1, 2) < d < r0 + r1 - Rational(1, 2)
        apart = d > r0 + r1 + 1 or (d > 0 and d < abs(r0 - r1) - 1)
        if (k % 5 != 0 and meets) or (k % 5 == 0 and apart):
            break
    points = Circle(Point(x0, y0), r0).intersection(Circle(Point(x1, y1), r1)) if k % 5 != 0 else []
    values = [float(v) for v in (x0, y0, r0, x1, y1, r1)]
    out = values + [len(points)]
    for p in points:
        out += [float(p.x.evalf(30)), float(p.y.evalf(30))]
    print(*out)

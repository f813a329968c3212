#!/usr/bin/python3
"""Random convex quads with the default texture corners (0,0), (1,0), (1,1), (0,1) at corners 0..3, and interior
points with their texture coordinates from the homography through the four corners (NumPy, double precision).
Lines: "quad x0 y0 x1 y1 x2 y2 x3 y3", then "point x y u v" for each of its points."""
import numpy as np

rng = np.random.default_rng(107)
uv = np.array([[0, 0], [1, 0], [1, 1], [0, 1]], dtype=float)


def homography(src, dst):
    rows = []
    rhs = []
    for (x, y), (X, Y) in zip(src, dst):
        rows.append([x, y, 1, 0, 0, 0, -X * x, -X * y])
        rows.append([0, 0, 0, x, y, 1, -Y * x, -Y * y])
        rhs += [X, Y]
    h = np.linalg.solve(np.array(rows), np.array(rhs))
    return np.append(h, 1).reshape(3, 3)


def convex(q):
    signs = set()
    for i in range(4):
        a, b, c = q[i], q[(i + 1) % 4], q[(i + 2) % 4]
        cross = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0])
        if abs(cross) < 50:
            return False
        signs.add(cross > 0)
    return len(signs) == 1


count = 0
while count < 40:
    base = np.array([[0, 0], [200, 0], [200, 150], [0, 150]], dtype=float)
    q = base + rng.uniform(-70, 70, (4, 2)) + rng.uniform(-300, 300, 2)
    if not convex(q):
        continue
    count += 1
    print("quad", " ".join("%.6f" % v for v in q.ravel()))
    h_inv = np.linalg.inv(homography(uv, q))  # image point -> texture coordinates
    for _ in range(12):
        s, t = rng.uniform(0.02, 0.98, 2)
        # An interior point: the image of a texture point strictly inside the unit square.
        p = homography(uv, q) @ np.array([s, t, 1.0])
        x, y = p[0] / p[2], p[1] / p[2]
        back = h_inv @ np.array([x, y, 1.0])
        print("point %.6f %.6f %.9f %.9f" % (x, y, back[0] / back[2], back[1] / back[2]))

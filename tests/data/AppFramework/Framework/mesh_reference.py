"""Reference computations of the mesh tests, with NumPy.

cube: the unit cube from its table of 12 triangles, mirrored in y with the second and third vertex of each
triangle swapped; prints "p x y z" for the 36 positions, then "n nx ny nz out" per triangle: the cross product
(second - first) x (third - first) and 1 when it points away from the cube's centre.

pipeline FILE: FILE is JSON describing a camera, a placement and a non-indexed list of triangles; prints one
JSON list with a record per kept triangle (in mesh order): corners, facing, depthKey, colour. All arithmetic in
float32, following the projection, culling, depth rejection and lighting rules of the camera's pipeline.
"""
import json
import sys

import numpy as np

f32 = np.float32


def cube():
    h = 0.5
    table = [
        [(-h, -h, h), (h, -h, h), (h, h, h)], [(-h, -h, h), (h, h, h), (-h, h, h)],
        [(-h, -h, -h), (h, h, -h), (h, -h, -h)], [(-h, -h, -h), (-h, h, -h), (h, h, -h)],
        [(-h, -h, -h), (-h, -h, h), (-h, h, h)], [(-h, -h, -h), (-h, h, h), (-h, h, -h)],
        [(h, -h, -h), (h, h, h), (h, -h, h)], [(h, -h, -h), (h, h, -h), (h, h, h)],
        [(-h, h, -h), (-h, h, h), (h, h, h)], [(-h, h, -h), (h, h, h), (h, h, -h)],
        [(-h, -h, -h), (h, -h, h), (-h, -h, h)], [(-h, -h, -h), (h, -h, -h), (h, -h, h)],
    ]
    tris = np.array(table, dtype=f32)
    tris[:, :, 1] *= -1
    tris = tris[:, [0, 2, 1], :]
    for p in tris.reshape(-1, 3):
        print("p %r %r %r" % tuple(float(v) for v in p))
    for t in tris:
        n = np.cross(t[1] - t[0], t[2] - t[0])
        centroid = t.mean(axis=0)
        print("n %r %r %r %d" % (float(n[0]), float(n[1]), float(n[2]), int(np.dot(n, centroid) > 0)))


def pipeline(path):
    with open(path) as f:
        s = json.load(f)
    W, H = f32(s["W"]), f32(s["H"])
    hw, hh = f32(0.5) * W, f32(0.5) * H
    near, far = f32(s["near"]), f32(s["far"])
    cx, cy, cz = (f32(v) for v in s["cam"])
    a, b, tx, c, d, ty = (f32(v) for v in s["t2"])
    t2 = np.array([[a, b, 0, tx], [c, d, 0, ty], [0, 0, 1, 0], [0, 0, 0, 1]], dtype=f32)
    tc = np.array([[1, 0, 0, -hw], [0, 1, 0, -hh], [0, 0, 1, 0], [0, 0, 0, 1]], dtype=f32)
    v = np.array([[1, 0, 0, -cx], [0, 1, 0, -cy], [0, 0, 1, cz], [0, 0, 0, 1]], dtype=f32)
    p = np.array([[f32(2) / W, 0, 0, 0], [0, f32(2) / H, 0, 0],
                  [0, 0, f32(2) / (near - far), (near + far) / (near - far)], [0, 0, 0, 1]], dtype=f32)
    t3 = np.array(s["t3"], dtype=f32).reshape(4, 4)
    m = p @ (v @ (tc @ (t2 @ t3)))
    pts = np.array(s["tris"], dtype=f32).reshape(-1, 3)
    hom = np.concatenate([pts, np.ones((len(pts), 1), dtype=f32)], axis=1)
    x = (m @ hom.T).T
    proj = np.stack([x[:, 0] * hw, x[:, 1] * hh, (x[:, 2] + f32(1)) * ((far - near) * f32(-0.5))], axis=1)
    dl, al, L = s["diffuse"], s["ambient"], np.array(s["dir"], dtype=f32)
    mat = s["material"]
    out = []
    for t in range(len(pts) // 3):
        c0, c1, c2 = proj[3 * t], proj[3 * t + 2], proj[3 * t + 1]
        n = np.cross(c1 - c0, c2 - c0).astype(f32)
        dval = float(n[2])
        facing = dval >= 0
        if s["culling"] == 1 and facing:
            continue
        if s["culling"] == 2 and not facing:
            continue
        zs = [c0[2], c1[2], c2[2]]
        if min(zs) > -near or max(zs) < -far:
            continue
        depth = float((c0[2] + c1[2] + c2[2]) * f32(-0.33333334))
        ln = np.sqrt(np.dot(n, n))
        if not ln < 1e-7:
            n = n / ln
        light_dot = f32(n[2] * L[2] - n[0] * L[0] - n[1] * L[1])
        if not s["lighting"]:
            colour = mat
        else:
            q = -light_dot
            colour = mat & 0xFF000000
            for shift in (0, 8, 16):
                dk, mk, ak = (dl >> shift) & 255, (mat >> shift) & 255, (al >> shift) & 255
                val = min(f32(1), max(f32(0), f32(dk) / f32(255) * (f32(mk) / f32(255)) * q))
                val = min(f32(1), val + f32(ak) / f32(255))
                colour |= int(val * f32(255)) << shift
        out.append({"corners": [[float(v) for v in cc] for cc in (c0, c1, c2)], "facing": bool(facing),
                    "depthKey": depth, "colour": int(colour)})
    print(json.dumps(out))


if __name__ == "__main__":
    if sys.argv[1] == "cube":
        cube()
    else:
        pipeline(sys.argv[2])

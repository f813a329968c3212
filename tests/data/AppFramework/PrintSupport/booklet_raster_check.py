#!/usr/bin/python3
"""Checks the sheets of a printed booklet against the lines the layout rules place.

Usage: booklet_raster_check.py <pdf> <WxH of mini page 0> <WxH of mini page 1> ...

Rasters every page with poppler (pdftoppm -r 72 -gray, vector anti-aliasing off, so one pixel is one point)
and computes, independently of the program, where the lines belong on a US letter sheet in landscape with
margins of 500 thousandths of an inch widened by 300 on the left and right, minimum margins of 250, two mini
pages per sheet 500 twips apart with a 200-twip footer band: the border of each fitted and centred mini page,
the dashed fold line (288 on, 144 off) at mid-sheet, and on the first sheet three staples. Every dark pixel
must lie within one pixel of a line, every line must be drawn along its length, and the gaps of the fold
line must be empty. Prints "ok", or one line per fault.
"""
import glob
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

TWIPS_PER_POINT = 20.0


def to_twips(thousandths):
    return thousandths * 1440 // 1000


def from_twips(twips):
    return twips * 1000 // 1440


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b"P5", fields[0]
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data[pos + 1:pos + 1 + width * height], dtype=np.uint8)
    return pixels.reshape(height, width)


def layout(sizes):
    paper_w, paper_h = to_twips(11000), to_twips(8500)  # landscape letter
    margin_lr, margin_tb = to_twips(500 + 300), to_twips(500)
    min_left = to_twips(250)
    width = paper_w - 2 * margin_lr
    height = paper_h - 2 * margin_tb
    gap = 500
    h_mini = height - 200
    half = (width - gap) // 2
    slots = [(0, 0, half, h_mini), (gap + half, 0, gap + 2 * half, h_mini)]
    sheets = (len(sizes) + 1) // 2
    pages = []
    for sheet in range(sheets):
        solid = []  # (x0, y0, x1, y1, line width) in twips of the printable area
        dashed = []
        for i, (left, top, right, bottom) in enumerate(slots):
            if i == 1:
                dashed.append((width // 2, 0, width // 2, height, 1.0))
            mini = 2 * sheet + i
            if mini >= len(sizes):
                continue
            w, h = sizes[mini]
            rw, rh = right - left, bottom - top
            scale = max(np.float32(w) / np.float32(rw), np.float32(h) / np.float32(rh))
            dw = int(np.float32(w) / np.float32(scale))
            dh = int(np.float32(h) / np.float32(scale))
            x = left + (rw - dw) // 2
            y = top + (rh - dh) // 2
            l, t, r, b = x + 12, y + 12, x + dw - 12, y + dh - 12
            solid += [(l, t, r, t, 12), (r, t, r, b, 12), (r, b, l, b, 12), (l, b, l, t, 12)]
        if sheet == 0:
            x = -((from_twips(margin_lr) - from_twips(min_left)) // 2)
            length, count = height - 720, 3
            gap_staples = (length - count * 432) // (count - 1)
            y = 360
            for _ in range(count):
                solid.append((x, y, x, y + 432, 24))
                y += gap_staples + 432
        pages.append((solid, dashed))
    return pages, (margin_lr, margin_tb), (paper_w, paper_h)


def to_pixels(x, y, origin):
    return ((origin[0] + x) / TWIPS_PER_POINT, (origin[1] + y) / TWIPS_PER_POINT)


def distance_map(shape, segment):
    """Distance of every pixel centre to a segment given in pixels."""
    (x0, y0), (x1, y1) = segment
    ys, xs = np.mgrid[0:shape[0], 0:shape[1]]
    px, py = xs + 0.5, ys + 0.5
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    if length2 == 0:
        t = np.zeros(shape)
    else:
        t = np.clip(((px - x0) * dx + (py - y0) * dy) / length2, 0.0, 1.0)
    return np.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def check_page(image, solid, dashed, origin, sheet, faults):
    dark = image < 128
    allowed = np.zeros(image.shape, dtype=bool)
    drawn = []  # (segment in pixels, half width in pixels)
    gaps = []
    for x0, y0, x1, y1, width in solid:
        drawn.append(((to_pixels(x0, y0, origin), to_pixels(x1, y1, origin)), width / TWIPS_PER_POINT / 2))
    for x0, y0, x1, y1, width in dashed:
        length = math.hypot(x1 - x0, y1 - y0)
        pos = 0.0
        # A dash that starts exactly at the end is a dot (round caps), as PDF draws it.
        while pos <= length:
            on_end = min(pos + 288, length)
            a = (x0 + (x1 - x0) * pos / length, y0 + (y1 - y0) * pos / length)
            b = (x0 + (x1 - x0) * on_end / length, y0 + (y1 - y0) * on_end / length)
            drawn.append(((to_pixels(*a, origin), to_pixels(*b, origin)), width / TWIPS_PER_POINT / 2))
            if on_end + 144 <= length:
                middle = on_end + 72
                gaps.append(to_pixels(x0 + (x1 - x0) * middle / length, y0 + (y1 - y0) * middle / length, origin))
            pos += 288 + 144
    for segment, half_width in drawn:
        near = distance_map(image.shape, segment)
        allowed |= near <= half_width + 1.0
        (x0, y0), (x1, y1) = segment
        steps = max(int(math.hypot(x1 - x0, y1 - y0)), 1)
        for k in range(steps + 1):
            px, py = x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps
            i0, i1 = max(int(py - 2), 0), min(int(py + 3), image.shape[0])
            j0, j1 = max(int(px - 2), 0), min(int(px + 3), image.shape[1])
            ys, xs = np.nonzero(dark[i0:i1, j0:j1])
            if not any(math.hypot(j0 + xx + 0.5 - px, i0 + yy + 0.5 - py) <= half_width + 1.0
                       for yy, xx in zip(ys, xs)):
                faults.append("sheet %d: nothing drawn at (%.1f, %.1f) of the line %s" % (sheet, px, py, segment))
                break
    for px, py in gaps:
        i0, i1 = max(int(py - 1), 0), min(int(py + 2), image.shape[0])
        j0, j1 = max(int(px - 1), 0), min(int(px + 2), image.shape[1])
        ys, xs = np.nonzero(dark[i0:i1, j0:j1])
        if any(math.hypot(j0 + xx + 0.5 - px, i0 + yy + 0.5 - py) <= 1.0 for yy, xx in zip(ys, xs)):
            faults.append("sheet %d: the fold line's gap at (%.1f, %.1f) is drawn" % (sheet, px, py))
    stray = dark & ~allowed
    if stray.any():
        ys, xs = np.nonzero(stray)
        faults.append("sheet %d: %d dark pixels off the lines, first at (%d, %d)" % (sheet, len(xs), xs[0], ys[0]))


def main():
    pdf = sys.argv[1]
    sizes = [tuple(int(v) for v in arg.split("x")) for arg in sys.argv[2:]]
    pages, origin, paper = layout(sizes)
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["pdftoppm", "-r", "72", "-gray", "-aaVector", "no", "-aa", "no", pdf,
                        os.path.join(tmp, "sheet")], check=True)
        rasters = sorted(glob.glob(os.path.join(tmp, "sheet*.pgm")))
        if len(rasters) != len(pages):
            faults.append("%d sheets rastered, %d expected" % (len(rasters), len(pages)))
        for sheet, (path, (solid, dashed)) in enumerate(zip(rasters, pages)):
            image = read_pgm(path)
            want = (round(paper[1] / TWIPS_PER_POINT), round(paper[0] / TWIPS_PER_POINT))
            if image.shape != want:
                faults.append("sheet %d: raster %s, expected %s" % (sheet, image.shape, want))
                continue
            check_page(image, solid, dashed, origin, sheet, faults)
    print("\n".join(faults) if faults else "ok")


if __name__ == "__main__":
    main()

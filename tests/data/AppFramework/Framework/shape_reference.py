#!/usr/bin/python3
# Draws a simple shape node's expected picture with pycairo into a 64x64 ARGB32 surface and writes its raw
# memory. The node's rectangle is (8, 8, 56, 40) with a pen of width 4 (colour 200, 30, 30) and a fill of
# (30, 160, 60); the outline is pulled in by half the pen width on every side, so the stroke's outer edge
# lies on the rectangle. Ellipses are four cubics with the control distance 0.275 of the width and height.
import sys

import cairo

L, T, R, B, PEN = 8.0, 8.0, 56.0, 40.0, 4.0


def adjusted(x, y):
    w, h = R - L, B - T
    sx, sy = (w - PEN) / w, (h - PEN) / h
    cx, cy = (L + R) / 2, (T + B) / 2
    return cx + (x - cx) * sx, cy + (y - cy) * sy


def outline(cr, kind):
    if kind == 'rect':
        for i, (x, y) in enumerate(((L, T), (R, T), (R, B), (L, B))):
            (cr.move_to if i == 0 else cr.line_to)(*adjusted(x, y))
        cr.close_path()
        return
    w, h = R - L, B - T
    cx, cy, kx, ky = L + w / 2, T + h / 2, 0.275 * w, 0.275 * h
    cr.move_to(*adjusted(L, cy))
    for c1, c2, end in (((L, cy - ky), (cx - kx, T), (cx, T)), ((cx + kx, T), (R, cy - ky), (R, cy)),
                        ((R, cy + ky), (cx + kx, B), (cx, B)), ((cx - kx, B), (L, cy + ky), (L, cy))):
        cr.curve_to(*adjusted(*c1), *adjusted(*c2), *adjusted(*end))
    cr.close_path()


if __name__ == '__main__':
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 64, 64)
    cr = cairo.Context(surface)
    outline(cr, sys.argv[1])
    path = cr.copy_path()
    cr.set_source_rgba(30 / 255, 160 / 255, 60 / 255, 1)
    cr.fill()
    cr.append_path(path)
    cr.set_source_rgba(200 / 255, 30 / 255, 30 / 255, 1)
    cr.set_line_width(PEN)
    cr.set_miter_limit(4)
    cr.stroke()
    surface.flush()
    with open(sys.argv[2], 'wb') as out:
        out.write(bytes(surface.get_data()))

#!/usr/bin/python3
# Draws one named scene with pycairo into a 64x64 ARGB32 surface and writes its raw memory (premultiplied
# native-endian words, rows of 256 bytes) to the output file. Each scene is what the 2-D drawer test asks the
# drawer to draw, written here from the drawing rules alone: colours unswapped, miter limit 4, non-zero fills,
# width 0 as one device pixel, dashes scaled by widths of 2 or more, gradients padded.
import math
import sys

import cairo

W = H = 64


def rgba(cr, r, g, b, a=255):
    cr.set_source_rgba(r / 255, g / 255, b / 255, a / 255)


def pen(cr, width, dashes=None, cap=cairo.LINE_CAP_BUTT, join=cairo.LINE_JOIN_MITER):
    cr.set_line_width(width if width > 0 else 1)
    cr.set_miter_limit(4)
    cr.set_line_cap(cap)
    cr.set_line_join(join)
    cr.set_dash(dashes or [], 0)


def rect_scene(cr):
    rgba(cr, 30, 200, 90)
    cr.rectangle(8, 8, 40, 30)
    cr.fill()
    rgba(cr, 200, 20, 40)
    pen(cr, 3)
    cr.rectangle(8, 8, 40, 30)
    cr.stroke()


def ellipse_scene(cr):
    # Under a transform: translate (32, 32), scale 2 x 1.5; the ellipse box (-12, -10, 12, 10).
    cr.save()
    cr.transform(cairo.Matrix(2, 0, 0, 1.5, 32, 32))
    cr.new_sub_path()
    cr.save()
    cr.translate(0, 0)
    cr.scale(12, 10)
    cr.arc(0, 0, 1, 0, 2 * math.pi)
    cr.restore()
    cr.close_path()
    rgba(cr, 40, 60, 220, 200)
    cr.fill()
    cr.restore()


def dashed_scene(cr):
    rgba(cr, 250, 250, 0)
    pen(cr, 4, [12, 4])
    cr.move_to(2, 20)
    cr.line_to(62, 40)
    cr.stroke()


def hairline_scene(cr):
    # Width 0 under scale 3: one device pixel.
    cr.save()
    cr.transform(cairo.Matrix(3, 0, 0, 3, 0, 0))
    cr.rectangle(2.5, 2.5, 15, 15)
    cr.restore()
    rgba(cr, 255, 255, 255)
    pen(cr, 0)
    cr.stroke()


def roundrect_scene(cr):
    l, t, r, b, rx, ry = 6, 10, 58, 50, 10, 6
    cr.new_sub_path()
    for cx, cy, start in ((r - rx, t + ry, -math.pi / 2), (r - rx, b - ry, 0), (l + rx, b - ry, math.pi / 2),
                          (l + rx, t + ry, math.pi)):
        cr.save()
        cr.translate(cx, cy)
        cr.scale(rx, ry)
        cr.arc(0, 0, 1, start, start + math.pi / 2)
        cr.restore()
    cr.close_path()
    path = cr.copy_path()
    rgba(cr, 120, 30, 160, 128)
    cr.fill()
    cr.append_path(path)
    rgba(cr, 20, 20, 20, 255)
    pen(cr, 2, join=cairo.LINE_JOIN_ROUND)
    cr.stroke()


def polygon_scene(cr):
    pts = [(10, 10), (54, 14), (30, 56), (32, 20)]
    cr.move_to(*pts[0])
    for p in pts[1:]:
        cr.line_to(*p)
    cr.close_path()
    path = cr.copy_path()
    rgba(cr, 10, 180, 180)
    cr.fill()
    cr.append_path(path)
    rgba(cr, 90, 0, 0)
    pen(cr, 2, [3, 1, 1, 1])
    cr.set_dash([6, 2, 2, 2], 0)
    cr.stroke()


def gradient_scene(cr):
    lin = cairo.LinearGradient(10, 0, 50, 0)
    lin.add_color_stop_rgba(0, 1, 0, 0, 1)
    lin.add_color_stop_rgba(1, 0, 0, 1, 128 / 255)
    lin.set_extend(cairo.EXTEND_PAD)
    cr.set_source(lin)
    cr.rectangle(0, 0, 64, 30)
    cr.fill()
    rad = cairo.RadialGradient(32, 46, 0, 32, 46, 14)
    rad.add_color_stop_rgba(0, 1, 1, 1, 1)
    rad.add_color_stop_rgba(1, 0, 128 / 255, 0, 1)
    rad.set_extend(cairo.EXTEND_PAD)
    cr.set_source(rad)
    cr.new_sub_path()
    cr.save()
    cr.translate(32, 46)
    cr.scale(16, 16)
    cr.arc(0, 0, 1, 0, 2 * math.pi)
    cr.restore()
    cr.close_path()
    cr.fill()


def path_scene(cr):
    # M (4, 60); q end (30, 8) control (4, 8); c end (60, 60) controls (40, 8) (60, 30);
    # a box (10, 30, 20, 16) from 30 over -200 degrees; e box (40, 4, 20, 12); stroked width 2.
    cr.move_to(4, 60)
    x0, y0, cx, cy, x, y = 4, 60, 4, 8, 30, 8
    cr.curve_to(x0 + 2 / 3 * (cx - x0), y0 + 2 / 3 * (cy - y0), x + 2 / 3 * (cx - x), y + 2 / 3 * (cy - y), x, y)
    cr.curve_to(40, 8, 60, 30, 60, 60)
    cr.new_sub_path()
    cr.save()
    cr.translate(20, 38)
    cr.scale(10, 8)
    cr.arc_negative(0, 0, 1, math.radians(30), math.radians(30 - 200))
    cr.restore()
    cr.new_sub_path()
    cr.save()
    cr.translate(50, 10)
    cr.scale(10, 6)
    cr.arc(0, 0, 1, 0, 2 * math.pi)
    cr.restore()
    cr.close_path()
    rgba(cr, 0, 90, 255)
    pen(cr, 2, cap=cairo.LINE_CAP_ROUND)
    cr.stroke()


def arrow_scene(cr):
    # Width 2, end arrowhead on (10, 32) -> (50, 32): s = 4, L = 4 * sqrt(3); the tip at the end, the stroke
    # pulled back to 40 - 0.75 L from the start.
    s = 4.0
    L = 1.7320508 * s
    rgba(cr, 255, 128, 0)
    tip = 50.0
    base = tip - L
    cr.move_to(tip, 32)
    cr.line_to(base, 32 + s)
    cr.line_to(base, 32 - s)
    cr.close_path()
    cr.fill()
    cr.move_to(10, 32)
    cr.line_to(10 + 40 - 0.75 * L, 32)
    pen(cr, 2)
    cr.stroke()


SCENES = {name[:-6]: fn for name, fn in globals().items() if name.endswith('_scene')}

if __name__ == '__main__':
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
    context = cairo.Context(surface)
    SCENES[sys.argv[1]](context)
    surface.flush()
    with open(sys.argv[2], 'wb') as out:
        out.write(bytes(surface.get_data()))

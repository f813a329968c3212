#!/usr/bin/python3
# The expected pictures of the shape node drawing test, written from the drawing rules alone, in two forms:
#   shape_scenes.py cairo NAME OUT.raw   pycairo draws the scene into a 64x64 ARGB32 surface; raw memory out
#   shape_scenes.py svg NAME OUT.svg     the same curves as an SVG document (for rsvg-convert)
#   shape_scenes.py png IN.raw OUT.png   raw 64x64 ARGB32 memory (premultiplied, native order) as a PNG
# Rules: simple shapes are pulled in about their centre by the pen width so the stroke's outer edge meets the
# rectangle; ellipses are four cubics with the control distance 0.275; dashes scale by widths of 2 or more;
# miter limit 4; non-zero fills; arrowheads are triangles of half width s (4 below width 3, else 1.5 width)
# and length sqrt(3) s with the stroke pulled back by 0.75 of the length; the fill goes first, then the frame.
import math
import sys

import cairo

W = H = 64
SQRT3 = 1.7320508


def simple_adjust(rect, width):
    l, t, r, b = rect
    w, h = r - l, b - t
    sx, sy = (w - width) / w, (h - width) / h
    cx, cy = (l + r) / 2, (t + b) / 2
    return lambda x, y: (cx + (x - cx) * sx, cy + (y - cy) * sy)


def mapped(ops, f):
    out = []
    for op in ops:
        pts = [f(op[i], op[i + 1]) for i in range(1, len(op), 2)]
        out.append((op[0],) + tuple(v for p in pts for v in p))
    return out


def ellipse_ops(l, t, r, b):
    w, h = r - l, b - t
    cx, cy, kx, ky = l + w / 2, t + h / 2, 0.275 * w, 0.275 * h
    return [('M', l, cy), ('C', l, cy - ky, cx - kx, t, cx, t), ('C', cx + kx, t, r, cy - ky, r, cy),
            ('C', r, cy + ky, cx + kx, b, cx, b), ('C', cx - kx, b, l, cy + ky, l, cy)]


def rounded_ops(l, t, r, b, radius):
    w, h = r - l, b - t
    e = min(radius, w / 2, h / 2)
    k = 0.275 * 2 * e
    return [('M', l, t + e), ('C', l, t + e - k, l + e - k, t, l + e, t), ('L', r - e, t),
            ('C', r - e + k, t, r, t + e - k, r, t + e), ('L', r, b - e),
            ('C', r, b - e + k, r - e + k, b, r - e, b), ('L', l + e, b),
            ('C', l + e - k, b, l, b - e + k, l, b - e), ('L', l, t + e)]


def poly_ops(points):
    return [('M',) + tuple(points[0])] + [('L',) + tuple(p) for p in points[1:]]


def dashes(style, width):
    base = {0: [], 1: [3, 1], 2: [1, 1], 3: [3, 1, 1, 1]}[style]
    return [d * width for d in base] if width >= 2 else base


def arrow(tip, t, s):
    length = SQRT3 * s
    bx, by = tip[0] - length * t[0], tip[1] - length * t[1]
    return [('M',) + tuple(tip), ('L', bx + s * -t[1], by + s * t[0]), ('L', bx + s * t[1], by - s * t[0])]


def with_arrowheads(ops, width, start, end):
    """Open line paths: the arrow triangles, and the path with its ends pulled back under them."""
    s = 4.0 if width < 3 else 1.5 * width
    length = SQRT3 * s
    ops = [list(op) for op in ops]
    arrows = []

    def line_end(p0, p1):
        d = math.hypot(p1[0] - p0[0], p1[1] - p0[1])
        t = ((p1[0] - p0[0]) / d, (p1[1] - p0[1]) / d)
        return d, t

    if end:
        p0, p1 = ops[-2][-2:], ops[-1][-2:]
        d, t = line_end(p0, p1)
        arrows.append(arrow(p1, t, s))
        ops[-1][-2:] = [p0[0] + (d - 0.75 * length) * t[0], p0[1] + (d - 0.75 * length) * t[1]]
    if start:
        p0, p1 = ops[0][-2:], ops[1][-2:]
        d, t = line_end(p1, p0)
        arrows.append(arrow(p0, t, s))
        ops[0][-2:] = [p1[0] + (d - 0.75 * length) * t[0], p1[1] + (d - 0.75 * length) * t[1]]
    return [tuple(op) for op in ops], arrows


def item(ops, closed, fill=None, stroke=None, width=1, style=0, cap='butt', join='miter', gradient=None,
         arrows=()):
    return dict(ops=ops, closed=closed, fill=fill, stroke=stroke, width=width, style=style, cap=cap, join=join,
                gradient=gradient, arrows=list(arrows))


def star_points(sides, outer, angle, location):
    apothem = math.cos(math.radians(180 / sides)) * outer
    inner = 0.75 * apothem
    step = math.radians(360 / sides) / 2
    theta = math.radians(angle + 90) + step
    pts = []
    for k in range(2 * sides):
        r = outer if k % 2 == 0 else inner
        pts.append((location[0] + math.cos(theta) * r, location[1] + math.sin(theta) * r))
        theta += step
    return pts


def scene(name):
    if name == 'rect':
        f = simple_adjust((8, 8, 56, 40), 4)
        ops = mapped(poly_ops([(8, 8), (56, 8), (56, 40), (8, 40)]), f)
        return [item(ops, True, fill=(30, 160, 60, 255), stroke=(200, 30, 30, 255), width=4)]
    if name == 'ellipse':
        ops = mapped(ellipse_ops(8, 8, 56, 40), simple_adjust((8, 8, 56, 40), 2))
        return [item(ops, True, fill=(240, 200, 40, 255), stroke=(20, 40, 200, 255), width=2, style=1)]
    if name == 'line':
        ops = mapped(poly_ops([(6, 10), (58, 50)]), simple_adjust((6, 10, 58, 50), 2))
        ops, arrows = with_arrowheads(ops, 2, False, True)
        return [item(ops, False, stroke=(255, 128, 0, 255), width=2, arrows=arrows)]
    if name == 'roundrect':
        ops = mapped(rounded_ops(6, 10, 58, 50, 12), simple_adjust((6, 10, 58, 50), 1))
        return [item(ops, True, fill=(250, 240, 230, 160), stroke=(120, 30, 160, 255), width=1)]
    if name == 'polygon':
        ops = poly_ops([(10, 10), (54, 14), (30, 56), (32, 20)])
        return [item(ops, True, fill=(10, 180, 180, 255), stroke=(90, 0, 0, 255), width=3, style=3)]
    if name == 'openpoly':
        ops, arrows = with_arrowheads(poly_ops([(6, 54), (20, 10), (40, 40), (58, 20)]), 5, True, True)
        return [item(ops, False, stroke=(30, 30, 200, 255), width=5, join='round', arrows=arrows)]
    if name == 'penstroke':
        # Added (4, 8), (20, 30), (36, 30), (52, 30), (60, 56): (52, 30) continues the run from (20, 30).
        ops = poly_ops([(4, 8), (20, 30), (52, 30), (60, 56)])
        return [item(ops, False, stroke=(200, 0, 120, 255), width=8, cap='round', join='round')]
    if name == 'custom':
        ops = [('M', 8, 56), ('L', 32, 6), ('C', 40, 20, 50, 40, 56, 56)]
        # Gradient locations (-20, 0) and (20, 0) about the centre of the path's bounds (32, 31).
        gradient = ((12, 31), (52, 31), (255, 0, 0, 255), (0, 0, 255, 128))
        return [item(ops, True, stroke=(20, 20, 60, 255), width=2, gradient=gradient)]
    if name == 'star':
        ops = poly_ops(star_points(5, 28, 0, (32, 34)))
        return [item(ops, True, fill=(250, 210, 0, 255), stroke=(160, 80, 0, 255), width=1)]
    raise SystemExit('unknown scene ' + name)


def cairo_path(cr, it):
    for op in it['ops']:
        if op[0] == 'M':
            cr.move_to(op[1], op[2])
        elif op[0] == 'L':
            cr.line_to(op[1], op[2])
        else:
            cr.curve_to(*op[1:])
    if it['closed']:
        cr.close_path()


def draw_cairo(cr, items):
    for it in items:
        for tri in it['arrows']:
            cr.set_source_rgba(*[c / 255 for c in it['stroke']])
            cr.move_to(*tri[0][1:])
            for op in tri[1:]:
                cr.line_to(*op[1:])
            cr.close_path()
            cr.fill()
        if it['closed'] and (it['fill'] or it['gradient']):
            if it['gradient']:
                (x1, y1), (x2, y2), c1, c2 = it['gradient']
                g = cairo.LinearGradient(x1, y1, x2, y2)
                g.add_color_stop_rgba(0, *[c / 255 for c in c1])
                g.add_color_stop_rgba(1, *[c / 255 for c in c2])
                g.set_extend(cairo.EXTEND_PAD)
                cr.set_source(g)
            else:
                cr.set_source_rgba(*[c / 255 for c in it['fill']])
            cr.set_fill_rule(cairo.FILL_RULE_WINDING)
            cairo_path(cr, it)
            cr.fill()
        if it['stroke']:
            cr.set_source_rgba(*[c / 255 for c in it['stroke']])
            cr.set_line_width(it['width'])
            cr.set_miter_limit(4)
            cr.set_line_cap({'butt': cairo.LINE_CAP_BUTT, 'round': cairo.LINE_CAP_ROUND}[it['cap']])
            cr.set_line_join({'miter': cairo.LINE_JOIN_MITER, 'round': cairo.LINE_JOIN_ROUND}[it['join']])
            cr.set_dash(dashes(it['style'], it['width']), 0)
            cairo_path(cr, it)
            cr.stroke()


def svg_colour(c):
    return 'rgb(%d,%d,%d)' % c[:3], '%.6f' % (c[3] / 255)


def svg_d(ops, closed):
    d = ' '.join(op[0] + ' ' + ' '.join('%.6f' % v for v in op[1:]) for op in ops)
    return d + (' Z' if closed else '')


def draw_svg(items):
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' % (W, H, W, H)]
    for n, it in enumerate(items):
        for tri in it['arrows']:
            colour, opacity = svg_colour(it['stroke'])
            out.append('<path d="%s" fill="%s" fill-opacity="%s"/>' % (svg_d(tri, True), colour, opacity))
        attrs = []
        if it['closed'] and it['gradient']:
            (x1, y1), (x2, y2), c1, c2 = it['gradient']
            out.append('<defs><linearGradient id="g%d" gradientUnits="userSpaceOnUse" x1="%s" y1="%s" x2="%s" '
                       'y2="%s" spreadMethod="pad">' % (n, x1, y1, x2, y2))
            for offset, c in ((0, c1), (1, c2)):
                colour, opacity = svg_colour(c)
                out.append('<stop offset="%d" stop-color="%s" stop-opacity="%s"/>' % (offset, colour, opacity))
            out.append('</linearGradient></defs>')
            attrs.append('fill="url(#g%d)" fill-rule="nonzero"' % n)
        elif it['closed'] and it['fill']:
            colour, opacity = svg_colour(it['fill'])
            attrs.append('fill="%s" fill-opacity="%s" fill-rule="nonzero"' % (colour, opacity))
        else:
            attrs.append('fill="none"')
        if it['stroke']:
            colour, opacity = svg_colour(it['stroke'])
            attrs.append('stroke="%s" stroke-opacity="%s" stroke-width="%s" stroke-miterlimit="4" '
                         'stroke-linecap="%s" stroke-linejoin="%s"' % (colour, opacity, it['width'], it['cap'],
                                                                        it['join']))
            d = dashes(it['style'], it['width'])
            if d:
                attrs.append('stroke-dasharray="%s"' % ','.join(str(v) for v in d))
        out.append('<path d="%s" %s/>' % (svg_d(it['ops'], it['closed']), ' '.join(attrs)))
    out.append('</svg>')
    return '\n'.join(out)


if __name__ == '__main__':
    mode = sys.argv[1]
    if mode == 'cairo':
        surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
        draw_cairo(cairo.Context(surface), scene(sys.argv[2]))
        surface.flush()
        with open(sys.argv[3], 'wb') as out:
            out.write(bytes(surface.get_data()))
    elif mode == 'svg':
        with open(sys.argv[3], 'w') as out:
            out.write(draw_svg(scene(sys.argv[2])))
    elif mode == 'png':
        with open(sys.argv[2], 'rb') as f:
            data = bytearray(f.read())
        surface = cairo.ImageSurface.create_for_data(data, cairo.FORMAT_ARGB32, W, H, W * 4)
        surface.write_to_png(sys.argv[3])
    else:
        raise SystemExit('usage: shape_scenes.py cairo|svg NAME OUT, or png IN OUT')

# Reference pictures for the screen component's drawing, painted with pycairo on an ARGB32 surface.
#   rects <out> <w> <h> <bg r g b> then groups of nine numbers: x0 y0 x1 y1 r g b alpha clip
#       paints the opaque background, then each rectangle at its alpha (0-255), clipped to the rectangle
#       `clip` names in a list given after the rectangles (clip index -1: none); no group layers.
#   snapshot <out> <w> <h> <snap> <sw> <sh> <left> <top> <a> <b> <c> <d> <tx> <ty>
#       paints the raw premultiplied snapshot (sw x sh) placed at (left, top) under the affine map
#       x' = a x + b y + tx, y' = c x + d y + ty, with bilinear filtering.
import sys

import cairo


def main():
    mode, out, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_NONE)
    if mode == "rects":
        r, g, b = (int(v) for v in sys.argv[5:8])
        ctx.set_source_rgb(r / 255, g / 255, b / 255)
        ctx.paint()
        values = [float(v) for v in sys.argv[8:]]
        count = int(values[0])
        rects = [values[1 + 9 * i:10 + 9 * i] for i in range(count)]
        clips = values[1 + 9 * count:]
        for x0, y0, x1, y1, cr, cg, cb, alpha, clip in rects:
            ctx.save()
            if clip >= 0:
                k = int(clip) * 4
                ctx.rectangle(clips[k], clips[k + 1], clips[k + 2] - clips[k], clips[k + 3] - clips[k + 1])
                ctx.clip()
            ctx.set_source_rgba(cr / 255, cg / 255, cb / 255, alpha / 255)
            ctx.rectangle(x0, y0, x1 - x0, y1 - y0)
            ctx.fill()
            ctx.restore()
    else:
        snap, sw, sh = sys.argv[5], int(sys.argv[6]), int(sys.argv[7])
        left, top, a, b, c, d, tx, ty = (float(v) for v in sys.argv[8:16])
        data = bytearray(open(snap, "rb").read())
        image = cairo.ImageSurface.create_for_data(data, cairo.FORMAT_ARGB32, sw, sh, sw * 4)
        ctx.transform(cairo.Matrix(a, c, b, d, tx, ty))
        ctx.set_source_surface(image, left, top)
        ctx.get_source().set_filter(cairo.FILTER_BILINEAR)
        ctx.paint()
    surface.flush()
    stride = surface.get_stride()
    raw = bytes(surface.get_data())
    with open(out, "wb") as f:
        for y in range(h):
            f.write(raw[y * stride:y * stride + w * 4])


main()

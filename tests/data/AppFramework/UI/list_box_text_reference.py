# Draws a list box's cells with pangocairo (pango-view) for the list box's canvas test: each cell's background (white, or
# black for a selected row) and its text (black, or white when selected) in the family at the pixel size,
# clipped to the cell. Each text is placed so that its ink box starts where the list's own drawing put its ink
# (read from OURS.raw), so the comparison is of the glyphs themselves: shapes, size, colour and clipping.
# Usage: list_box_text_reference.py OURS.raw WIDTH HEIGHT FAMILY PIXEL_SIZE CELLS.txt OUT.raw
# CELLS.txt: one cell a line, "left top right bottom selected text" (canvas pixels, selected 0 or 1).
# The raw files are ARGB32 rows (native byte order), stride = 4 * WIDTH.
import sys

import os
import subprocess
import tempfile
from xml.sax.saxutils import escape

import cairo

ours_path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
family, pixels, cells_path, out_path = sys.argv[4], float(sys.argv[5]), sys.argv[6], sys.argv[7]
ours = open(ours_path, "rb").read()
WHITE, BLACK = 0xFFFFFFFF, 0xFF000000


def our_pixel(x, y):
    i = (y * width + x) * 4
    return int.from_bytes(ours[i:i + 4], "little")


def ink_box(pixel, box, background):
    left, top, right, bottom = box
    found = [(x, y) for y in range(top, bottom) for x in range(left, right) if pixel(x, y) != background]
    if not found:
        return None
    return min(x for x, _ in found), min(y for _, y in found)


def pango_text(text, colour, background):
    """The text drawn alone by pango-view on the background: the surface and its ink box's top-left."""
    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "text.png")
        subprocess.run(["pango-view", "--no-display", "-q", "--pixels", "--hint-metrics=on", "--antialias=gray",
                        "--markup", "--margin=10", "--font=%s %gpx" % (family, pixels),
                        "--foreground=" + ("white" if colour == (1, 1, 1) else "black"),
                        "--background=" + ("white" if background == (1, 1, 1) else "black"),
                        "-t", '<span font_features="kern 0, liga 0">%s</span>' % escape(text), "-o", png],
                       check=True)
        surface = cairo.ImageSurface.create_from_png(png)
    data, stride = bytes(surface.get_data()), surface.get_stride()
    bg = WHITE if background == (1, 1, 1) else BLACK

    def pixel(x, y):
        i = y * stride + x * 4
        return int.from_bytes(data[i:i + 4], "little") | 0xFF000000

    return surface, ink_box(pixel, (0, 0, surface.get_width(), surface.get_height()), bg)


out = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
cr = cairo.Context(out)
cr.set_source_rgb(1, 1, 1)
cr.paint()
for line in open(cells_path, encoding="utf-8").read().splitlines():
    left, top, right, bottom, selected, text = line.split(" ", 5)
    box = (int(left), int(top), int(right), int(bottom))
    background = (0, 0, 0) if selected == "1" else (1, 1, 1)
    colour = (1, 1, 1) if selected == "1" else (0, 0, 0)
    cr.save()
    cr.rectangle(box[0], box[1], box[2] - box[0], box[3] - box[1])
    cr.clip()
    cr.set_source_rgb(*background)
    cr.paint()
    ours_ink = ink_box(our_pixel, box, BLACK if selected == "1" else WHITE)
    surface, theirs_ink = pango_text(text, colour, background)
    if ours_ink is not None and theirs_ink is not None:
        cr.set_source_surface(surface, ours_ink[0] - theirs_ink[0], ours_ink[1] - theirs_ink[1])
        cr.paint()
        print(ours_ink[0] - box[0], ours_ink[1] - box[1])
    cr.restore()
out.flush()
data, stride = bytes(out.get_data()), out.get_stride()
with open(out_path, "wb") as f:
    for row in range(height):
        f.write(data[row * stride:row * stride + 4 * width])

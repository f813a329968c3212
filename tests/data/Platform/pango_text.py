#!/usr/bin/python3
"""Text as Pango lays it out and draws it (fontconfig's fallback for characters the font lacks), with PangoCairo
at a pixel size: hinted metrics, greyscale antialiasing, no kerning or ligatures, as the program's font renderer
lays text out. Texts are given as the hexadecimal of their UTF-8.

usage: pango_text.py families FAMILY PIXEL_SIZE HEX...
         one line per text: the families of the fonts its runs are drawn with, in order, joined by "|", and
         its logical width in pixels
       pango_text.py draw FAMILY PIXEL_SIZE HEX OUT.ppm
         the text black on white, with a margin of 16 pixels around its logical extents, as a binary PPM"""
import sys

import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
import cairo
from gi.repository import Pango, PangoCairo

MARGIN = 16


def layout_on(cr, family, size, text):
    options = cairo.FontOptions()
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    options.set_hint_metrics(cairo.HINT_METRICS_ON)
    layout = PangoCairo.create_layout(cr)
    PangoCairo.context_set_font_options(layout.get_context(), options)
    description = Pango.FontDescription()
    description.set_family(family)
    description.set_absolute_size(size * Pango.SCALE)
    layout.set_font_description(description)
    attributes = Pango.AttrList()
    attributes.insert(Pango.attr_font_features_new("kern 0, liga 0"))
    layout.set_attributes(attributes)
    layout.set_text(text, -1)
    return layout


def families(family, size, texts):
    cr = cairo.Context(cairo.ImageSurface(cairo.FORMAT_RGB24, 8, 8))
    for text in texts:
        layout = layout_on(cr, family, size, text)
        runs = []
        iterator = layout.get_iter()
        while True:
            run = iterator.get_run()
            if run is not None:
                runs.append(run.item.analysis.font.describe().get_family())
            if not iterator.next_run():
                break
        _, logical = layout.get_pixel_extents()
        print("|".join(runs), logical.width)


def draw(family, size, text, out):
    probe = cairo.Context(cairo.ImageSurface(cairo.FORMAT_RGB24, 8, 8))
    _, logical = layout_on(probe, family, size, text).get_pixel_extents()
    width, height = logical.width + 2 * MARGIN, logical.height + 2 * MARGIN
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    cr = cairo.Context(surface)
    cr.set_source_rgb(1, 1, 1)
    cr.paint()
    cr.set_source_rgb(0, 0, 0)
    cr.move_to(MARGIN, MARGIN)
    PangoCairo.show_layout(cr, layout_on(cr, family, size, text))
    surface.flush()
    data = bytes(surface.get_data())
    stride = surface.get_stride()
    with open(out, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        for y in range(height):
            row = data[y * stride:y * stride + 4 * width]
            f.write(b"".join(bytes((row[4 * x + 2], row[4 * x + 1], row[4 * x])) for x in range(width)))


mode, family, size = sys.argv[1], sys.argv[2], float(sys.argv[3])
texts = [bytes.fromhex(h).decode("utf-8") for h in sys.argv[4:5 if mode == "draw" else None]]
if mode == "families":
    families(family, size, texts)
elif mode == "draw":
    draw(family, size, texts[0], sys.argv[5])
else:
    sys.exit("unknown mode " + mode)

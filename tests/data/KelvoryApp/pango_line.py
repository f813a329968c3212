#!/usr/bin/python3
"""Draws one line of text as Pango lays it out (fontconfig's fallback for characters the font lacks), black on
white, with PangoCairo at a pixel size: hinted metrics, greyscale antialiasing, no kerning or ligatures, as the
program's font renderer draws text. Writes a binary PGM (8-bit grey) with a margin of 16 pixels around the
line's logical extents.

usage: pango_line.py FAMILY PIXEL_SIZE HEX_OF_UTF8_TEXT OUT.pgm"""
import sys

import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
import cairo
from gi.repository import Pango, PangoCairo

family, size, text, out = sys.argv[1], float(sys.argv[2]), bytes.fromhex(sys.argv[3]).decode("utf-8"), sys.argv[4]
margin = 16


def layout_on(cr):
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


probe = cairo.Context(cairo.ImageSurface(cairo.FORMAT_RGB24, 8, 8))
_, logical = layout_on(probe).get_pixel_extents()
width, height = logical.width + 2 * margin, logical.height + 2 * margin
surface = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
cr = cairo.Context(surface)
cr.set_source_rgb(1, 1, 1)
cr.paint()
cr.set_source_rgb(0, 0, 0)
cr.move_to(margin, margin)
PangoCairo.show_layout(cr, layout_on(cr))
surface.flush()
data = bytes(surface.get_data())
stride = surface.get_stride()
with open(out, "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (width, height))
    for y in range(height):
        row = data[y * stride:y * stride + 4 * width]
        f.write(bytes(row[4 * x + 1] for x in range(width)))

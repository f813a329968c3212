#!/usr/bin/python3
"""What Pango (with fontconfig's fallback) makes of texts in a font: for each text, given as the hexadecimal of
its UTF-8, one line with the families of the fonts its runs are drawn with (in order, joined by "|") and its
logical width in pixels, laid out by PangoCairo with hinted metrics and without kerning or ligatures, as the
font renderer lays text out.

usage: pango_fallback.py FAMILY PIXEL_SIZE HEX..."""
import sys

import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
import cairo
from gi.repository import Pango, PangoCairo

family, size = sys.argv[1], float(sys.argv[2])
surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 8, 8)
cr = cairo.Context(surface)
options = cairo.FontOptions()
options.set_antialias(cairo.ANTIALIAS_GRAY)
options.set_hint_metrics(cairo.HINT_METRICS_ON)
for hex_text in sys.argv[3:]:
    text = bytes.fromhex(hex_text).decode("utf-8")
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
    families = []
    iterator = layout.get_iter()
    while True:
        run = iterator.get_run()
        if run is not None:
            families.append(run.item.analysis.font.describe().get_family())
        if not iterator.next_run():
            break
    _, logical = layout.get_pixel_extents()
    print("|".join(families), logical.width)

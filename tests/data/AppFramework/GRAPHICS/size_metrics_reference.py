# Prints the hinted pixel descent and ascent of a family for each point size 8..72 at 96 pixels per inch, as
# Cairo's FreeType back end reports them with hinted metrics: one "pt descent ascent" line per size.
# Usage: size_metrics_reference.py FAMILY
import sys

import cairo

surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 1, 1)
cr = cairo.Context(surface)
options = cairo.FontOptions()
options.set_hint_metrics(cairo.HINT_METRICS_ON)
cr.set_font_options(options)
cr.select_font_face(sys.argv[1], cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
for pt in range(8, 73):
    cr.set_font_size(pt * 96.0 / 72.0)
    ascent, descent = cr.font_extents()[0:2]
    print(pt, -int(round(descent)), int(round(ascent)))

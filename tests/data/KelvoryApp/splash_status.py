#!/usr/bin/python3
"""The splash screen's status line as pycairo draws it: a window of the given size, black, with the text's
lines in white, each centred across, the block centred in a band around two thirds down (the band is as high
as the lines at 18 pixels and 1.4 lines apart, with 8 pixels above and below); the face is the one
fontconfig gives for "sans-serif", shrunk (to no less than 9 pixels) until the longest line fits with 8 pixels
each side.

  splash_status.py <width> <height> <text> <out.png>

"\\n" in the text (a backslash and an n) separates lines.
"""
import math
import sys

import cairo

SIZE, SPACING, PADDING, SMALLEST = 18.0, 1.4, 8, 9.0


def nearest(value):
    """Halves away from zero (C's round), not to even."""
    return math.floor(value + 0.5) if value >= 0 else -math.floor(-value + 0.5)


def main():
    width, height, text, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    lines = text.replace("\\n", "\n").split("\n")
    band = max(len(lines), 1) * math.ceil(SIZE * SPACING) + 2 * PADDING
    top = min(max(height * 2 // 3 - band // 2, 0), max(height - band, 0))
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    cr = cairo.Context(surface)
    cr.set_source_rgb(0, 0, 0)
    cr.paint()
    cr.select_font_face("sans-serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    cr.set_font_size(SIZE)
    widest = max(cr.text_extents(line).x_advance for line in lines)
    size = SIZE
    room = width - 2.0 * PADDING
    if widest > room and widest > 0:
        size = max(SMALLEST, SIZE * room / widest)
    cr.set_font_size(size)
    step = size * SPACING
    # Baselines in the band's own rows, whole pixels.
    baseline = (band - step * len(lines)) / 2 + step * 0.5 + size * 0.35
    cr.set_source_rgb(1, 1, 1)
    for line in lines:
        advance = cr.text_extents(line).x_advance
        cr.move_to(nearest((width - advance) / 2), top + nearest(baseline))
        cr.show_text(line)
        baseline += step
    surface.write_to_png(out)


main()

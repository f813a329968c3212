# Draws a line of text with pycairo (Cairo's own text path, fontconfig's face for the family) for the font
# renderer's tests: black text on white, gray antialiasing, hinted metrics.
# Usage: text_reference.py FAMILY PIXEL_SIZE TEXT X BASELINE WIDTH HEIGHT OUT.raw
# OUT.raw receives the ARGB32 image rows (native byte order), stride = 4 * WIDTH. Prints the text's advance.
import sys

import cairo

family, size, text = sys.argv[1], float(sys.argv[2]), sys.argv[3]
x, baseline, width, height = float(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
cr = cairo.Context(surface)
cr.set_source_rgb(1, 1, 1)
cr.paint()
options = cairo.FontOptions()
options.set_antialias(cairo.ANTIALIAS_GRAY)
options.set_hint_metrics(cairo.HINT_METRICS_ON)
cr.set_font_options(options)
cr.select_font_face(family, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
cr.set_font_size(size)
cr.set_source_rgb(0, 0, 0)
cr.move_to(x, baseline)
cr.show_text(text)
surface.flush()
data = bytes(surface.get_data())
stride = surface.get_stride()
with open(sys.argv[8], "wb") as out:
    for row in range(height):
        out.write(data[row * stride:row * stride + 4 * width])
print(cr.text_extents(text).x_advance)

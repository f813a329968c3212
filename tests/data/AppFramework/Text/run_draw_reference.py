# Draws what a text run with an effect should look like, with pycairo alone: rectangles filled first, then
# stretches of the text with show_glyphs, each glyph at the pen position that HarfBuzz's advances give
# (`hb-shape --features=-kern,-liga`, fontconfig's face for "Arial", the same pixel size), gray antialiasing
# and hinted metrics.
# Usage: run_draw_reference.py LAYOUT.json OUT.png, where the layout holds: width, height, background (r, g, b),
# points, text, x (left of the text), baseline, fills [{from, to, top, bottom, rgb}] (the x extent covers the
# characters [from, to)) and spans [{from, to, rgb}].
import json
import subprocess
import sys

import cairo

layout = json.load(open(sys.argv[1]))
pixels = layout["points"] * 1.3333334
font = subprocess.run(["fc-match", "-f", "%{file}", "Arial"], check=True, capture_output=True, text=True).stdout
shaped = json.loads(subprocess.run(
    ["hb-shape", "--features=-kern,-liga", "--output-format=json", "--no-glyph-names", "--font-size=%.6f" % pixels,
     font, layout["text"]], check=True, capture_output=True, text=True).stdout)
pen = [layout["x"]]
for g in shaped:
    pen.append(pen[-1] + g["ax"])


def colour(cr, rgb):
    cr.set_source_rgb(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0)


surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, layout["width"], layout["height"])
cr = cairo.Context(surface)
colour(cr, layout["background"])
cr.paint()
for fill in layout["fills"]:
    colour(cr, fill["rgb"])
    cr.rectangle(pen[fill["from"]], fill["top"], pen[fill["to"]] - pen[fill["from"]], fill["bottom"] - fill["top"])
    cr.fill()
options = cairo.FontOptions()
options.set_antialias(cairo.ANTIALIAS_GRAY)
options.set_hint_metrics(cairo.HINT_METRICS_ON)
cr.set_font_options(options)
cr.select_font_face("Arial", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
cr.set_font_size(pixels)
for span in layout["spans"]:
    colour(cr, span["rgb"])
    glyphs = [cairo.Glyph(shaped[i]["g"], pen[i], layout["baseline"]) for i in range(span["from"], span["to"])]
    cr.show_glyphs(glyphs)
surface.write_to_png(sys.argv[2])

# The log-off scene's panel as Cairo draws it, for comparison with a screenshot: a 1024 x 768 desktop of one
# colour, and centred on the world origin's stage position a 460 x 220 rounded rectangle (corner radius 10)
# filled white with a 2-pixel black frame inside it. The message's box is painted in the desktop colour, as the test
# paints it on the screenshot: only the panel and the desktop are compared.
# usage: logoff_panel_reference.py OUT.png ORIGIN_X ORIGIN_Y R G B BOX_X0 BOX_Y0 BOX_X1 BOX_Y1
import math
import sys

import cairo

out = sys.argv[1]
ox, oy = float(sys.argv[2]), float(sys.argv[3])
desktop = [int(v) / 255.0 for v in sys.argv[4:7]]
bx0, by0, bx1, by1 = (int(v) for v in sys.argv[7:11])

surface = cairo.ImageSurface(cairo.FORMAT_RGB24, 1024, 768)
cr = cairo.Context(surface)
cr.set_source_rgb(*desktop)
cr.paint()

# The shape keeps its frame inside its rectangle: the path is drawn scaled about the centre by (size - pen) /
# size, so the 2-pixel pen's outer edge lies on the 460 x 220 outline.
left, top, right, bottom, radius = -230.0, -110.0, 230.0, 110.0, 10.0
cr.save()
cr.translate(ox, oy)
cr.scale((460 - 2) / 460, (220 - 2) / 220)
cr.new_path()
cr.arc(right - radius, top + radius, radius, -math.pi / 2, 0)
cr.arc(right - radius, bottom - radius, radius, 0, math.pi / 2)
cr.arc(left + radius, bottom - radius, radius, math.pi / 2, math.pi)
cr.arc(left + radius, top + radius, radius, math.pi, 3 * math.pi / 2)
cr.close_path()
cr.restore()
cr.set_source_rgb(1, 1, 1)
cr.fill_preserve()
cr.set_source_rgb(0, 0, 0)
cr.set_line_width(2)
cr.stroke()

cr.set_source_rgb(*desktop)
cr.rectangle(bx0, by0, bx1 - bx0, by1 - by0)
cr.fill()
surface.write_to_png(out)

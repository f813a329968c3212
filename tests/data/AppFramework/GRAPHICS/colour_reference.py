#!/usr/bin/python3
"""Hue, saturation and lightness of colours by Python's colorsys, and the colours that setting one of them
gives, for the colour tests. One line per case:
  get <r> <g> <b> <hue degrees> <saturation> <lightness>
  set <r> <g> <b> <which: h|s|l> <value> <r'> <g'> <b'>   (channels truncated toward zero, as the colour does)
"""
import colorsys
import random

def channels(h, l, s):
    r, g, b = colorsys.hls_to_rgb(h, l, s)
    return [min(255, max(0, int(v * 255))) for v in (r, g, b)]

random.seed(20261213)
colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 0, 1), (128, 128, 128), (0, 0, 0),
           (255, 255, 255), (12, 200, 99), (250, 128, 114)]
colours += [tuple(random.randrange(256) for _ in range(3)) for _ in range(300)]
for r, g, b in colours:
    h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
    print("get %d %d %d %.6f %.6f %.6f" % (r, g, b, h * 360, s, l))
    for which, value in (("h", random.randrange(360)), ("s", random.random()), ("l", random.random())):
        hh, ll, ss = h, l, s
        if which == "h":
            hh = value / 360
        elif which == "s":
            ss = value
        else:
            ll = value
        # The colour keeps whole-degree hues: its own hue is truncated before a saturation or lightness change.
        if which != "h":
            hh = int(h * 360) / 360
        print("set %d %d %d %s %.6f %d %d %d" % ((r, g, b, which, value) + tuple(channels(hh, ll, ss))))

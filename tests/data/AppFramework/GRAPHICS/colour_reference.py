#!/usr/bin/python3
"""Hue, saturation and lightness of colours by Python's colorsys, and the colours that setting one of them
gives, for the colour tests, over a grid of 16 levels per channel (0, 17, ..., 255). One line per case:
  get <r> <g> <b> <hue degrees> <saturation> <lightness>
  set <r> <g> <b> <which: h|s|l> <value> <r'> <g'> <b'> [<r''> <g''> <b''>]   (channels truncated toward zero,
      as the colour does; a second result where the colour's own whole-degree hue may be one lower)
"""
import colorsys

LEVELS = [17 * i for i in range(16)]


def channels(h, l, s):
    r, g, b = colorsys.hls_to_rgb(h, l, s)
    return [int(v * 255) for v in (r, g, b)]


n = 0
for r in LEVELS:
    for g in LEVELS:
        for b in LEVELS:
            h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
            print("get %d %d %d %.6f %.6f %.6f" % (r, g, b, h * 360, s, l))
            k = n % 16
            n += 1
            # The colour keeps its own hue truncated to whole degrees. Where the exact hue is a whole number,
            # single precision may land just below it: both candidates are given.
            degrees = h * 360
            nearest = round(degrees)
            if abs(degrees - nearest) < 1e-4:
                own_hues = [nearest % 360, (nearest - 1) % 360]
            else:
                own_hues = [int(degrees)]
            for which, value in (("h", 22.5 * k + 1), ("s", k / 15), ("l", (15 - k) / 15)):
                results = []
                for own in (own_hues if which != "h" else own_hues[:1]):
                    hh, ll, ss = own / 360, l, s
                    if which == "h":
                        hh = value / 360
                    elif which == "s":
                        ss = value
                    else:
                        ll = value
                    results.append(" ".join("%d" % v for v in channels(hh, ll, ss)))
                print("set %d %d %d %s %.6f %s" % (r, g, b, which, value, " ".join(results)))

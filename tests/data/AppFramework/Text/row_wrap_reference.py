# Where a single-row Reflow splits a row of ASCII words, from HarfBuzz's advances (split_reference.py gives
# the advances and the text run's split rule). The row gives runs away when its width exceeds the available
# width + 1; its one run then stands alone on the whole line, so a word wider than the line breaks inside.
# Prints one line per case, fields separated by tabs: id, points, available width, text, sum of advances,
# the number of characters left in the first row (the whole text when nothing moves).
import sys

from split_reference import advances, face, split

TEXTS = [
    "The quick brown fox jumps over the lazy dog",
    "Pack my box with five dozen liquor jugs",
    "Antidisestablishmentarianism is long",
]
WIDTHS = [40, 61, 97, 120, 150, 203, 260, 330]
POINTS = [9, 12]

font = face()
number = 0
for points in POINTS:
    for text in TEXTS:
        widths = advances(font, points * 1.3333334, text)
        assert len(widths) == len(text), text
        # The last two: the row exactly one pixel wider than the space (it stays), and half a pixel more.
        for avail in WIDTHS + [sum(widths) - 1, sum(widths) - 1.5]:
            total = sum(widths)
            kept = len(text) if not total > avail + 1 else split(widths, text, avail, avail)
            print("%d\t%d\t%g\t%s\t%g\t%d" % (number, points, avail, text, total, kept))
            number += 1
sys.stdout.flush()

# Where Pango breaks paragraphs of ASCII words into lines, for the text column's wrapping test: a Pango layout
# with word wrap, fontconfig's match for "Arial" at whole points (pixels = points * 4 / 3, as the font renderer
# scales them), kerning and ligatures off and glyph positions rounded to whole pixels (the font renderer's
# hinted advances are whole pixels too).
# Prints one line per case, fields separated by tabs: id, how the column reaches the width (fresh: laid out
# once; insert: laid out without the first word, which is then inserted; widen: laid out narrower first),
# points, width, the paragraph, and Pango's lines joined by "|" (each with its trailing spaces).
import sys

import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402

PARAGRAPHS = [
    "The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly",
    "Sphinx of black quartz judge my vow and pack my box with five dozen liquor jugs",
    "A well-known and state-of-the-art idea tested twice,then again;really or/and more",
]
WIDTHS = [70, 101, 128, 150, 187, 233]
POINTS = [9, 12]
MODES = ["fresh", "insert", "widen"]


def face_family():
    import subprocess
    return subprocess.run(["fc-match", "-f", "%{family[0]}", "Arial"], check=True, capture_output=True,
                          text=True).stdout


def lines(layout, text, points, width):
    desc = Pango.FontDescription.from_string(face_family())
    desc.set_absolute_size(points * 1.3333334 * Pango.SCALE)
    layout.set_font_description(desc)
    layout.set_text(text, -1)
    layout.set_width(width * Pango.SCALE)
    out = []
    for line in layout.get_lines_readonly():
        out.append(text[line.start_index:line.start_index + line.length])
    return out


def main():
    context = PangoCairo.FontMap.get_default().create_context()
    context.set_round_glyph_positions(True)
    layout = Pango.Layout.new(context)
    attrs = Pango.AttrList()
    attrs.insert(Pango.attr_font_features_new("kern 0, liga 0"))
    layout.set_attributes(attrs)
    layout.set_wrap(Pango.WrapMode.WORD)
    number = 0
    for mode in MODES:
        for text in PARAGRAPHS:
            assert text.isascii() and "|" not in text
            for points in POINTS:
                for width in WIDTHS:
                    got = lines(layout, text, points, width)
                    print("%d\t%s\t%d\t%d\t%s\t%s" % (number, mode, points, width, text, "|".join(got)))
                    number += 1
    sys.stdout.flush()


if __name__ == "__main__":
    main()

# Run widths and split points of text runs from HarfBuzz's advances, for the text run's tests.
# The face is fontconfig's match for "Arial"; sizes are whole points at 96 dpi (pixels = points * 4 / 3), as
# the font renderer scales them. Advances come from `hb-shape --features=-kern,-liga --output-format=json`.
# Prints one line per case, fields separated by tabs: id, points, available width, whole line width or -,
# text, sum of advances, split index.
# The split follows the rule of the run: walking the characters with a running sum, a character fits while
# the available width is strictly greater than the sum; a word break that fits sets the split after it; at
# the first character that does not fit, with no break found, the run breaks there only when it is alone on
# the line (no whole-line width, or one equal to the available width). 0: nothing split (everything fits, or
# the whole run moves on).
import json
import subprocess
import sys

BREAKS = set(" ,.?!~`@#$%^&*()+={}[]|\\:;\"<>/\t\u201c\u201d]^\u2014\u00a1\u00bf")

CASES = [
    # points, available, whole line (None: not given), text
    (9, 60, None, "The quick brown fox"),
    (9, 100, None, "The quick brown fox"),
    (9, 45, None, "jumps over, the lazy dog."),
    (9, 30, None, "Unbreakable"),
    (9, 30, 200, "Unbreakable"),
    (9, 30, 30, "Unbreakable"),
    (9, 500, None, "fits easily"),
    (11, 70, None, "Hello, World! Again"),
    (11, 55, None, "well-known words"),
    (11, 90, None, "a(b)c[d]e{f}g|h\\i"),
    (11, 40, 100, "Mmmmmmmmmm mm"),
    (11, 64, None, "iiiiiii iiiiiiii iii"),
    (15, 80, None, "Sphinx of black quartz"),
    (15, 120, None, "judge my vow: 42 times"),
    (15, 33, None, "WWWWWWWW"),
    (15, 150, 150, "email@example.com/path?q=1"),
    (15, 200, None, "one two three four five six"),
]


def advances(font, pixels, text):
    out = subprocess.run(["hb-shape", "--features=-kern,-liga", "--output-format=json", "--font-size=%.6f" % pixels,
                          font, text], check=True, capture_output=True, text=True).stdout
    return [g["ax"] for g in json.loads(out)]


def split(widths, text, avail, full):
    total = 0.0
    position = 0
    for i, w in enumerate(widths):
        total += w
        if not avail > total:
            if position == 0 and (full is None or full == avail):
                position = i
            return position
        if text[i] in BREAKS:
            position = i + 1
    return 0


def face():
    return subprocess.run(["fc-match", "-f", "%{file}", "Arial"], check=True, capture_output=True,
                          text=True).stdout


def main():
    font = face()
    for number, (points, avail, full, text) in enumerate(CASES):
        pixels = points * 1.3333334
        widths = advances(font, pixels, text)
        assert len(widths) == len(text), text
        print("%d\t%d\t%g\t%s\t%s\t%g\t%d" % (number, points, avail, "-" if full is None else "%g" % full,
                                         text, sum(widths), split(widths, text, avail, full)))
    sys.stdout.flush()


if __name__ == "__main__":
    main()

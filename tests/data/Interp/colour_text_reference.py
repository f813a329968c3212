# The colour text parse written out independently: leading spaces skipped, alpha 255; a number is optional
# white space, an optional sign and digits (0 without digits), kept modulo 2**32 and cut to its low eight
# bits; before green, blue and alpha: past the digits, on to the next end, space, comma or semicolon, then past
# every non-digit; alpha stays 255 when the text ends there. One text per argument; prints "r g b a" per text.
import sys

SEPARATORS = " ,;"


def number(text, i):
    while i < len(text) and text[i] in " \t\n\v\f\r":
        i += 1
    negative = i < len(text) and text[i] == "-"
    if i < len(text) and text[i] in "+-":
        i += 1
    value = 0
    while i < len(text) and text[i] in "0123456789":
        value = value * 10 + int(text[i])
        i += 1
    value %= 2**32
    if negative:
        value = (2**32 - value) % 2**32
    return value & 0xFF


def advance(text, i):
    while i < len(text) and text[i] in "0123456789":
        i += 1
    while i < len(text) and text[i] not in SEPARATORS:
        i += 1
    while i < len(text) and not text[i] in "0123456789":
        i += 1
    return i


def parse(text):
    i = 0
    while i < len(text) and text[i] == " ":
        i += 1
    r = number(text, i)
    i = advance(text, i)
    g = number(text, i)
    i = advance(text, i)
    b = number(text, i)
    i = advance(text, i)
    a = 255 if i >= len(text) else number(text, i)
    return r, g, b, a


for text in sys.argv[1:]:
    print(*parse(text))

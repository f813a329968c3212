#!/usr/bin/python3
"""Prints "code name" for every phoneme code the scripts' viseme names cover, one per line. Each code is built
from the Unicode character names (unicodedata.lookup): a single sound is its code point; a pair is
first * 65536 + second; "(0)" marks the form first * 65536 with no second sound."""
import unicodedata

SMALL = "LATIN SMALL LETTER "
CAP_I = "LATIN LETTER SMALL CAPITAL I"
UPSILON = SMALL + "UPSILON"
ALPHA = SMALL + "ALPHA"
OPEN_O = SMALL + "OPEN O"
ESH = SMALL + "ESH"
EZH = SMALL + "EZH"
ZERO = None

# name: list of forms; a form is one character name, or a pair (first, second) where second None is "(0)".
TABLE = {
    "x": ["LOW LINE"],
    "#": ["SPACE"],
    ".": ["HYPHEN-MINUS"],
    "a": [SMALL + "A"],
    "aa": [ALPHA],
    "aay": [(ALPHA, CAP_I)],
    "aaw": [(ALPHA, UPSILON)],
    "ae": [SMALL + "AE"],
    "ah": [SMALL + "TURNED V", (SMALL + "TURNED V", ZERO)],
    "ao": [OPEN_O],
    "aw": [(SMALL + "A", UPSILON)],
    "ax": [SMALL + "SCHWA"],
    "ay": [(SMALL + "A", CAP_I)],
    "b": [SMALL + "B"],
    "ch": [SMALL + "TESH DIGRAPH", (SMALL + "T", ESH)],
    "d": [SMALL + "D"],
    "dh": [SMALL + "ETH"],
    "eh": [SMALL + "OPEN E", (SMALL + "OPEN E", ZERO)],
    "er": [SMALL + "SCHWA WITH HOOK", SMALL + "REVERSED OPEN E WITH HOOK", (SMALL + "AE", ZERO)],
    "ey": [SMALL + "E", (SMALL + "E", ZERO), (SMALL + "E", CAP_I)],
    "f": [SMALL + "F"],
    "g": [SMALL + "G", SMALL + "SCRIPT G"],
    "hh": [SMALL + "H"],
    "ih": [SMALL + "I WITH STROKE", CAP_I],
    "iy": [SMALL + "I"],
    "jh": [SMALL + "DEZH DIGRAPH", (SMALL + "D", EZH)],
    "k": [SMALL + "K"],
    "l": [SMALL + "L", SMALL + "L WITH MIDDLE TILDE"],
    "m": [SMALL + "M"],
    "n": [SMALL + "N"],
    "nx": [SMALL + "ENG"],
    "ow": [SMALL + "O", (SMALL + "D", UPSILON), (SMALL + "O", UPSILON)],
    "oy": [(OPEN_O, SMALL + "I"), (OPEN_O, CAP_I)],
    "p": [SMALL + "P"],
    "r": [SMALL + "R", SMALL + "TURNED R", SMALL + "TURNED R WITH HOOK"],
    "s": [SMALL + "S"],
    "sh": [ESH],
    "t": [SMALL + "T", SMALL + "R WITH FISHHOOK"],
    "th": ["GREEK SMALL LETTER THETA"],
    "uh": [UPSILON],
    "uw": [SMALL + "U", (SMALL + "U", ZERO)],
    "v": [SMALL + "V"],
    "w": [SMALL + "W"],
    "y": [SMALL + "J"],
    "z": [SMALL + "Z"],
    "zh": [EZH],
}


def code(form):
    if isinstance(form, tuple):
        first, second = form
        return ord(unicodedata.lookup(first)) * 65536 + (ord(unicodedata.lookup(second)) if second else 0)
    return ord(unicodedata.lookup(form))


print(0, "x")
for name, forms in TABLE.items():
    for form in forms:
        print(code(form), name)
# Codes outside the table: a capital A, an unpaired second sound, a pair of the table's letters in reverse.
for other in (ord("A"), ord(unicodedata.lookup(CAP_I)) * 65536 + ord("e"), 0x7FFFFFFF):
    print(other, " ")

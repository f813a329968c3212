# The C library's number prefix rules, transcribed: strtoul with base 0 (an optional sign, "0x" for hexadecimal,
# a leading 0 for octal; the longest valid prefix; out of range gives ULONG_MAX; a minus sign negates modulo
# 2**64) narrowed to a signed 32-bit int, and strtod's decimal and hexadecimal-integer prefixes. Prints "text<TAB>int<TAB>double" per
# argument.
import re
import sys


def strtoul0(text):
    s = text.lstrip(" \t\n\v\f\r")
    negative = False
    if s[:1] in "+-" and s[:1] != "":
        negative = s[0] == "-"
        s = s[1:]
    if re.match(r"0[xX][0-9a-fA-F]", s):
        digits, base = re.match(r"[0-9a-fA-F]*", s[2:]).group(0), 16
    elif s.startswith("0"):
        digits, base = re.match(r"[0-7]*", s).group(0), 8
    else:
        digits, base = re.match(r"[0-9]*", s).group(0), 10
    if digits == "":
        return 0
    value = int(digits, base)
    if value > 2**64 - 1:
        return 2**64 - 1
    if negative:
        value = (-value) % 2**64
    return value


def int32(value):
    value &= 0xFFFFFFFF
    return value - 2**32 if value >= 2**31 else value


def strtod(text):
    h = re.match(r"[ \t\n\v\f\r]*([+-]?)0[xX]([0-9a-fA-F]+)", text)
    if h:
        return float(int(h.group(2), 16)) * (-1.0 if h.group(1) == "-" else 1.0)
    m = re.match(r"[ \t\n\v\f\r]*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)", text)
    return float(m.group(1)) if m else 0.0


for text in sys.argv[1:]:
    print("%s\t%d\t%r" % (text, int32(strtoul0(text)), strtod(text)))

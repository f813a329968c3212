#!/usr/bin/python3
"""Expected results of the criteria operators + - * / % & over pairs of values, computed independently of the
C++ code: 32-bit integers through ctypes.c_int32, 32-bit floats through struct, texts as the C library reads
them (strtoul with base 0, strtod).

Prints one line per value ("v <index> <tag> <text>") and then one per case:
"<left index> <right index> <operator> <tag> <result text>", tag i (32-bit integer, decimal), d (double, %.17g)
or s (text, the rest of the line)."""
import ctypes
import math
import re
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


# (tag, value): i int32, f float32, d double, s string, b boolean, n null
VALUES = [
    ('i', 0), ('i', 1), ('i', -1), ('i', 7), ('i', -7), ('i', 2147483647), ('i', -2147483648), ('i', 65536),
    ('i', 46341),
    ('f', f32(0.5)), ('f', f32(-2.75)), ('f', f32(16777216.0)), ('f', f32(0.1)), ('f', f32(0.0)),
    ('d', 0.1), ('d', -3.5), ('d', 1e10), ('d', 0.0), ('d', 3000000000.5),
    ('s', '12'), ('s', '-3'), ('s', 'abc'), ('s', '010'), ('s', '0x1F'), ('s', ''), ('s', ' 42'),
    ('b', True), ('b', False),
    ('n', None),
]

ULONG_MAX = 2**64 - 1


def strtoul(text):
    """glibc strtoul(text, 0, 0): blanks, a sign, the base from the prefix, the leading digits."""
    s = text.lstrip(' \t\n\v\f\r')
    negative = False
    if s[:1] in ('+', '-'):
        negative = s[0] == '-'
        s = s[1:]
    if s[:2].lower() == '0x' and len(s) > 2 and s[2] in '0123456789abcdefABCDEF':
        base, s = 16, s[2:]
    elif s[:1] == '0':
        base = 8
    else:
        base = 10
    digits = '0123456789abcdef'[:base]
    n = 0
    for ch in s:
        if ch.lower() not in digits:
            break
        n = n * base + int(ch, 16)
    if n > ULONG_MAX:
        return ULONG_MAX
    return (-n) % 2**64 if negative else n


def strtod(text):
    s = text.lstrip(' \t\n\v\f\r')
    m = re.match(r'[+-]?0[xX][0-9a-fA-F]+', s)
    if m:
        return float(int(m.group(0), 16))
    m = re.match(r'[+-]?(\d+\.?\d*([eE][+-]?\d+)?|\.\d+([eE][+-]?\d+)?)', s)
    return float(m.group(0)) if m else 0.0


def int32(x):
    return ctypes.c_int32(x & 0xFFFFFFFF).value


def trunc32(d):
    # The processor's "integer indefinite" for values out of range.
    if not (d > -2147483649.0 and d < 2147483648.0):
        return -2147483648
    return int(d)


def to_int32(tag, v):
    if tag == 'i':
        return v
    if tag in ('f', 'd'):
        return trunc32(v)
    if tag == 's':
        return int32(strtoul(v))
    if tag == 'b':
        return 1 if v else 0
    return 0


def to_double(tag, v):
    if tag in ('i', 'f', 'd'):
        return float(v)
    if tag == 's':
        return strtod(v)
    if tag == 'b':
        return 1.0 if v else 0.0
    return 0.0


def to_text(tag, v):
    if tag == 'i':
        return str(v)
    if tag in ('f', 'd'):
        return '%g' % v
    if tag == 's':
        return v
    if tag == 'b':
        return 'true' if v else 'false'
    return ''


def apply(op, a, b):
    (ta, va), (tb, vb) = a, b
    if op == '&':
        return 's', to_text(ta, va) + to_text(tb, vb)
    if op == '%':
        x, y = to_int32(ta, va), to_int32(tb, vb)
        if y == 0 or y == -1:
            return 'i', 0
        r = abs(x) % abs(y)
        return 'i', -r if x < 0 else r
    if ta in ('f', 'd') or tb in ('f', 'd'):
        x, y = to_double(ta, va), to_double(tb, vb)
        if op == '+':
            r = x + y
        elif op == '-':
            r = x - y
        elif op == '*':
            r = x * y
        else:
            r = 0.0 if y == 0.0 else x / y
        return 'd', r
    x, y = to_int32(ta, va), to_int32(tb, vb)
    if op == '+':
        return 'i', int32(x + y)
    if op == '-':
        return 'i', int32(x - y)
    if op == '*':
        return 'i', int32(x * y)
    if y == 0:
        return 'i', 0
    q = abs(x) // abs(y)
    return 'i', int32(q if (x < 0) == (y < 0) else -q)


def show(tag, v):
    if tag == 'd':
        return 'd %.17g' % v
    if tag == 'i':
        return 'i %d' % v
    return 's ' + v


for i, (tag, v) in enumerate(VALUES):
    if tag == 'f':
        text = '%.9g' % v
    elif tag == 'd':
        text = '%.17g' % v
    elif tag == 'b':
        text = 'true' if v else 'false'
    elif tag == 'n':
        text = ''
    else:
        text = str(v)
    print('v %d %s %s' % (i, tag, text))
for i, a in enumerate(VALUES):
    for j, b in enumerate(VALUES):
        for op in ('+', '-', '*', '/', '%', '&'):
            print('%d %d %s %s' % (i, j, op, show(*apply(op, a, b))))

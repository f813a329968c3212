#!/usr/bin/python3
"""Reference values for the kex.lang natives, written independently of the C++ code.

Reads one case a line from the file named by the first argument: an operation name and its operand(s),
separated by a tab. Prints one result a line: texts as they are, numbers as float.hex or decimal integers.
  d <int>            '%d'
  g <double hex>     '%g'
  gf <float hex>     '%g' of a single-precision value widened to double
  atoi/atoll <text>  the leading decimal integer (white space, optional sign; 0 when none); atoi keeps 32 bits
  atof/strtod <text> the leading decimal floating-point number (0 when none); atof narrows to float
  math <name> <hex> [<hex>]  Python's math
  gen <u> <v> <w> <steps> [srand seeds...]  the generator: each seed re-seeds in turn, then <steps> outputs
"""
import math
import re
import struct
import sys

M64 = (1 << 64) - 1
WS = '[ \\t\\n\\v\\f\\r]*'
INT_RE = re.compile(WS + '([+-]?[0-9]+)')
FLOAT_RE = re.compile(WS + '([+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?)')


def to_float32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def wrap(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


def leading_int(text, bits):
    m = INT_RE.match(text)
    if not m:
        return 0
    value = max(min(int(m.group(1)), (1 << 63) - 1), -(1 << 63))  # strtol's clamp on a 64-bit long
    return wrap(value, bits)


def leading_float(text):
    m = FLOAT_RE.match(text)
    return float(m.group(1)) if m else 0.0


class Generator:
    def __init__(self, u, v, w):
        self.u, self.v, self.w = u, v, w

    def step(self):
        self.u = (self.u * 0x27BB2EE687B0B0FD + 0x61C8864680B583BF) & M64
        v = self.v
        v ^= v >> 17
        v = (v ^ (v << 31)) & M64
        v ^= v >> 8
        self.v = v
        self.w = (0xFFFFDA61 * (self.w & 0xFFFFFFFF) + (self.w >> 32)) & M64
        x = (self.u ^ (self.u << 21)) & M64
        x ^= x >> 35
        x = (x ^ (x << 4)) & M64
        return ((x + self.v) & M64) ^ self.w

    def srand(self, seed):
        self.u = (seed & M64) ^ self.v
        self.step()
        self.v = self.u
        self.step()
        self.w = self.v
        self.step()


def main():
    out = []
    for line in open(sys.argv[1], encoding='latin-1').read().split('\n'):
        if not line:
            continue
        op, rest = line.split('\t', 1)
        # Texts may hold tabs of their own: they are the whole rest of the line.
        args = [rest] if op in ('atoi', 'atoll', 'atof', 'strtod') else rest.split('\t')
        if op == 'd':
            out.append('%d' % int(args[0]))
        elif op == 'g':
            out.append('%g' % float.fromhex(args[0]))
        elif op == 'gf':
            out.append('%g' % to_float32(float.fromhex(args[0])))
        elif op == 'atoi':
            out.append(str(leading_int(args[0], 32)))
        elif op == 'atoll':
            out.append(str(leading_int(args[0], 64)))
        elif op == 'atof':
            out.append(to_float32(leading_float(args[0])).hex())
        elif op == 'strtod':
            out.append(leading_float(args[0]).hex())
        elif op == 'math':
            name, values = args[0], [float.fromhex(a) for a in args[1:]]
            out.append(float(getattr(math, name)(*values)).hex())
        elif op == 'gen':
            u, v, w, steps = (int(a, 0) for a in args[:4])
            g = Generator(u, v, w)
            for seed in args[4:]:
                g.srand(int(seed))
            outputs = [g.step() for _ in range(steps)]
            out.append(' '.join('%d:%s' % (o, (o * 2.0 ** -64).hex()) for o in outputs))
        else:
            raise SystemExit('unknown case ' + op)
    print('\n'.join(out))


main()

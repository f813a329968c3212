#!/usr/bin/python3
"""Independent transcription of the easing table, evaluated on a grid of times.

Prints one line per case: equation, t, b, c, d, value (floats as float.hex) and 1 when the value comes from
a special-case branch (which must match exactly), else 0.
"""
import math

import numpy as np

SPECIAL = [False]


def special(value):
    SPECIAL[0] = True
    return value


def exp2(x):
    return float(np.exp2(np.float64(x)))


def bounce_out(t, b, c, d):
    u = t / d
    if u < 1 / 2.75:
        return c * 7.5625 * u * u + b
    if u < 2 / 2.75:
        return c * (7.5625 * (u - 1.5 / 2.75) ** 2 + 0.75) + b
    if u < 2.5 / 2.75:
        return c * (7.5625 * (u - 2.25 / 2.75) ** 2 + 0.9375) + b
    return c * (7.5625 * (u - 2.625 / 2.75) ** 2 + 0.984375) + b


def family(name):
    """Out, In and InOut of one family as functions of (t, b, c, d)."""
    if name == "quad":
        return (lambda t, b, c, d: -c * (t / d) * (t / d - 2) + b,
                lambda t, b, c, d: c * (t / d) ** 2 + b,
                lambda t, b, c, d: (c / 2 * (t / (d * 0.5)) ** 2 + b) if t / (d * 0.5) < 1
                else -c / 2 * ((t / (d * 0.5) - 1) * (t / (d * 0.5) - 3) - 1) + b)
    if name == "expo":
        def out(t, b, c, d):
            return special(b + c) if t == d else c * (1 - exp2(-10 * t / d)) + b

        def inn(t, b, c, d):
            return special(b) if t == 0 else c * exp2(10 * (t / d - 1)) + b

        def inout(t, b, c, d):
            if t == 0:
                return special(b)
            if t == d:
                return special(b + c)
            s = t / (d * 0.5)
            if s < 1:
                return c / 2 * exp2(10 * (s - 1)) + b
            return c / 2 * (2 - exp2(-10 * (s - 1))) + b
        return out, inn, inout
    if name in ("cubic", "quart", "quint"):
        n = {"cubic": 3, "quart": 4, "quint": 5}[name]
        sign = -1 if n == 4 else 1

        def out(t, b, c, d):
            return sign * c * ((t / d - 1) ** n + sign) + b

        def inn(t, b, c, d):
            return c * (t / d) ** n + b

        def inout(t, b, c, d):
            s = t / (d * 0.5)
            if s < 1:
                return c / 2 * s ** n + b
            return sign * c / 2 * ((s - 2) ** n + 2 * sign) + b
        return out, inn, inout
    if name == "circ":
        def root(x):
            return math.sqrt(x) if x >= 0 else math.nan

        def inout(t, b, c, d):
            s = t / (d * 0.5)
            if s < 1:
                return -c / 2 * (root(1 - s * s) - 1) + b
            return c / 2 * (root(1 - (s - 2) ** 2) + 1) + b
        return (lambda t, b, c, d: c * root(1 - (t / d - 1) ** 2) + b,
                lambda t, b, c, d: -c * (root(1 - (t / d) ** 2) - 1) + b,
                inout)
    if name == "sine":
        out = lambda t, b, c, d: c * math.sin(t / d * (math.pi / 2)) + b
        return (out, lambda t, b, c, d: -c * math.cos(t / d * (math.pi / 2)) + c + b, out)
    if name == "elastic":
        def out(t, b, c, d):
            u = t / d
            if u == 1:
                return special(b + c)
            p = 0.3 * d
            return c * exp2(-10 * u) * math.sin((u * d - p / 4) * (2 * math.pi) / p) + c + b

        def inn(t, b, c, d):
            u = t / d
            if u == 1:
                return special(b + c)
            p = 0.3 * d
            v = u - 1
            return -c * exp2(10 * v) * math.sin((v * d - p / 4) * (2 * math.pi) / p) + b

        def inout(t, b, c, d):
            s = t / (d * 0.5)
            if s == 2:
                return special(b + c)
            p = (0.3 * 1.5) * d
            v = s - 1
            wave = math.sin((v * d - p / 4) * (2 * math.pi) / p)
            if s < 1:
                return -0.5 * c * exp2(10 * v) * wave + b
            return 0.5 * c * exp2(-10 * v) * wave + c + b
        return out, inn, inout
    if name == "bounce":
        inn = lambda t, b, c, d: c - bounce_out(d - t, 0, c, d) + b

        def inout(t, b, c, d):
            if t < 0.5 * d:
                return inn(2 * t, 0, c, d) * 0.5 + b
            return bounce_out(2 * t - d, 0, c, d) * 0.5 + c * 0.5 + b
        return bounce_out, inn, inout
    if name == "back":
        k, k2 = 1.70158, 1.70158 * 1.525

        def inout(t, b, c, d):
            s = t / (d * 0.5)
            if s < 1:
                return c / 2 * (s * s * ((k2 + 1) * s - k2)) + b
            return c / 2 * ((s - 2) ** 2 * ((k2 + 1) * (s - 2) + k2) + 2) + b
        return (lambda t, b, c, d: c * ((t / d - 1) ** 2 * ((k + 1) * (t / d - 1) + k) + 1) + b,
                lambda t, b, c, d: c * (t / d) ** 2 * ((k + 1) * (t / d) - k) + b,
                inout)
    raise ValueError(name)


FAMILIES = ["quad", "expo", "cubic", "quart", "quint", "circ", "sine", "elastic", "bounce", "back"]


def evaluate(eq, t, b, c, d):
    if eq == 1:
        return c * t / d + b
    if not 2 <= eq <= 41:
        return special(0.0)
    out, inn, inout = family(FAMILIES[(eq - 2) // 4])
    variant = (eq - 2) % 4
    if variant == 0:
        return out(t, b, c, d)
    if variant == 1:
        return inn(t, b, c, d)
    if variant == 2:
        return inout(t, b, c, d)
    if t < 0.5 * d:
        return out(2 * t, b, c * 0.5, d)
    return inn(2 * t - d, b + c * 0.5, c * 0.5, d)


def main():
    runs = [(10.0, 20.0, 1.0), (0.0, 100.0, 3.0), (-5.0, -7.0, 0.5), (2.5, 0.0, 2.0), (100.0, -40.0, 0.75)]
    for eq in [-1, 0] + list(range(1, 43)):
        for b, c, d in runs:
            times = [0.0, d / 2, d, math.nextafter(d, 0.0), 0.3 * d, -0.25 * d, 1.25 * d]
            for bound in (1 / 2.75, 2 / 2.75, 2.5 / 2.75):
                times += [bound * d, math.nextafter(bound * d, 0.0)]
            for t in times:
                SPECIAL[0] = False
                value = float(evaluate(eq, t, b, c, d))
                print(eq, t.hex(), b.hex(), c.hex(), d.hex(), value.hex(), 1 if SPECIAL[0] else 0)


if __name__ == "__main__":
    main()

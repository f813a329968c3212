#!/usr/bin/python3
"""Expected mixer output for the mixer test: two channels mixed to stereo in 512-frame callbacks.

Usage: mixer_reference.py <mono f32 raw> <stereo f32 raw>

Evaluates, in single precision like the mixer, the mixing formulas: equal-power pan (angle (p + 1) * pi / 4,
gains cos and sin), a volume ramp from the old to the new gain, start + (end - start) * (k / (n - 1)),
a pan ramp with gains start + k * (end - start) / (n - 1), and the steady path (gain = pan gain x volume,
nothing added at volume 0). Channel A (mono) is slot 0, channel B (stereo) slot 1; the schedule is the test's:
A volume 0.8 pan 0, B volume 0.5 pan -0.5; before callback 2 A's volume becomes 0.2 and B's pan 0.7; before
callback 4 A's pan becomes -1 and B's volume 0. Prints every output sample, left and right interleaved.
"""
import sys

import numpy as np

f32 = np.float32
N = 512
PI = f32(3.14159265358979323846)


def angle(pan):
    return (f32(pan) + f32(1.0)) * PI * f32(0.25)


class Slot:
    def __init__(self, samples, channels, volume, pan):
        self.src = samples.reshape(-1, channels)
        self.pos = 0
        self.volume = self.target_volume = f32(volume)
        self.pan = self.target_pan = f32(pan)
        self.volume_changed = self.pan_changed = False

    def set_volume(self, value):
        if f32(value) != self.volume:
            self.target_volume = f32(value)
            self.volume_changed = True

    def set_pan(self, value):
        if f32(value) != self.pan:
            self.target_pan = f32(value)
            self.pan_changed = True


def mix(slot, out):
    pan = slot.target_pan if slot.pan_changed else slot.pan
    theta = angle(pan)
    left, right = np.cos(theta), np.sin(theta)
    gain = slot.target_volume if slot.volume_changed else slot.volume
    x = slot.src[slot.pos:slot.pos + N].astype(f32).copy()
    slot.pos += N
    if slot.volume_changed or slot.pan_changed:
        start = slot.volume
        if start == gain:
            x *= gain
        else:
            k = np.arange(N, dtype=f32)
            g = start + (gain - start) * (k / f32(N - 1))
            x *= g[:, None]
        slot.volume = slot.target_volume
        slot.volume_changed = False
        theta0 = angle(slot.pan)
        ls, rs = np.cos(theta0), np.sin(theta0)
        lstep = (left - ls) / f32(N - 1)
        rstep = (right - rs) / f32(N - 1)
        k = np.arange(N, dtype=f32)
        out[:, 0] += x[:, 0] * (ls + k * lstep)
        out[:, 1] += x[:, -1] * (rs + k * rstep)
        slot.pan = slot.target_pan
        slot.pan_changed = False
    elif slot.volume != 0:
        lg, rg = f32(left * gain), f32(right * gain)
        out[:, 0] += x[:, 0] * lg
        out[:, 1] += x[:, -1] * rg


def main():
    a = Slot(np.fromfile(sys.argv[1], dtype="<f4"), 1, 0.8, 0.0)
    b = Slot(np.fromfile(sys.argv[2], dtype="<f4"), 2, 0.5, -0.5)
    lines = []
    for block in range(1, 6):
        if block == 2:
            a.set_volume(0.2)
            b.set_pan(0.7)
        if block == 4:
            a.set_pan(-1.0)
            b.set_volume(0.0)
        out = np.zeros((N, 2), dtype=f32)
        mix(a, out)
        mix(b, out)
        lines.extend("%.9g" % v for v in out.reshape(-1))
    print("\n".join(lines))


if __name__ == "__main__":
    main()

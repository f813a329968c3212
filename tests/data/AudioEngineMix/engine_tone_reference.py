#!/usr/bin/python3
"""Expected device stream for the engine's disk-driver test: a mono tone played at volume 0.5, pan 0.

Usage: engine_tone_reference.py <mono f32 raw>

The mixer's equal-power pan puts a centred mono sound on both sides with gain cos(pi / 4), multiplied by the
channel's volume; evaluated in single precision. Prints every frame, left and right interleaved.
"""
import sys

import numpy as np

f32 = np.float32
samples = np.fromfile(sys.argv[1], dtype=f32)
theta = (f32(0.0) + f32(1.0)) * f32(3.14159265358979323846) * f32(0.25)
left = samples * (np.cos(theta) * f32(0.5))
right = samples * (np.sin(theta) * f32(0.5))
out = np.empty(samples.size * 2, dtype=f32)
out[0::2] = left
out[1::2] = right
sys.stdout.write("\n".join("%.9g" % v for v in out))
sys.stdout.write("\n")

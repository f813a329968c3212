#!/usr/bin/python3
# Linear-interpolation varispeed with numpy: reads a raw mono float32 file, puts two zero samples in front (the
# history a pitch stage starts with), and prints the interpolated value at positions 0, s, 2s, ... (summed
# step by step in double precision, as a running read position is), one per line.
import sys

import numpy as np

samples = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
step = float(np.float32(sys.argv[2]))
count = int(sys.argv[3])
sequence = np.concatenate([np.zeros(2), samples])
positions = []
position = 0.0
for _ in range(count):
    positions.append(position)
    position += step
values = np.interp(np.array(positions), np.arange(len(sequence), dtype=np.float64), sequence)
for v in values.astype(np.float32):
    print(repr(float(v)))

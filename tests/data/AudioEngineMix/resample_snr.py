#!/usr/bin/python3
# Signal-to-noise ratio of a resampled sine: reads raw mono float32 samples at the output rate and compares
# frames [first, last) with amplitude * sin(2 pi f (n - delay) / rate), printing the ratio in dB.
# Arguments: file rate frequency amplitude delay first last.
import sys

import numpy as np

samples = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
rate, frequency, amplitude, delay = (float(v) for v in sys.argv[2:6])
first, last = int(sys.argv[6]), int(sys.argv[7])
n = np.arange(first, last, dtype=np.float64)
expected = amplitude * np.sin(2.0 * np.pi * frequency * (n - delay) / rate)
error = samples[first:last] - expected
print(10.0 * np.log10(np.sum(expected ** 2) / np.sum(error ** 2)))

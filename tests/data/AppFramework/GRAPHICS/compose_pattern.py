# Writes a width x height test picture as raw 32-bit words in memory order B,G,R,A (opaque), made with NumPy:
# gradients and a checker pattern that make every row and column distinct, so a shifted, mirrored, scaled or
# colour-swapped presentation cannot match it.
# usage: compose_pattern.py WIDTH HEIGHT OUT
import sys

import numpy as np

w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
y, x = np.mgrid[0:h, 0:w].astype(np.uint32)
pixels = np.empty((h, w, 4), dtype=np.uint8)
pixels[..., 0] = (x * 7 + y * 3) & 0xFF               # blue
pixels[..., 1] = ((x >> 3) ^ (y >> 3)) * 37 & 0xFF    # green
pixels[..., 2] = (x // 5 + y * 11) & 0xFF              # red
pixels[..., 3] = 0xFF
pixels.tofile(out)

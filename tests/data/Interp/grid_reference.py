#!/usr/bin/python3
# What the data grid natives should give, from Python's own csv writer and '%f' formatting.
#   grid_reference.py block SEED ROWS COLUMNS
#       random plain cells (no tab, CR, LF or quote, no white space at either end); prints the cells, one per
#       line, then one line: the whole block as the csv module writes it (dialect excel-tab, lines ended by
#       "\r\n"), hex-encoded.
#   grid_reference.py float V...   V: float32 bit patterns in hex; prints '%f' of each, one per line.
import csv
import io
import random
import sys

import numpy as np

ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-_+=/()"


def plain_cell(rng):
    if rng.random() < 0.1:
        return ""
    words = ["".join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 6))) for _ in range(rng.randint(1, 3))]
    return " ".join(words)


def main():
    if sys.argv[1] == "block":
        rng = random.Random(int(sys.argv[2]))
        rows, columns = int(sys.argv[3]), int(sys.argv[4])
        cells = [[plain_cell(rng) for _ in range(columns)] for _ in range(rows)]
        # A row whose cells are all empty would be an empty line, which ends a paste.
        for row in cells:
            if all(c == "" for c in row):
                row[0] = "x"
        out = io.StringIO()
        writer = csv.writer(out, dialect="excel-tab", lineterminator="\r\n", quoting=csv.QUOTE_MINIMAL)
        writer.writerows(cells)
        for row in cells:
            for c in row:
                print(c)
        print(out.getvalue().encode("ascii").hex())
    else:
        for word in sys.argv[2:]:
            value = np.array([int(word, 16)], dtype=np.uint32).view(np.float32)[0]
            print("%f" % float(value))


main()

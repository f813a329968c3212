# Second-generation column records built with struct, one case a line: name, format version (hex), bytes
# (hex). A run with a line end stores a carriage return after its text. A column: the count of row records (compact unsigned, the row count plus one), a carrier row with no
# runs holding the column's default font and style ids, the rows, then the vertical alignment byte. Each row
# is the first-generation row (row_records.py) followed by its horizontal alignment byte; run types are 0
# text, 2 graphic, 4 tab (a tab run's text is its tab characters).
import contextlib
import io
import struct

with contextlib.redirect_stdout(io.StringIO()):
    from row_records import compact, row


def row2(version, font, style, runs, align, count=None):
    return row(version, font, style, runs, count) + struct.pack("<B", align)


def col2(version, rows, valign, font=0, style=0, count=None):
    n = len(rows) + 1 if count is None else count
    return compact(n) + row2(version, font, style, [], 0) + b"".join(rows) + struct.pack("<B", valign)


V = 0x90044
cases = [
    # A paragraph "ab" centred; then "cd", three tabs and "e" aligned right; the column aligned to the bottom.
    ("paragraphs", V, col2(V, [row2(V, 0, 0, [([1, 0, 0], 0, 0, "ab\r")], 1),
                               row2(V, 0, 0, [([0, 0, 0], 0, 0, "cd"), ([0, 0, 0], 0, 0, "\t\t\t", 4),
                                              ([0, 0, 0], 0, 0, "e")], 2)], 2)),
    # Defaults font 1 and style 1 and an empty row, which takes them; centred vertically.
    ("defaults", V, col2(V, [row2(V, 0, 0, [], 0)], 1, font=1, style=1)),
    # A run of type 3 in the second row.
    ("bad_type", V, col2(V, [row2(V, 0, 0, [([0, 0, 0], 0, 0, "ab")], 0),
                             row2(V, 0, 0, [([0, 0, 0], 0, 0, "cd", 3)], 0)], 0)),
    # A tab run in a file older than tab runs.
    ("early_tab", 0x90038, col2(0x90038, [row2(0x90038, 0, 0, [([0, 0, 0], 0, 0, "\t", 4)], 0)], 0)),
    # Untyped runs (every run text) with their tab byte.
    ("untyped", 0x80009, col2(0x80009, [row2(0x80009, 0, 0, [([0, 1, 0], 0, 0, "a\tb")], 0)], 0)),
    # A row of a very old file keeps its line breaks as characters.
    ("old_returns", 0x30001, col2(0x30001, [row2(0x30001, 0, 0, [([0, 0, 0], 0, 0, "ab\rcd")], 0)], 0)),
    # More rows than bytes.
    ("oversized_count", V, col2(V, [], 0, count=60000)),
    # A run count larger than the bytes left in its row.
    ("oversized_runs", V, col2(V, [row2(V, 0, 0, [([0, 0, 0], 0, 0, "ab")], 0, count=5000)], 0)),
]
for name, version, data in cases:
    print(name, format(version, "x"), data.hex())

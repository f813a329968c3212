# Text column records built with struct, one case a line: name, format version (hex), bytes (hex).
# A column: the count of row records (compact unsigned, the row count plus one), a carrier row with no runs
# holding the column's default font and style ids, then the rows (row_records.py gives the row form).
import contextlib
import io

with contextlib.redirect_stdout(io.StringIO()):
    from row_records import compact, row

V = 0x90014
cases = [
    # No rows: the count 1 and the carrier (default font 0, style 0).
    ("empty", V, compact(1) + row(V, 0, 0, [])),
    # Defaults Liberation Serif (font 1) and style 1; the text is a paragraph "ab" and a row "cd" in font 0
    # and style 0.
    ("other_defaults", V, compact(3) + row(V, 1, 1, []) + row(V, 0, 0, [([1, 0, 0], 0, 0, "ab\r")])
     + row(V, 0, 0, [([0, 0, 0], 0, 0, "cd")])),
    # One row that goes on after the run ending its paragraph ("ab" with its return, then "cd"): the row form
    # a column gives once its layout has split it, "ab" in its row and "cd" in the next.
    ("return_inside_row", V, compact(2) + row(V, 0, 0, [])
     + row(V, 0, 0, [([1, 0, 0], 0, 0, "ab\r"), ([0, 0, 0], 1, 1, "cd")])),
    ("return_inside_row_split", V, compact(3) + row(V, 0, 0, []) + row(V, 0, 0, [([1, 0, 0], 0, 0, "ab\r")])
     + row(V, 0, 0, [([0, 0, 0], 1, 1, "cd")])),
    # A run whose text holds a line feed before the carriage return that ends its paragraph: in a record of
    # this format the line feed is text.
    ("line_feed_in_run", V, compact(2) + row(V, 0, 0, []) + row(V, 0, 0, [([1, 0, 0], 0, 0, "a\nb\r")])),
    # A count larger than the bytes that follow.
    ("oversized_count", V, compact(60000) + row(V, 0, 0, [])),
]
for name, version, data in cases:
    print(name, format(version, "x"), data.hex())

# The multi-line edit's own record (after the edit-control base's), built with struct, one case a line: name,
# format version (hex), sizing option, bytes (hex). Fields: the content version (compact signed, from 0x90014
# on), flags (compact unsigned), maximum characters (compact signed), maximum lines (compact signed, from
# 0x90032 on), read-only (byte), an unused compact unsigned 1, the content (the first-generation column for
# content version 0, col_records.py; else the second-generation one, col2_records.py; then four compact
# unsigned size constraints from 0x90032 on when the sizing option is 1), auto-highlight scroll and transparent
# background (bytes), the background colour (compact unsigned of the packed value), two highlight colours up
# to 0x90005, ignore-highlight-background (byte); then by format version: ignore-highlight-text (after
# 0x80000), word clicks and caret acceptance (from 0x8000C), prefilter (from 0x90001), the edit description
# (compact length and UTF-16 units) and tab size (from 0x90023), the event filter (from 0x90037).
import contextlib
import io
import struct

with contextlib.redirect_stdout(io.StringIO()):
    from row_records import compact, row, text
    from col2_records import col2, row2


def signed(value):
    if -126 <= value <= 125:
        return struct.pack("<b", value)
    if -32766 <= value <= 32766:
        return struct.pack("<Bh", 0x7E, value)
    return struct.pack("<Bi", 0x7F, value)


def flag(value):
    return struct.pack("<?", value)


def column(version, content_version, s):
    # A text is one row of one run; a list gives the rows, each a list of runs (text, hard return).
    rows = s if isinstance(s, list) else [[(s, False)]]

    def runs(r):
        return [([1 if hard else 0, 0, 0], 0, 0, t + ("\r" if hard else "")) for t, hard in r]

    if content_version == 0:
        return compact(len(rows) + 1) + row(version, 0, 0, []) + b"".join(row(version, 0, 0, runs(r)) for r in rows)
    return col2(version, [row2(version, 0, 0, runs(r), 0) for r in rows], 0)


def record(v, cv, sizing, flags, maximum, lines, read_only, s, constraints, hl_scroll, transparent, bg,
           hl_colors, ignore_bg, ignore_text, track, accept, prefilter, description, tab, event_filter):
    out = signed(cv) if v >= 0x90014 else b""
    out += compact(flags) + signed(maximum)
    if v >= 0x90032:
        out += signed(lines)
    out += flag(read_only) + compact(1) + column(v, cv if v >= 0x90014 else 0, s)
    if v >= 0x90032 and sizing == 1:
        out += b"".join(compact(c) for c in constraints)
    out += flag(hl_scroll) + flag(transparent) + compact(bg)
    if v <= 0x90005:
        out += b"".join(compact(c) for c in hl_colors)
    out += flag(ignore_bg)
    if v <= 0x80000:
        return out
    out += flag(ignore_text)
    if v < 0x8000C:
        return out
    out += flag(track) + flag(accept)
    if v < 0x90001:
        return out
    out += flag(prefilter)
    if v < 0x90023:
        return out
    out += text(description) + compact(tab)
    if v < 0x90037:
        return out
    return out + flag(event_filter)


GREY = 0x00808080
HL = (0x00102030, 0x00405060)
cases = [
    # name, version, content version, sizing, flags, maximum, lines, read-only, text, constraints,
    # auto-highlight scroll, transparent, background, highlight colours, ignore bg, ignore text, word clicks,
    # caret, prefilter, description, tab size, event filter
    ("v80000", 0x80000, 0, 0, 1, 500, 0, True, "Hi", None, True, False, GREY, HL, True, None, None, None, None,
     None, None, None),
    ("v80005", 0x80005, 0, 0, 3, 600, 0, False, "Hello", None, False, True, GREY, HL, False, True, None, None,
     None, None, None, None),
    ("v8000c", 0x8000C, 0, 0, 1, 700, 0, False, "ab", None, False, False, GREY, HL, False, False, True, True,
     None, None, None, None),
    ("v90001", 0x90001, 0, 0, 1, 800, 0, False, "cd", None, False, False, GREY, HL, True, True, False, True,
     True, None, None, None),
    ("v9000b", 0x9000B, 0, 0, 1, 900, 0, True, "ef", None, False, False, 0x40112233, None, False, True, True,
     False, True, None, None, None),
    ("v90014", 0x90014, 1, 0, 2, 1000, 0, False, "gh", None, False, False, 0x80445566, None, False, True, False,
     False, False, None, None, None),
    ("v90023", 0x90023, 2, 0, 1, 1100, 0, False, "", None, False, False, 0xFF000000, None, False, True, False,
     True, False, "Type here", 8, None),
    ("v90027", 0x90027, 2, 0, 1, 1200, 0, False, "ij", None, False, False, 0xFF000000, None, False, True, False,
     True, False, "", 4, None),
    ("v90032", 0x90032, 2, 0, 1, 1300, 7, False, "kl", None, False, False, 0xFF000000, None, False, True, False,
     True, False, "", 5, None),
    ("v90032_sized", 0x90032, 2, 1, 1, 1300, 7, False, "mn", (50, 200, 3, 5), False, False, 0xFF000000, None,
     False, True, False, True, False, "", 5, None),
    ("v90037", 0x90037, 2, 0, 1, 1400, -1, False, "op", None, False, False, 0xFF000000, None, False, True, False,
     True, False, "", 5, True),
    ("bad_content_version", 0x90044, 7, 0, 1, 1400, 9, False, "qr", None, False, False, 0xFF000000, None, False,
     True, False, True, False, "", 5, False),
]
if __name__ == "__main__":
    for name, version, cv, sizing, *fields in cases:
        print(name, format(version, "x"), sizing, record(version, cv, sizing, *fields).hex())

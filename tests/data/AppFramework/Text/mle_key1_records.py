# Multi-line edits of the first key scheme, built with struct (mle_records.py gives the record's form), one
# case a line: name, format version (hex), bytes (hex) of the edit's own record. Editable, taking the caret,
# at most 100 characters, no prefilter.
# v0_rows (format 0x90013, before content versions, so version 0): rows "abc", "def" with hard returns and "ghi".
# v1_rows (format 0x90014, content version 1): the same text.
# v0_blank and v1_blank: "abc", an empty paragraph (a run holding only its hard return) and "def".
# v1_wrap (content version 1): one paragraph "abcdef ghijkl", wrapped by a narrow edit.
# v0_empty (version 0): no text.
import contextlib
import io
import sys

sys.dont_write_bytecode = True
with contextlib.redirect_stdout(io.StringIO()):
    from mle_records import record

GREY = 0x00808080


def edit(version, content_version, rows):
    return record(version, content_version, 0, 1, 100, 0, False, rows, None, False, False, GREY, None, False,
                  True, False, True, False, None, None, None)


cases = [
    ("v0_rows", 0x90013, edit(0x90013, 0, [[("abc", True)], [("def", True)], [("ghi", False)]])),
    ("v1_rows", 0x90014, edit(0x90014, 1, [[("abc", True)], [("def", True)], [("ghi", False)]])),
    ("v0_blank", 0x90013, edit(0x90013, 0, [[("abc", True)], [("", True)], [("def", False)]])),
    ("v1_blank", 0x90014, edit(0x90014, 1, [[("abc", True)], [("", True)], [("def", False)]])),
    ("v1_wrap", 0x90014, edit(0x90014, 1, [[("abcdef ghijkl", False)]])),
    ("v0_empty", 0x90013, edit(0x90013, 0, [])),
]
for name, version, data in cases:
    print(name, format(version, "x"), data.hex())

#!/usr/bin/env python3
"""Reads narrow texts from the file its argument names, one per line in hexadecimal ("-" for the empty text), and prints the characters the
program's narrow/wide conversion must give each, by Python's codecs: the text's characters when it is UTF-8
(strict; a character above U+FFFF also when written as its two three-byte surrogate halves, which the
"surrogatepass" handler reads and UTF-16 joins), else one character per byte as Windows-1252 reads it, the
five bytes that code page leaves undefined keeping their own code. One line per text: the codes in lower-case
hexadecimal, separated by blanks ("-" for none)."""
import codecs
import sys


def own_code(error):
    return chr(error.object[error.start]), error.start + 1


codecs.register_error("own_code", own_code)


def widen(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        pass
    try:
        halves = data.decode("utf-8", "surrogatepass")
        return halves.encode("utf-16-le", "surrogatepass").decode("utf-16-le")
    except UnicodeError:
        pass
    return data.decode("cp1252", "own_code")


for line in open(sys.argv[1], encoding="ascii"):
    line = line.strip()
    data = b"" if line == "-" else bytes.fromhex(line)
    text = widen(data)
    print(" ".join("%x" % ord(c) for c in text) if text else "-")

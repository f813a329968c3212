#!/usr/bin/python3
"""Extracts the phoneme table from a Markdown text: every table row of the form
| 0x<code> | <code points> | "<name>" | <mouth> |
becomes a line "<code in hex>\t<name>\t<mouth>" on standard output, in the text's order.

  phoneme_table.py <markdown file> > phonemes.tsv
"""
import re
import sys

ROW = re.compile(r'^\|\s*0x([0-9A-Fa-f]+)\s*\|[^|]*\|\s*"([^"]*)"\s*\|\s*(\d+)\s*\|\s*$')


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            match = ROW.match(line.rstrip("\n"))
            if match:
                print("%s\t%s\t%s" % (match.group(1).upper(), match.group(2), match.group(3)))


if __name__ == "__main__":
    main()

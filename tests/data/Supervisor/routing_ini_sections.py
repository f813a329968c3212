#!/usr/bin/python3
"""Prints every section, key and value of the INI files named on the command line as Python's configparser
reads them (no interpolation, keys keep their case, repeated sections and keys allowed), one
"file<TAB>section<TAB>key<TAB>value" line each, sorted."""
import configparser
import sys

lines = []
for path in sys.argv[1:]:
    parser = configparser.ConfigParser(interpolation=None, strict=False, delimiters=("=",),
                                       comment_prefixes=("#", ";"), default_section="\x00")
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    for section in parser.sections():
        for key, value in parser.items(section):
            lines.append("\t".join((path, section, key, value)))
for line in sorted(lines):
    print(line)

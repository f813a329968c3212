"""Writes an INI file with Python's configparser.

Usage: write_ini.py <path> <section> <key> <value> [<section> <key> <value> ...]
"""
import configparser
import sys

args = sys.argv[2:]
parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
for i in range(0, len(args), 3):
    section, key, value = args[i:i + 3]
    if not parser.has_section(section):
        parser.add_section(section)
    parser.set(section, key, value)
with open(sys.argv[1], "w") as out:
    parser.write(out)

#!/usr/bin/python3
"""Prints, in hexadecimal, urllib.parse.unquote_to_bytes of the text (ASCII) in the file named by the argument."""
import sys
import urllib.parse

with open(sys.argv[1], "rb") as f:
    print(urllib.parse.unquote_to_bytes(f.read()).hex())

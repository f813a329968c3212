#!/usr/bin/python3
"""Prints "<NAME> <number>" for each errno name given, with the numbers of this machine (Python's errno)."""
import errno
import sys

for name in sys.argv[1:]:
    print(name, getattr(errno, name))

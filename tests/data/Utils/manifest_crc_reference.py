#!/usr/bin/env python3
"""Writes a version 2 manifest of files with their checksums computed by zlib.

Usage: manifest_crc_reference.py manifest FOLDER NAME...   the manifest text
       manifest_crc_reference.py crc FOLDER NAME...        one line per file: NAME and zlib.crc32 in decimal

NAME is a path below FOLDER with "/" between folders. The manifest gives each checksum as the CRC-32's four
bytes in the order gzip stores them in its trailer (least significant first), written as one hexadecimal
number, and places each file in the data location with its folder as the relative path.
"""
import os
import sys
import zlib


def crc_of(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return zlib.crc32(f.read()) & 0xFFFFFFFF


def main():
    mode, folder, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    if mode == "crc":
        for name in names:
            print(name, crc_of(folder, name))
        return
    print("[Header]")
    print("format = 2")
    print("version = 7")
    for index, name in enumerate(names):
        stored = crc_of(folder, name).to_bytes(4, "little")
        relative, base = os.path.split(name)
        print()
        print("[file%d]" % index)
        print("name = " + base)
        print("relativePath = " + relative)
        print("location = DATA")
        print("version = 1")
        print("CRC = 0x" + stored.hex().upper())


if __name__ == "__main__":
    main()

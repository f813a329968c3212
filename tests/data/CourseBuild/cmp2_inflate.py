#!/usr/bin/python3
"""Inflates a CMP2 file with Python's own gzip module and checks its header: "CMP2", four bytes nobody reads,
four bytes equal to bytes 8 to 11 of the content, the content's length (big-endian), then one gzip member.
Writes the content to standard output; exits with status 1 when the header disagrees with the content.

  cmp2_inflate.py <file>
"""
import gzip
import struct
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:4] != b"CMP2":
        sys.exit("no CMP2 signature")
    (size,) = struct.unpack(">I", data[12:16])
    content = gzip.decompress(data[16:])
    if len(content) != size:
        sys.exit("the header states %d bytes, the member holds %d" % (size, len(content)))
    if data[8:12] != content[8:12]:
        sys.exit("header bytes 8 to 11 differ from the content's")
    sys.stdout.buffer.write(content)


if __name__ == "__main__":
    main()

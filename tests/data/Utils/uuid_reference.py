#!/usr/bin/env python3
"""Parses each argument with Python's uuid module and prints, one line per argument: the canonical text form,
the 16 bytes in hex, the version and whether the variant is RFC 4122. A text that does not parse fails."""
import sys
import uuid

for text in sys.argv[1:]:
    u = uuid.UUID(text)
    print(str(u), u.bytes.hex(), u.version, int(u.variant == uuid.RFC_4122))

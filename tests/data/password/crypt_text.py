#!/usr/bin/env python3
"""Reference for the password crypt text, written from the construction alone with Python's hashlib.

Input (file named on the command line): one case per line, "<clear text in hex>:<salt argument in hex>".
Output: the crypt text of each case, in hex, one per line. A salt argument starting with "$1$" gives the at
most 8 characters after the tag up to the next "$"; any other salt argument is used whole.
"""
import base64
import hashlib
import sys

TAG = b"$1$"
ORDER = [0, 6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 5, 11]


def crypt_text(clear: bytes, salt: bytes) -> bytes:
    if salt.startswith(TAG):
        rest = salt[len(TAG):]
        end = rest.find(b"$")
        salt = (rest if end < 0 else rest[:end])[:8]
    a = hashlib.md5(clear + salt)
    db = hashlib.md5(clear + salt + clear).digest()
    k = len(clear)
    while k > 0:
        a.update(db[:min(k, 16)])
        k -= 16
    j = len(clear)
    while j:
        a.update(b"\0" if j & 1 else clear)
        j >>= 1
    d = a.digest()
    encoded = base64.b64encode(bytes(d[i] for i in ORDER))
    return TAG + salt + b"$" + encoded[:22]


def main() -> None:
    with open(sys.argv[1], "r", encoding="ascii") as cases:
        for line in cases:
            line = line.strip()
            if not line:
                continue
            clear_hex, salt_hex = line.split(":")
            print(crypt_text(bytes.fromhex(clear_hex), bytes.fromhex(salt_hex)).hex())


if __name__ == "__main__":
    main()

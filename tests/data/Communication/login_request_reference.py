#!/usr/bin/env python3
"""The "Security" interface's "login" request as the login controller must send it, encoded with the
struct-based writer of tests/data/Net/request_reference.py (little-endian, reply flag 1).

Arguments: the listener host the client reports, the user name, the password and the domain. Prints the
message's bytes in hexadecimal.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Net"))
from request_reference import message  # noqa: E402

host, user, password, domain = (a.encode() for a in sys.argv[1:5])


def values(w):
    w.string(user)
    w.string(password)
    w.string(host)
    w.short(0)
    w.string(domain)


print(message("<", b"Security", b"login", 1, values).hex())

#!/usr/bin/python3
"""Writes the seeds of course_dispatch_fuzz: one request of each kind the program sends the course server, as
tests/data/Net/request_reference.py encodes the message form, after one byte that says whether it came
enciphered (1) or not (0).

usage: course_dispatch_seeds.py <seed folder>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Net"))
from request_reference import message  # noqa: E402

ADA = 1001
TOKEN = b"0" * 48


def token(w, user=ADA, text=TOKEN):
    w.long(user)
    w.string(text)


def endpoint(w, host=b"127.0.0.1", port=40100):
    w.string(host)
    w.short(port)


SEEDS = {
    "locate": (0, b"NameServer", b"LocateServer", lambda w: w.string(b"Security")),
    "serverlist": (0, b"NameServer", b"GetServerList", lambda w: (w.string(b"Supervisor"), w.vector([], None))),
    "login": (1, b"Security", b"login",
              lambda w: (w.string(b"ada"), w.string(b"apple-five"), endpoint(w), w.string(b"sample"))),
    "ssologin": (1, b"Security", b"ssoLogin", lambda w: (w.string(b"ada-sso-4c1e7b"), endpoint(w))),
    "auth": (1, b"Security", b"auth",
             lambda w: (w.string(b"ben"), w.string(b"blue-square"), w.string(b"sample"), w.string(b"shared"))),
    "logoff": (1, b"Security", b"logoff", lambda w: (token(w), w.long(ADA))),
    "permissions": (1, b"Security", b"permissions", lambda w: token(w)),
    "configitems": (0, b"Security", b"getConfigItems", lambda w: w.string(b"sample")),
    "domains": (0, b"Security", b"getDomains", lambda w: w.string(b"sam")),
    "recordlog": (1, b"Security", b"recordLog",
                  lambda w: (w.blob(b"\x1f\x8b\x08\x00" + b"\x00" * 16), w.string(b"log"), w.string(b"sample"))),
    "entrypoints": (0, b"Supervisor", b"getUserEntryPoints",
                    lambda w: (w.long(ADA), w.vector([], None), w.time(0), w.map([], None, None))),
    "agdefn": (0, b"Supervisor", b"getAGDefn", lambda w: (w.long(0x10000001), w.long(0), w.long(0))),
    "assetdesc": (0, b"Supervisor", b"getAssetDesc", lambda w: (w.string(b"Sample.Hello"), w.string(b"irt"))),
    "manifest": (0, b"Supervisor", b"getGlobalManifestChecksum", lambda w: w.string(b"1")),
    "rtversion": (0, b"Supervisor", b"getPubRTFormatVersion", lambda w: None),
    "status": (0, b"UserStatus", b"updateStatus",
               lambda w: (w.long(ADA), w.char(1), w.string(b"playing"), endpoint(w), endpoint(w), w.string(b""))),
    "locations": (0, b"UserStatus", b"getLocations", lambda w: w.vector([ADA, 1002], w.long)),
    "superlog": (1, b"SuperLog", b"sendLogEx",
                 lambda w: (w.long(3), token(w), w.time(1700000000), w.string(b"host"), w.string(b"127.0.0.1"),
                            w.blob(b"\x01\x00\x00\x00" * 8), w.string(b"session"))),
    "load": (1, b"CachedObjectProxy", b"load2", lambda w: (token(w), w.string(b"AGData"), w.long(ADA), w.long(0))),
    "merge": (1, b"CachedObjectProxy", b"merge2",
              lambda w: (token(w), w.string(b"AGData"), w.long(ADA), w.long(1),
                         w.map([(b"Profile", ("string", b"x"))], w.string, lambda v: w.variant(*v)),
                         w.vector([], None))),
    "mail": (0, b"Email", b"retrieveHeaders", lambda w: (w.long(ADA), w.long(0))),
    "proxy": (0, b"Proxy", b"makeProxy", lambda w: (w.long(ADA), endpoint(w))),
    "prepare": (0, b"Download", b"prepare",
                lambda w: (w.vector([], None), w.long(65536), w.string(b"course"), w.long(0), w.char(0),
                           w.long(0xFFFFFFFF))),
    "ecdh": (0, b"NetSecurity", b"negotiateECDH", lambda w: (w.char(3), w.long(1))),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, (secure, interface, command, write) in sorted(SEEDS.items()):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bytes([secure]) + message("<", interface, command, 1, write))


if __name__ == "__main__":
    main()

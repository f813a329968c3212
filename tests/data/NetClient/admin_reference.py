#!/usr/bin/env python3
"""Requests and replies of the "Security" interface, encoded with the struct-based writer of
tests/data/Net/request_reference.py (little-endian, as this machine sends).

Arguments: the listener host the client reports, the local host name, the local host address and the server
time (seconds since 1970) that the login replies carry. Prints one line per message: its name and its bytes
in hexadecimal. Requests carry the reply flag 1; replies 0.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Net"))
from request_reference import message  # noqa: E402

LISTENER_HOST = sys.argv[1].encode()
SERVER_TIME = int(sys.argv[4])

USER = b"ann"
PASSWORD = b"Pw-Secret-41"
DOMAIN = b"oak.school"
TOKEN = (1234, b"TOKEN-abc-987")


def token(w):
    w.long(TOKEN[0])
    w.string(TOKEN[1])


def endpoint(w, host, port):
    w.string(host)
    w.short(port)


def dictionary(w, pairs):
    w.map(pairs, w.string, lambda v: w.variant(*v))


REQUESTS = {
    "login": lambda w: (w.string(USER), w.string(PASSWORD), endpoint(w, LISTENER_HOST, 0), w.string(DOMAIN)),
    "ssoLogin": lambda w: (w.string(b"SSO-TOKEN-77"), endpoint(w, LISTENER_HOST, 0)),
    "auth": lambda w: (w.string(USER), w.string(PASSWORD), w.string(DOMAIN), w.string(b"shared-account")),
    "logoff": lambda w: (token(w), w.long(TOKEN[0])),
    "permissions": token,
    "getConfigItems": lambda w: w.string(DOMAIN),
    "getDomains": lambda w: (w.string(b"oak"), w.map([], w.string, w.string)),
    "setAvatarInfo": lambda w: (token(w), w.long(TOKEN[0]), w.vector([3, 1, 4, 1, 5], w.long)),
    "getBadges": lambda w: w.variant("string", b"week"),
}

CONFIG_TEMP = [(b"AppConfig", [(b"Theme", ("string", b"dark")), (b"Volume", ("int32", 7))])]
CONFIG_PERM = [(b"Network", [(b"NSHost", ("string", b"10.0.0.9"))])]


def login_ok(w):
    w.char(0)
    token(w)
    w.string(b"Ann Learner")
    w.vector([1, 2, 3, 4, 5, 6, 7, 8], w.long)
    w.long(17)
    w.string(b"10.9.8.7")
    w.time(SERVER_TIME)
    w.long(2025)


def config_found(w):
    w.char(1)
    w.map(CONFIG_TEMP, w.string, lambda d: dictionary(w, d))
    w.map(CONFIG_PERM, w.string, lambda d: dictionary(w, d))
    w.time(SERVER_TIME)


REPLIES = {
    "login_ok": ("login", login_ok),
    "auth_yes": ("auth", lambda w: (w.char(1), token(w))),
    "auth_no": ("auth", lambda w: w.char(0)),
    "logoff": ("logoff", lambda w: w.char(1)),
    "permissions": ("permissions", lambda w: w.vector([b"edit", b"admin", b"chat"], w.string)),
    "config_found": ("getConfigItems", config_found),
    "config_false": ("getConfigItems", lambda w: w.char(0)),
    "domains": ("getDomains", lambda w: (w.char(1), dictionary(w, [(b"oak.school", ("string", b"Oak School")),
                                                                    (b"elm.school", ("string", b"Elm"))]))),
    "avatar_yes": ("setAvatarInfo", lambda w: w.char(1)),
    "avatar_no": ("setAvatarInfo", lambda w: w.char(0)),
    "request_log_yes": ("requestLog", lambda w: w.char(1)),
    "record_log": ("recordLog", lambda w: w.long(4242)),
    "getBadges": ("getBadges", lambda w: w.variant("int32", 99)),
}
for result in range(1, 9):
    REPLIES["login_result_%d" % result] = ("login", lambda w, r=result: w.char(r))

for name, values in REQUESTS.items():
    print("request_" + name, message("<", b"Security", name.encode(), 1, values).hex())
for name, (command, values) in REPLIES.items():
    print("reply_" + name, message("<", b"Security", command.encode(), 0, values).hex())

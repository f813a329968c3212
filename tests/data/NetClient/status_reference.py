#!/usr/bin/env python3
"""Requests and replies of the "UserStatus", "SuperLog" and "Proxy" interfaces, encoded with the struct-based
writer of tests/data/Net/request_reference.py (little-endian, as this machine sends).

Arguments: this host's name, this host's address text, the server time (seconds since 1970) and the
listener endpoint ("host:port") the client reports. Prints one line per message: its name and its bytes in
hexadecimal. Requests carry the reply flag 1 (0 for the one-way ones); replies 0.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Net"))
from request_reference import message  # noqa: E402

LOCAL_HOST = sys.argv[1].encode()
LOCAL_IP = sys.argv[2].encode()
SERVER_TIME = int(sys.argv[3])
LISTENER_HOST, LISTENER_PORT = sys.argv[4].rsplit(":", 1)
TOKEN = (1234, b"TOKEN-log-31")


def endpoint(w, host, port):
    w.string(host)
    w.short(port)


def location(w, loc):
    listener, proxy, observed = loc
    endpoint(w, *listener)
    endpoint(w, *proxy)
    w.string(observed)


def user_state(w, state):
    ids, statuses = state
    w.vector(ids, w.long)
    w.vector(statuses, w.char)


MINE = ((b"10.1.1.5", 4100), (b"", 0), b"10.1.1.5")
OTHER = ((b"10.1.1.6", 4100), (b"192.0.2.1", 7000), b"10.1.1.6")


def record(w, entries):
    w.long(1700000000)
    w.string(b"Counting")
    w.string(b"Math")
    w.long(3)
    w.string(b"stars")

    def entry(e):
        if e is None:
            w.char(0)
            return
        w.char(1)
        w.string(e[0])
        w.char(e[1])
        w.long(e[2])
        w.variant(*e[3])

    w.vector(entries, entry)
    w.char(1)


def send_log(w):
    w.long(3)
    w.long(TOKEN[0])
    w.string(TOKEN[1])
    w.time(SERVER_TIME)
    w.string(LOCAL_HOST)
    w.string(LOCAL_IP)
    record(w, [(b"tap", 2, 5, ("int32", 42)), None, (b"done", 7, 60, ("string", b"ok"))])
    w.string(b"session-9")


REQUESTS = {
    "updateStatus": ("UserStatus", 0, lambda w: (w.long(5), location(w, MINE), w.string(b"in class"), w.char(1))),
    "queryActivityState": ("UserStatus", 1, lambda w: (w.long(5), location(w, MINE), w.map(
        [(b"Counting", ([1, 2], [1, 0]))], w.string, lambda s: user_state(w, s)))),
    "setLocation": ("UserStatus", 0, lambda w: (w.long(5), location(w, MINE))),
    "getLocations": ("UserStatus", 1, lambda w: (w.long(5), location(w, MINE), w.vector([6, 9], w.long))),
    "sendLogEx": ("SuperLog", 1, send_log),
    "makeProxy": ("Proxy", 1, lambda w: w.long(5)),
    "establishConnection": ("Proxy", 0, lambda w: (w.long(5), endpoint(w, b"192.0.2.1", 7000),
                                                  endpoint(w, LISTENER_HOST.encode(), int(LISTENER_PORT)))),
}

REPLIES = {
    "queryActivityState": ("UserStatus", lambda w: (w.char(0), w.map(
        [(b"Counting", ([9], [3])), (b"Reading", ([4, 5], [2, 1]))], w.string, lambda s: user_state(w, s)))),
    "getLocations_true": ("UserStatus", lambda w: (w.char(1), w.map([(6, OTHER)], w.long,
                                                                    lambda l: location(w, l)))),
    "flag_true": ("any", lambda w: w.char(1)),
    "flag_false": ("any", lambda w: w.char(0)),
    "makeProxy_true": ("Proxy", lambda w: (w.char(1), endpoint(w, b"192.0.2.1", 7000))),
}

for name, (interface, reply, values) in REQUESTS.items():
    print("request_" + name, message("<", interface.encode(), name.encode(), reply, values).hex())
for name, (interface, values) in REPLIES.items():
    command = name.split("_")[0]
    print("reply_" + name, message("<", interface.encode(), command.encode(), 0, values).hex())

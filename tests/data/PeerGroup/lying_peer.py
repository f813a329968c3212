#!/usr/bin/env python3
"""A group member that lies, written from the message description with Python's struct and hmac modules.

Connects from 127.0.0.2 to a group node on 127.0.0.1 and sends one group request, whose first value is the tag:
a blob of the send time, a nonce and a counter (8 bytes each, big-endian) and the first 16 bytes of
HMAC-SHA-256 over those 24 bytes, the interface and command names (each after its 4-byte big-endian length) and
the value bytes after the tag.

Usage: lying_peer.py <port> <key hex> <group> <case> [<argument>...]
Cases:
  join <my port>                canIJoinYou naming 127.0.0.2, correctly tagged
  join-untagged <my port>       the same without a tag
  join-wrong-key <my port>      tagged under another key
  join-replay <my port>         the same correctly tagged message sent twice (prints both answers)
  join-as-loopback <my port>    naming 127.0.0.1 while sending from 127.0.0.2
  sync-group <host> <port>      one-way syncGroup naming that server, correctly tagged
  abandon <host> <port>         one-way abandonGroup naming that server, correctly tagged
Prints one line per answer: "result <bool> <status>", "exception <code>" or "sent".
"""
import hashlib
import hmac
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Net"))
from request_reference import Writer  # noqa: E402

ORDER = "<"


def location(w, host, port):
    for h, p in ((host, port), (b"", 0)):
        w.string(h)
        w.short(p)
    w.string(host)


def member_id(host, port):
    last = socket.inet_aton(host.decode())
    return ((last[2] << 8 | last[3]) << 16) | port


def message(interface, command, reply, values, key, tagged=True):
    w = Writer(ORDER)
    values(w)
    body_values = bytes(w.out)
    if tagged:
        head = struct.pack(">QQQ", int(time.time()), int.from_bytes(os.urandom(8), "big"), 1)
        mac = hmac.new(key, digestmod=hashlib.sha256)
        mac.update(head)
        for name in (interface, command):
            mac.update(struct.pack(">I", len(name)) + name)
        mac.update(body_values)
        tag = head + mac.digest()[:16]
        tag_value = bytes([9]) + struct.pack(">I", len(tag)) + tag
    else:
        tag_value = b""
    body = interface + command + tag_value + body_values + b"\x0fEND"
    header = b"QX" + bytes([1, reply]) + struct.pack(ORDER + "III", 16 + len(body), len(interface), len(command))
    return header + body


def exchange(port, data, reply):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.2", 0))
    s.settimeout(30)
    s.connect(("127.0.0.1", port))
    s.sendall(data)
    if not reply:
        # Give the node the time to read the message before the connection closes.
        time.sleep(0.3)
        s.close()
        print("sent")
        return
    header = b""
    while len(header) < 16:
        chunk = s.recv(16 - len(header))
        if not chunk:
            print("closed")
            return
        header += chunk
    total, ilen, clen = struct.unpack(ORDER + "III", header[4:16])
    rest = b""
    while len(rest) < total - 16:
        chunk = s.recv(total - 16 - len(rest))
        if not chunk:
            break
        rest += chunk
    s.close()
    values = rest[ilen + clen:]
    if values[0] == 13:
        print("exception", struct.unpack(ORDER + "I", values[2:6])[0])
    elif values[0] == 4:
        print("result", values[1], values[3])
    else:
        print("unknown", values.hex())


def main():
    port = int(sys.argv[1])
    key = bytes.fromhex(sys.argv[2])
    group = sys.argv[3].encode()
    case = sys.argv[4]
    args = sys.argv[5:]
    if case.startswith("join"):
        me = int(args[0])
        host = b"127.0.0.1" if case == "join-as-loopback" else b"127.0.0.2"

        def values(w):
            w.long(member_id(host, me))
            location(w, host, me)

        use_key = bytes(b ^ 0xFF for b in key) if case == "join-wrong-key" else key
        data = message(group, b"canIJoinYou", 1, values, use_key, case != "join-untagged")
        exchange(port, data, True)
        if case == "join-replay":
            exchange(port, data, True)
    elif case == "sync-group":
        host, server_port = args[0].encode(), int(args[1])

        def values(w):
            w.long(member_id(host, server_port))
            location(w, host, server_port)
            location(w, b"", 0)
            w.out.append(11)
            w.pack("I", 1)
            w.long(member_id(host, server_port))
            location(w, host, server_port)

        exchange(port, message(group, b"syncGroup", 0, values, key), False)
    elif case == "abandon":
        host, server_port = args[0].encode(), int(args[1])
        exchange(port, message(group, b"abandonGroup", 0, lambda w: location(w, host, server_port), key), False)
    else:
        raise SystemExit("unknown case " + case)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A neighbour on the local network for group discovery, written from the message description with Python's
socket, struct and hmac modules.

Usage: discovery_peer.py <port> <key hex or -> <name-server host> <own address>

Listens on <port> (every address, broadcasts allowed) and prints one line per datagram from another address:
  RECV <command> len=<bytes> tag=<ok|none|bad> names=<a,b,...> domain=<text> host=<text>
The tag is the first value, a blob of 40 bytes: send time, nonce and counter (8 bytes each, big-endian), then
the first 16 bytes of HMAC-SHA-256 over those 24 bytes, the interface and command names (each after a 4-byte
big-endian length) and the value bytes after the tag.

Reads commands on standard input, one a line, and prints "SENT" after each broadcast:
  discover
  announce <case> <domain> <names, comma-separated>
    case: tagged, untagged, wrongkey (tagged under another key), otherhost (another name-server host),
          nohost (names and domain only), replay (the previous tagged announce again)
  respond <domain> <names>   from now on answer every "discover" with a tagged announce
  respond off                stop answering
  noop
"""
import hashlib
import hmac
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Net"))
from request_reference import Writer  # noqa: E402

ORDER = "<"
IFACE = b"LocalPeerDiscovery"
lock = threading.Lock()
responder = None
last_tagged = None


def tag_for(key, command, body_values):
    head = struct.pack(">QQQ", int(time.time()), int.from_bytes(os.urandom(8), "big"), 1)
    mac = hmac.new(key, digestmod=hashlib.sha256)
    mac.update(head)
    for name in (IFACE, command):
        mac.update(struct.pack(">I", len(name)) + name)
    mac.update(body_values)
    return head + mac.digest()[:16]


def message(command, values, key=None):
    w = Writer(ORDER)
    values(w)
    body_values = bytes(w.out)
    tag_value = b""
    if key is not None:
        tag = tag_for(key, command, body_values)
        tag_value = bytes([9]) + struct.pack(">I", len(tag)) + tag
    body = IFACE + command + tag_value + body_values + b"\x0fEND"
    header = b"QX" + bytes([1, 0]) + struct.pack(ORDER + "III", 16 + len(body), len(IFACE), len(command))
    return header + body


def announce_values(names, domain, host):
    def values(w):
        w.vector(names, lambda n: w.string(n))
        w.string(domain)
        if host is not None:
            w.string(host)
    return values


def read_string(data, at, order):
    if data[at] != 7:
        return None, at
    (n,) = struct.unpack(">I", data[at + 1:at + 5])
    return data[at + 5:at + 5 + n], at + 5 + n


def describe(data, key):
    order = "<" if data[2] == 1 else ">"
    total, ilen, clen = struct.unpack(order + "III", data[4:16])
    iface = data[16:16 + ilen]
    command = data[16 + ilen:16 + ilen + clen]
    at = 16 + ilen + clen
    tag = "none"
    if data[at] == 9:
        (n,) = struct.unpack(">I", data[at + 1:at + 5])
        blob = data[at + 5:at + 5 + n]
        at += 5 + n
        values = data[at:len(data) - 4]
        tag = "bad"
        if key is not None and n == 40:
            mac = hmac.new(key, digestmod=hashlib.sha256)
            mac.update(blob[:24])
            for name in (iface, command):
                mac.update(struct.pack(">I", len(name)) + name)
            mac.update(values)
            if hmac.compare_digest(mac.digest()[:16], blob[24:]):
                tag = "ok"
    names, domain, host = [], b"", b""
    if command == b"announce" and data[at] == 10:
        (count,) = struct.unpack(order + "I", data[at + 1:at + 5])
        at += 5
        for _ in range(count):
            name, at = read_string(data, at, order)
            names.append(name.decode())
        domain, at = read_string(data, at, order)
        host, at = read_string(data, at, order)
    ok_length = "yes" if total == len(data) else "no"
    return "RECV %s len=%d total=%s tag=%s names=%s domain=%s host=%s" % (
        command.decode(), len(data), ok_length, tag, ",".join(names), (domain or b"").decode(),
        (host or b"").decode())


def broadcast(sock, port, data):
    sock.sendto(data, ("255.255.255.255", port))


def receive(sock, port, key, ns_host, own):
    while True:
        data, source = sock.recvfrom(2048)
        if source[0] == own:
            continue
        line = describe(data, key)
        with lock:
            print(line, flush=True)
            answer = responder
        if answer is not None and line.startswith("RECV discover"):
            domain, names = answer
            broadcast(sock, port, message(b"announce", announce_values(names, domain, ns_host), key))


def main():
    global responder, last_tagged
    port = int(sys.argv[1])
    key = None if sys.argv[2] == "-" else bytes.fromhex(sys.argv[2])
    ns_host = sys.argv[3].encode()
    own = sys.argv[4]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.bind(("", port))
    threading.Thread(target=receive, args=(sock, port, key, ns_host, own), daemon=True).start()
    print("READY", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "noop":
            pass
        elif words[0] == "discover":
            broadcast(sock, port, message(b"discover", lambda w: None, key))
        elif words[0] == "respond":
            with lock:
                if words[1] == "off":
                    responder = None
                else:
                    responder = (words[1].encode(), [n.encode() for n in words[2].split(",")])
        elif words[0] == "announce":
            case, domain, names = words[1], words[2].encode(), [n.encode() for n in words[3].split(",")]
            host = {"otherhost": b"other-" + ns_host, "nohost": None}.get(case, ns_host)
            use_key = {"untagged": None, "wrongkey": b"\x77" * 32}.get(case, key)
            if case == "replay":
                data = last_tagged
            else:
                data = message(b"announce", announce_values(names, domain, host), use_key)
                if case == "tagged":
                    last_tagged = data
            broadcast(sock, port, data)
        with lock:
            print("SENT", flush=True)


if __name__ == "__main__":
    main()

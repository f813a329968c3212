#!/usr/bin/python3
"""A neighbour of a local peer group, written from the datagram description with Python's socket, struct and
hmac modules.

Usage: group_peer.py <port> <key hex> <name-server host> <own address> <group interface name>

Listens on <port> (every address, broadcasts allowed) and prints one line per group datagram from another
address:
  RECV <command> len=<bytes> total=<yes|no> tag=<ok|none|bad> host=<location host> id=<id> start=<start time>
The tag is the first value, a blob of 40 bytes: send time, nonce and counter (8 bytes each, big-endian), then
the first 16 bytes of HMAC-SHA-256 over those 24 bytes, the interface and command names (each after a 4-byte
big-endian length) and the value bytes after the tag.

Reads commands on standard input, one a line, and prints "SENT" after each broadcast:
  announce <case> <role> <start time>
    case: tagged (this node's own location), untagged, otherhost (another name-server host), elsewhere (a
          location naming another address than this node's), echo (the last announce received from the group,
          sent again from this node)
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
LISTEN_PORT = 7000
lock = threading.Lock()
last_announce = None
counter = 0


def tag_for(key, iface, command, body_values):
    global counter
    counter += 1
    head = struct.pack(">QQQ", int(time.time()), int.from_bytes(os.urandom(8), "big"), counter)
    mac = hmac.new(key, digestmod=hashlib.sha256)
    mac.update(head)
    for name in (iface, command):
        mac.update(struct.pack(">I", len(name)) + name)
    mac.update(body_values)
    return head + mac.digest()[:16]


def message(iface, command, values, key=None):
    w = Writer(ORDER)
    values(w)
    body_values = bytes(w.out)
    tag_value = b""
    if key is not None:
        tag = tag_for(key, iface, command, body_values)
        tag_value = bytes([9]) + struct.pack(">I", len(tag)) + tag
    body = iface + command + tag_value + body_values + b"\x0fEND"
    header = b"QX" + bytes([1, 0]) + struct.pack(ORDER + "III", 16 + len(body), len(iface), len(command))
    return header + body


def location(w, host, port):
    w.string(host)
    w.short(port)
    w.string(b"")
    w.short(0)
    w.string(host)


def node_id(host, port):
    parts = [int(p) for p in host.decode().split(".")]
    return ((parts[2] << 8 | parts[3]) << 16) | port


def read_string(data, at):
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
        tag = "bad"
        if n == 40:
            mac = hmac.new(key, digestmod=hashlib.sha256)
            mac.update(blob[:24])
            for name in (iface, command):
                mac.update(struct.pack(">I", len(name)) + name)
            mac.update(data[at:len(data) - 4])
            if hmac.compare_digest(mac.digest()[:16], blob[24:]):
                tag = "ok"
    host, ident, start = b"", 0, 0
    if command == b"announce":
        host, at = read_string(data, at)
        at += 3  # port
        _, at = read_string(data, at)
        at += 3
        _, at = read_string(data, at)
        at += 2  # role
        (ident,) = struct.unpack(order + "I", data[at + 1:at + 5])
        (start,) = struct.unpack(order + "I", data[at + 6:at + 10])
    elif command in (b"keepAlive", b"leaveGroup"):
        (ident,) = struct.unpack(order + "I", data[at + 1:at + 5])
        host, _ = read_string(data, at + 5)
    ok_length = "yes" if total == len(data) else "no"
    return "RECV %s len=%d total=%s tag=%s host=%s id=%d start=%d" % (
        command.decode(), len(data), ok_length, tag, (host or b"").decode(), ident, start)


def main():
    global last_announce
    port = int(sys.argv[1])
    key = bytes.fromhex(sys.argv[2])
    ns_host = sys.argv[3].encode()
    own = sys.argv[4].encode()
    iface = sys.argv[5].encode()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.bind(("", port))

    def receive():
        global last_announce
        while True:
            data, source = sock.recvfrom(2048)
            if source[0] == own.decode():
                continue
            line = describe(data, key)
            with lock:
                if line.startswith("RECV announce"):
                    last_announce = data
                print(line, flush=True)

    threading.Thread(target=receive, daemon=True).start()
    print("READY", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "announce":
            case, role, start = words[1], int(words[2]), int(words[3])
            if case == "echo":
                with lock:
                    data = last_announce
            else:
                where = b"10.61.0.9" if case == "elsewhere" else own
                host = b"other-" + ns_host if case == "otherhost" else ns_host

                def values(w):
                    location(w, where, LISTEN_PORT)
                    w.char(role)
                    w.long(node_id(where, LISTEN_PORT))
                    w.long(start)
                    w.string(host)
                data = message(iface, b"announce", values, None if case == "untagged" else key)
            if data is not None:
                sock.sendto(data, ("255.255.255.255", port))
        with lock:
            print("SENT", flush=True)


if __name__ == "__main__":
    main()

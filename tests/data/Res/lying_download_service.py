#!/usr/bin/python3
"""A download service that lies, written with Python's struct module from the message form alone.

Listens on 127.0.0.1 port 0, prints "PORT <n>", and answers every "prepare" on any connection with one reply
holding the pieces below and token 0; any other command gets an empty reply. The pieces:

  gap      3000 bytes, pieces at offsets 0 and 2000 of 1000 bytes each (a hole)
  big      1000 bytes, one piece of 1500 bytes at offset 0 (beyond the size)
  late     1000 bytes, one piece of 500 bytes at offset 500 (does not start at 0)
  other    a whole 10-byte file that was never asked for
  ..\\x    a whole 10-byte file whose name climbs out of the store, never asked for
  GOOD     a whole 6-byte file "honest", named in other letter case than asked

Ends when standard input closes or after 60 seconds.
"""
import select
import socket
import struct
import sys


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_message(conn):
    header = read_exactly(conn, 16)
    if header is None or header[:2] != b"QX":
        return None
    order = "<" if header[2] == 1 else ">"
    total, ilen, clen = struct.unpack(order + "III", header[4:16])
    rest = read_exactly(conn, total - 16)
    if rest is None:
        return None
    names = rest[: ilen + clen]
    return names[:ilen].decode(), names[ilen:].decode()


def reply(values):
    body = values + b"\x0fEND"
    return b"QX" + bytes([1, 0]) + struct.pack("<III", 16 + len(body), 0, 0) + body


def string_value(b, tag=7):
    return bytes([tag]) + struct.pack(">I", len(b)) + b


def file_info(name, revision, size, offset, data):
    # Inside a vector the 32-bit numbers lose their tag.
    return string_value(name) + struct.pack("<III", revision, size, offset) + string_value(data, 9)


def pieces():
    items = [
        file_info(b"gap", 1, 3000, 0, b"a" * 1000),
        file_info(b"gap", 1, 3000, 2000, b"b" * 1000),
        file_info(b"big", 1, 1000, 0, b"c" * 1500),
        file_info(b"late", 1, 1000, 500, b"d" * 500),
        file_info(b"other", 1, 10, 0, b"e" * 10),
        file_info(b"..\\x", 1, 10, 0, b"f" * 10),
        file_info(b"GOOD", 1, 6, 0, b"honest"),
    ]
    return b"\x0a" + struct.pack("<I", len(items)) + b"".join(items)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("PORT", listener.getsockname()[1], flush=True)
    connections = []
    for _ in range(6000):
        readable, _, _ = select.select([listener, sys.stdin] + connections, [], [], 0.01)
        if sys.stdin in readable and not sys.stdin.readline():
            break
        if listener in readable:
            conn, _ = listener.accept()
            connections.append(conn)
        for conn in [c for c in connections if c in readable]:
            try:
                message = read_message(conn)
            except (OSError, struct.error):
                message = None
            if message is None:
                connections.remove(conn)
                conn.close()
                continue
            _, command = message
            if command == "prepare":
                conn.sendall(reply(pieces() + b"\x02" + struct.pack("<I", 0)))
            else:
                conn.sendall(reply(b""))


if __name__ == "__main__":
    main()

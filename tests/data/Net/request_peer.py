#!/usr/bin/python3
"""A scripted server of the request protocol for the invocation tests, written with Python's struct module.

Listens on 127.0.0.1 port 0, prints "PORT <n>", accepts one connection and plays one script on every message
it receives (a 16-byte header: "QX", the sender's order, the reply flag, the total length and the two name
lengths in the sender's order; then the rest):

  oneway          print "MESSAGE <byte 3> <interface> <command>" and answer nothing
  reply           answer every message with the int 42 and the string "ok"
  exception C T   answer with the exception form: tag 13, the int C, the string T
  silent          answer nothing, keep the connection open
  cut             answer with a header announcing 100 bytes, send 20 of them and close
  foreign         answer with "HTTP/1.1 400 Bad Request" and close
  huge            answer with a header announcing 32 MiB, send 1000 bytes, then keep the connection open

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
    if header is None:
        return None
    order = "<" if header[2] == 1 else ">"
    total, ilen, clen = struct.unpack(order + "III", header[4:16])
    rest = read_exactly(conn, total - 16)
    names = rest[: ilen + clen]
    return header[3], names[:ilen].decode(), names[ilen:].decode()


def reply(values):
    body = values + b"\x0fEND"
    return b"QX" + bytes([1, 0]) + struct.pack("<III", 16 + len(body), 0, 0) + body


def int_value(v):
    return b"\x02" + struct.pack("<i", v)


def string_value(s):
    b = s.encode()
    return b"\x07" + struct.pack(">I", len(b)) + b


def main():
    script = sys.argv[1]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(60)
    print("PORT", listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    conn.settimeout(60)
    while True:
        try:
            message = read_message(conn)
        except (OSError, struct.error):
            message = None
        if message is None:
            break
        flag, interface, command = message
        print("MESSAGE", flag, interface, command, flush=True)
        if script == "reply":
            conn.sendall(reply(int_value(42) + string_value("ok")))
            continue
        if script == "exception":
            conn.sendall(reply(b"\x0d" + int_value(int(sys.argv[2])) + string_value(sys.argv[3])))
        elif script == "cut":
            conn.sendall((b"QX" + bytes([1, 0]) + struct.pack("<III", 100, 0, 0) + b"\x02" * 4)[:20])
            conn.close()
        elif script == "foreign":
            conn.sendall(b"HTTP/1.1 400 Bad Request\r\n\r\n")
            conn.close()
        elif script == "huge":
            conn.sendall(b"QX" + bytes([1, 0]) + struct.pack("<III", 32 << 20, 0, 0) + b"\x00" * 1000)
        break
    print("DONE", flush=True)
    select.select([sys.stdin], [], [], 60)


if __name__ == "__main__":
    main()

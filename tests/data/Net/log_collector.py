#!/usr/bin/python3
"""A collector of log lines sent as requests, read with Python's struct module.

  log_collector.py COUNT [HOST [SECONDS]]

Listens on HOST (127.0.0.1 unless given; any free port, printed as "PORT <n>"), accepts connections and reads messages of the
request protocol: "QX", the sender's order (0 big-endian, 1 little-endian), the reply flag, the total length
and the two name lengths in that order, the names, then tagged values up to the end mark (tag 15, "END").
For each message it prints "MSG <interface> <command> <reply> <host> <port> <line>" where the values are a
string (tag 7, big-endian length), an unsigned short (tag 3) and a string. Stops after COUNT messages or
SECONDS (20 unless given), then prints "DONE".
"""
import select
import socket
import struct
import sys
import time


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def parse(message):
    little = message[2] == 1
    o = "<" if little else ">"
    reply = message[3]
    _total, ilen, clen = struct.unpack(o + "III", message[4:16])
    at = 16
    iface = message[at : at + ilen].decode()
    at += ilen
    command = message[at : at + clen].decode()
    at += clen
    values = []
    while at < len(message):
        tag = message[at]
        at += 1
        if tag == 15:
            break
        if tag == 7:
            (length,) = struct.unpack(">I", message[at : at + 4])
            values.append(message[at + 4 : at + 4 + length].decode(errors="replace"))
            at += 4 + length
        elif tag == 3:
            (value,) = struct.unpack(o + "H", message[at : at + 2])
            values.append(str(value))
            at += 2
        else:
            values.append("TAG%d" % tag)
            break
    return iface, command, reply, values


def main():
    count = int(sys.argv[1])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    host = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20
    server.bind((host, 0))
    server.listen(8)
    print("PORT", server.getsockname()[1], flush=True)
    end = time.time() + seconds
    conns = [server]
    seen = 0
    while seen < count and time.time() < end:
        ready, _, _ = select.select(conns, [], [], 0.2)
        for s in ready:
            if s is server:
                conn, _ = server.accept()
                conns.append(conn)
                continue
            header = read_exact(s, 16)
            if header is None:
                conns.remove(s)
                s.close()
                continue
            o = "<" if header[2] == 1 else ">"
            (total,) = struct.unpack(o + "I", header[4:8])
            rest = read_exact(s, total - 16)
            if rest is None:
                conns.remove(s)
                s.close()
                continue
            iface, command, reply, values = parse(header + rest)
            print("MSG", iface, command, reply, " ".join(values).replace("\n", "\\n"), flush=True)
            seen += 1
    print("DONE", flush=True)


if __name__ == "__main__":
    main()

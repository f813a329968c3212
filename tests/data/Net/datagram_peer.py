#!/usr/bin/python3
"""Sends one message of the request protocol as a single UDP datagram, written with Python's struct module.

  datagram_peer.py HOST PORT ORDER REPLY

The datagram: "QX", the sender's order (0 big-endian, 1 little-endian), the reply flag, the total length and the
two name lengths in that order, the names "Peer" and "hello", then the int 7 (tag 2), the string "hi" (tag 7,
its length big-endian) and the end mark (tag 15, "END"). HOST "broadcast" sends to 255.255.255.255 with
SO_BROADCAST on. With REPLY 1 it waits up to 20 seconds for the answer and prints "REPLY <string>" for its first
value, a string; then "DONE".
"""
import socket
import struct
import sys


def message(little, reply):
    order = "<" if little else ">"
    names = b"Peer" + b"hello"
    values = b"\x02" + struct.pack(order + "i", 7) + b"\x07" + struct.pack(">I", 2) + b"hi" + b"\x0fEND"
    total = 16 + len(names) + len(values)
    return b"QX" + bytes([1 if little else 0, 1 if reply else 0]) + struct.pack(order + "III", total, 4, 5) + names + values


def main():
    host, port, order, reply = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "1"
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if host == "broadcast":
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        host = "255.255.255.255"
    s.sendto(message(order == "little", reply), (host, port))
    if reply:
        s.settimeout(20)
        data, _ = s.recvfrom(1024)
        little = data[2] == 1
        o = "<" if little else ">"
        _total, ilen, clen = struct.unpack(o + "III", data[4:16])
        at = 16 + ilen + clen
        if data[at] != 7:
            print("REPLY tag", data[at], flush=True)
        else:
            (length,) = struct.unpack(">I", data[at + 1 : at + 5])
            print("REPLY", data[at + 5 : at + 5 + length].decode(), flush=True)
    print("DONE", flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A peer that damages what another installation sends, for the peer tests.

Run in the namespace of the installation it deceives, where the other installation's address is also a local
address (so that the installation's connections to it arrive here) and sockets marked <mark> are routed to
the real one. Usage: lan_flipping_relay.py <address> <mark> <port>... It listens on <address> at each port
and joins every connection it accepts to the same port of <address> through a marked socket. What the
installation sends passes unchanged. What the other one sends is read message by message (the 16-byte
header "QX" or "QZ", byte order, reply flag, total length, two name lengths): in each message of more than
32 KiB one byte in the middle is inverted, all else passes unchanged. Prints "READY" once listening and a
line "FLIPPED <port>" for each damaged message; ends when standard input closes.
"""
import socket
import struct
import sys
import threading

LARGE = 32 * 1024
lock = threading.Lock()


def say(text):
    with lock:
        print(text, flush=True)


def close(*sockets):
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def forward(source, destination):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            destination.sendall(data)
    except OSError:
        pass
    close(source, destination)


def read_exactly(source, count):
    data = b""
    while len(data) < count:
        more = source.recv(min(65536, count - len(data)))
        if not more:
            raise EOFError
        data += more
    return data


def damage(source, destination, port):
    try:
        while True:
            header = read_exactly(source, 16)
            if header[:2] not in (b"QX", b"QZ"):
                destination.sendall(header)
                forward(source, destination)
                return
            order = "<" if header[2] == 1 else ">"
            (total,) = struct.unpack(order + "I", header[4:8])
            body = bytearray(read_exactly(source, max(total - 16, 0)))
            if total > LARGE:
                body[len(body) // 2] ^= 0xFF
                say("FLIPPED %d" % port)
            destination.sendall(header + bytes(body))
    except (OSError, EOFError):
        pass
    close(source, destination)


def serve(listener, address, mark, port):
    while True:
        client, _ = listener.accept()
        upstream = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        upstream.setsockopt(socket.SOL_SOCKET, socket.SO_MARK, mark)
        try:
            upstream.connect((address, port))
        except OSError:
            client.close()
            continue
        threading.Thread(target=forward, args=(client, upstream), daemon=True).start()
        threading.Thread(target=damage, args=(upstream, client, port), daemon=True).start()


def main():
    address = sys.argv[1]
    mark = int(sys.argv[2])
    for port in (int(p) for p in sys.argv[3:]):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((address, port))
        listener.listen(16)
        threading.Thread(target=serve, args=(listener, address, mark, port), daemon=True).start()
    say("READY")
    sys.stdin.read()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A relay that damages what a service sends: listens on 127.0.0.1 port 0, prints "PORT <n>", and joins each
connection it accepts to the service at 127.0.0.1:<port> (the first argument). What the client sends passes
unchanged; in what the service sends, the byte at <offset> (the second argument) of each connection's stream
is inverted, the rest passes unchanged. Ends when standard input closes.
"""
import socket
import sys
import threading


def pump(source, destination, flip_at):
    seen = 0
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if flip_at is not None and seen <= flip_at < seen + len(data):
                at = flip_at - seen
                data = data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]
            seen += len(data)
            destination.sendall(data)
    except OSError:
        pass
    for s in (source, destination):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(listener, target, flip_at):
    while True:
        client, _ = listener.accept()
        service = socket.create_connection(("127.0.0.1", target))
        threading.Thread(target=pump, args=(client, service, None), daemon=True).start()
        threading.Thread(target=pump, args=(service, client, flip_at), daemon=True).start()


def main():
    target = int(sys.argv[1])
    flip_at = int(sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    threading.Thread(target=serve, args=(listener, target, flip_at), daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()

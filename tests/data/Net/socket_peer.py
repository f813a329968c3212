#!/usr/bin/python3
"""A TCP peer for the connection tests, written with Python's socket module.

Listens on 127.0.0.1 port 0, prints "PORT <n>" and then plays one script:

  close N            accept one connection, send N bytes ("x"), close it cleanly
  reset N            accept one connection, send N bytes, then reset it (SO_LINGER 0)
  hold N             accept one connection, send N bytes, then keep it open
  greet              accept one connection, send "hello" at once, then keep it open
  reconnect N        reset the first connection at once; on the second, read N bytes and print
                     "GOT <hex>"
  refuse-after-first reset the first connection at once and stop listening

Every script ends when standard input closes (the test finishes) or after 60 seconds, so that no peer
outlives its test.
"""
import select
import socket
import struct
import sys


def reset(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def wait_for_end():
    select.select([sys.stdin], [], [], 60)


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def main():
    script = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.settimeout(60)
    print("PORT", listener.getsockname()[1], flush=True)

    conn, _ = listener.accept()
    if script == "close":
        conn.sendall(b"x" * count)
        conn.close()
    elif script == "reset":
        conn.sendall(b"x" * count)
        reset(conn)
    elif script == "hold":
        conn.sendall(b"x" * count)
    elif script == "greet":
        conn.sendall(b"hello")
    elif script == "reconnect":
        reset(conn)
        second, _ = listener.accept()
        second.settimeout(60)
        print("GOT", read_exactly(second, count).hex(), flush=True)
        conn = second
    elif script == "refuse-after-first":
        listener.close()
        reset(conn)
    else:
        sys.exit("unknown script " + script)
    print("DONE", flush=True)
    wait_for_end()


if __name__ == "__main__":
    main()

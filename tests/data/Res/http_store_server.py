#!/usr/bin/python3
"""A web server for the HTTP store's tests, on 127.0.0.1 port 0, over http or (with --tls) https.

Usage: http_store_server.py [--tls CERT KEY] [--body FILE] [--root FOLDER] [--mute]

Prints "PORT <n>" once listening and "REQUEST <json>" for every request (the raw path and the User-Agent).
Ends when its standard input closes. With --mute it accepts connections and never answers.

Paths:
  /files/...          200 with the bytes of --body
  /missing/...        404 with an HTML page
  /empty/...          200 with no body
  /hop/<n>/...        302 to /hop/<n-1>/...; /hop/0/... serves --body
  /tohttp/<port>/...  302 to http://127.0.0.1:<port>/files/...
  /stall/...          200 announcing 100000 bytes, sends 100 and then nothing
  /sized/<n>          200 with <n> bytes (a repeating pattern) and their length
  /unsized/<n>        200 with <n> bytes and no length (the connection closes after them)
  /tree/<rel>/0.ver   200 with the file <rel> below --root (the HTTP store's request form), else 404;
                      paths with "..", "." or empty components are 404
"""
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

args = sys.argv[1:]
tls = None
body = b""
root = None
mute = False
i = 0
while i < len(args):
    if args[i] == "--tls":
        tls = (args[i + 1], args[i + 2])
        i += 3
    elif args[i] == "--body":
        with open(args[i + 1], "rb") as f:
            body = f.read()
        i += 2
    elif args[i] == "--root":
        root = os.path.realpath(args[i + 1])
        i += 2
    elif args[i] == "--mute":
        mute = True
        i += 1
    else:
        raise SystemExit("unknown argument " + args[i])

lock = threading.Lock()


def say(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def watch_stdin():
    sys.stdin.read()
    os._exit(0)


threading.Thread(target=watch_stdin, daemon=True).start()

PATTERN = bytes(range(256)) * 4096  # 1 MiB


def pattern_bytes(n):
    whole, rest = divmod(n, len(PATTERN))
    return whole, rest


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def send_bytes(self, data, length=True, status=200):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        say("REQUEST " + json.dumps({"path": self.path, "agent": self.headers.get("User-Agent")}))
        parts = self.path.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        if kind == "files":
            self.send_bytes(body)
        elif kind == "missing":
            page = b"<html><body>No such file here</body></html>"
            self.send_bytes(page, status=404)
        elif kind == "tree":
            rel = parts[2:-1] if len(parts) > 3 and parts[-1] == "0.ver" else []
            path = os.path.join(root, *rel) if root and rel else None
            if not rel or any(p in ("", ".", "..") for p in rel) or not os.path.isfile(path):
                self.send_bytes(b"no such file", status=404)
            else:
                with open(path, "rb") as f:
                    data = f.read()
                self.send_bytes(data)
        elif kind == "empty":
            self.send_bytes(b"")
        elif kind == "hop":
            n = int(parts[2])
            if n == 0:
                self.send_bytes(body)
            else:
                self.send_response(302)
                self.send_header("Location", "/hop/%d/%s" % (n - 1, "/".join(parts[3:])))
                self.send_header("Content-Length", "0")
                self.end_headers()
        elif kind == "tohttp":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%s/files/%s" % (parts[2], "/".join(parts[3:])))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 100)
            self.wfile.flush()
            time.sleep(600)
        elif kind in ("sized", "unsized"):
            n = int(parts[2])
            self.send_response(200)
            if kind == "sized":
                self.send_header("Content-Length", str(n))
            self.end_headers()
            whole, rest = pattern_bytes(n)
            for _ in range(whole):
                self.wfile.write(PATTERN)
            self.wfile.write(PATTERN[:rest])
        else:
            self.send_bytes(b"unknown path", status=400)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        connection, address = super().get_request()
        if tls:
            connection.settimeout(30)
        return connection, address


if mute:
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    say("PORT %d" % listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # never read, never answered

server = Server(("127.0.0.1", 0), Handler)
if tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(tls[0], tls[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
say("PORT %d" % server.server_address[1])
server.serve_forever()

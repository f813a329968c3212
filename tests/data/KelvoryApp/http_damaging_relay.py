#!/usr/bin/python3
"""An HTTP file server's relay that damages a file the first time it is fetched, for the pack tests.

Usage: http_damaging_relay.py <upstream port> <text>...  It listens on 127.0.0.1 (a port of the kernel's
choice) and passes every GET and HEAD on to the HTTP server at 127.0.0.1:<upstream port>, answering with its
status, its headers and its body. The first GET of each path that holds one of the texts is answered with one
byte in the middle of the body inverted (the length unchanged); later GETs of it pass unchanged. Prints
"READY <port>" once listening, then "DAMAGED <path>" for each damaged answer and "GET <path>" for every GET;
ends when standard input closes.
"""
import http.client
import http.server
import sys
import threading

lock = threading.Lock()
damaged = set()


def say(text):
    with lock:
        print(text, flush=True)


class Relay(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def relay(self, with_body):
        upstream = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=60)
        upstream.request(self.command, self.path)
        answer = upstream.getresponse()
        body = answer.read()
        upstream.close()
        if with_body:
            say("GET " + self.path)
            with lock:
                first = [t for t in sys.argv[2:] if t in self.path] and self.path not in damaged
                if first:
                    damaged.add(self.path)
            if first and body:
                middle = len(body) // 2
                body = body[:middle] + bytes([body[middle] ^ 0xFF]) + body[middle + 1:]
                say("DAMAGED " + self.path)
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() not in ("connection", "content-length", "transfer-encoding", "date", "server"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if with_body:
            self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        self.relay(True)

    def do_HEAD(self):
        self.relay(False)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Relay)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    say("READY %d" % server.server_address[1])
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
